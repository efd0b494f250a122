#pragma once
// Which pages may use the native bridge (appMsg, appMgr, "korvane:"
// requests): pages of the local web archive "kvfs://webkvfs" and pages of
// the origins listed in "trusted_origins.txt" in the program folder (one
// origin such as "https://web.example.com" per line; blank lines and lines
// starting with '#' are skipped). A remote page loaded into one of our
// windows gets no native access.
//
// The browser process reads the file; a render process does not: it is
// handed the browser's list at its start (Install), so that both sides
// always agree on which pages are trusted.
//
// Thread rules: Current() loads the configuration once per process, on
// first use, from any thread; the answer is immutable afterwards. Reload()
// and Install() (a render process's start, tests, a configuration change)
// replace it and must not race with readers that hold a reference from
// Current().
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
  // Makes `origins` this process's configuration.
  static void Install(TrustedOrigins origins);

  // The configured origins as one text for another process (origins
  // separated by spaces; the archive's is implied), and back.
  std::string Serialize() const;
  static TrustedOrigins Parse(const std::string& text);
  // Reads the configuration file; missing file: no extra origins.
  static TrustedOrigins FromConfiguration();

  // True when `url`'s origin (scheme, host and port; case of scheme and
  // host ignored) is the archive's or a configured one.
  bool IsTrustedUrl(const std::string& url) const;
  // The configured origins, the archive's left out.
  std::vector<std::string> ConfiguredOrigins() const {
    return std::vector<std::string>(origins_.begin() + 1, origins_.end());
  }

 private:
  std::vector<std::string> origins_;  // normalised
};

}  // namespace bridge
