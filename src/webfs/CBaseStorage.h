#pragma once
// Reference counting and "not supported" answers for every storage slot;
// concrete storages override the slots they implement. A new storage starts
// with one reference (take it over with AtPtr::Adopt or AtPtr::Make).
#include <atomic>

#include "webfs/IAtStorage.h"

class CBaseStorage : public IAtStorage {
 public:
  long AddRef() override;
  long Release() override;
  int Create(const std::string& path, int reserved, unsigned flags) override;
  int Open(const std::string& path, int reserved, unsigned flags) override;
  int OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) override;
  int CreateStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) override;
  int DeleteStream(const std::string& name) override;
  std::string GetName() override;
  std::string GetPath() override;
  int RenameStream(const std::string& from, const std::string& to) override;
  int StreamExists(const std::string& name) override;
  int EnumStreams(std::vector<std::string>& names_out) override;
  int Flush() override;
  int Close() override;
  int Revert() override;
  int Commit() override;

 protected:
  CBaseStorage() = default;
  CBaseStorage(const CBaseStorage&) = delete;
  CBaseStorage& operator=(const CBaseStorage&) = delete;

 private:
  std::atomic<long> references_{1};
};
