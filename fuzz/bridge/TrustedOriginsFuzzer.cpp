// Reads arbitrary bytes as URLs and as a trusted-origin list. The browser
// process hands its list to every render process as text, so the list
// must read back as itself, and every origin on it must be trusted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/TrustedOrigins.h"
#include "platform/engine/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using platform::engine::Url;

  // The first line as a base URL, the rest as a reference to resolve.
  const std::size_t line_end = text.find('\n');
  const std::string base = text.substr(0, line_end);
  const std::string reference = line_end == std::string::npos ? std::string() : text.substr(line_end + 1);
  const Url parsed = Url::Parse(base);
  Url::Resolve(base, reference);
  Url::PercentDecode(text);
  const std::string origin = parsed.Origin();
  if (!origin.empty() && Url::Parse(origin).Origin() != origin) std::abort();

  // The lines as the configuration file's lines, and as the text a
  // render process is handed.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  bridge::TrustedOrigins::Parse(text);
  const bridge::TrustedOrigins origins(lines);
  const bridge::TrustedOrigins handed_over = bridge::TrustedOrigins::Parse(origins.Serialize());
  if (handed_over.ConfiguredOrigins() != origins.ConfiguredOrigins()) std::abort();
  for (const std::string& configured : origins.ConfiguredOrigins()) {
    if (!origins.IsTrustedUrl(configured) || !origins.IsTrustedUrl(configured + "/page.html")) std::abort();
  }
  if (!origins.IsTrustedUrl("kvfs://webkvfs/start.html")) std::abort();
  return 0;
}
