#pragma once
// The sim backend's "open with the default application": records each
// address in order instead of starting a program. Install it with
// platform::UrlOpener::Install for the lifetime of a sim run.
// Thread rules: any thread; opened() returns a copy.
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/UrlOpener.h"

namespace platform::sim {

class SimUrlOpener : public UrlOpener {
 public:
  bool Open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace platform::sim
