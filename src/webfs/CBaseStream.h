#pragma once
// Reference counting shared by the stream classes. A new stream starts with
// one reference (take it over with AtPtr::Adopt or AtPtr::Make).
#include <atomic>

#include "webfs/IAtStream.h"

class CBaseStream : public IAtStream {
 public:
  long AddRef() override;
  long Release() override;

 protected:
  CBaseStream() = default;
  CBaseStream(const CBaseStream&) = delete;
  CBaseStream& operator=(const CBaseStream&) = delete;

 private:
  std::atomic<long> references_{1};
};
