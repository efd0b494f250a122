#pragma once
// Which pages may use the native bridge (appMsg, appMgr, "korvane:"
// requests): pages of the local web archive "kvfs://webkvfs" and pages of
// the origins listed in "trusted_origins.txt" in the program folder (one
// origin such as "https://web.example.com" per line; blank lines and lines
// starting with '#' are skipped). A remote page loaded into one of our
// windows gets no native access.
//
// Thread rules: Current() loads the configuration once per process, on
// first use, from any thread; the answer is immutable afterwards. Reload()
// (tests, a configuration change) replaces it and must not race with
// readers that hold a reference from Current().
#include <memory>
#include <string>
#include <vector>

namespace bridge {

class TrustedOrigins {
 public:
  static constexpr const char* kArchiveOrigin = "kvfs://webkvfs";
  static constexpr const char* kConfigurationFile = "trusted_origins.txt";

  explicit TrustedOrigins(std::vector<std::string> extra_origins);

  // The configuration of this process.
  static const TrustedOrigins& Current();
  static void Reload();
  // Reads the configuration file; missing file: no extra origins.
  static TrustedOrigins FromConfiguration();

  // True when `url`'s origin (scheme, host and port; case of scheme and
  // host ignored) is the archive's or a configured one.
  bool IsTrustedUrl(const std::string& url) const;

 private:
  std::vector<std::string> origins_;  // normalised
};

}  // namespace bridge
