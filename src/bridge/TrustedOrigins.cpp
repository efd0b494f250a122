#include "bridge/TrustedOrigins.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/Log.h"
#include "platform/engine/Url.h"
#include "platform/os/Paths.h"

namespace bridge {

namespace {

// A host as the engine writes it in a committed address: ASCII without the
// characters that end or split a host, or an IPv6 address in brackets.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return host.find_first_not_of("0123456789abcdef:.", 1) == host.size() - 1;
  }
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
    if (std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// The port in its shortest form, "" for the scheme's default; nullopt when
// it is not a port number.
std::optional<std::string> PlainPort(const std::string& scheme, const std::string& port) {
  if (port.empty()) return std::string();
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int number = std::stoi(port);
  if (number > 65535) return std::nullopt;
  if ((number == 80 && (scheme == "http" || scheme == "ws")) ||
      (number == 443 && (scheme == "https" || scheme == "wss")))
    return std::string();
  return std::to_string(number);
}

// The origin in the one form both processes and the engine agree on, or ""
// for anything that has none. An origin that would read back differently
// (a host holding ':' or a blank) is refused, not trusted in one process
// and misread in the other.
std::string NormalisedOrigin(const std::string& url) {
  platform::engine::Url parsed = platform::engine::Url::Parse(url);
  if (!parsed.valid || !parsed.has_authority || !IsPlainHost(parsed.host)) return {};
  std::optional<std::string> port = PlainPort(parsed.scheme, parsed.port);
  if (!port) return {};
  parsed.port = *port;
  return parsed.Origin();
}

// A configured origin must be reached over TLS: a page fetched in the clear
// can be replaced on the way and would then hold the bridge. Plain http is
// kept for this machine's own servers (development, tests), which nothing
// on the network can impersonate.
bool IsAcceptableConfiguredOrigin(const std::string& origin) {
  const platform::engine::Url parsed = platform::engine::Url::Parse(origin);
  if (parsed.scheme == "https") return true;
  if (parsed.scheme != "http") return false;
  return parsed.host == "127.0.0.1" || parsed.host == "localhost" || parsed.host == "[::1]" || parsed.host == "::1";
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::mutex g_current_mutex;
std::shared_ptr<const TrustedOrigins> g_current;  // guarded by g_current_mutex

}  // namespace

TrustedOrigins::TrustedOrigins(std::vector<std::string> extra_origins) {
  origins_.push_back(NormalisedOrigin(kArchiveOrigin));
  for (const std::string& origin : extra_origins) {
    std::string normalised = NormalisedOrigin(Trimmed(origin));
    if (normalised.empty()) continue;
    if (!IsAcceptableConfiguredOrigin(normalised)) {
      LogToFile_Ex("bridge", "trusted origin %s ignored: only https, or http on this machine", normalised.c_str());
      continue;
    }
    origins_.push_back(std::move(normalised));
  }
}

TrustedOrigins TrustedOrigins::FromConfiguration() {
  std::vector<std::string> origins;
  std::ifstream in(platform::ProgramFolder() / kConfigurationFile);
  std::string line;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    origins.push_back(line);
  }
  return TrustedOrigins(std::move(origins));
}

const TrustedOrigins& TrustedOrigins::Current() {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  if (!g_current) g_current = std::make_shared<const TrustedOrigins>(FromConfiguration());
  return *g_current;
}

void TrustedOrigins::Reload() { Install(FromConfiguration()); }

void TrustedOrigins::Install(TrustedOrigins origins) {
  auto fresh = std::make_shared<const TrustedOrigins>(std::move(origins));
  std::lock_guard<std::mutex> lock(g_current_mutex);
  // The previous object is kept alive on purpose: a reader may still hold
  // a reference to it.
  static std::vector<std::shared_ptr<const TrustedOrigins>> retired;
  if (g_current) retired.push_back(g_current);
  g_current = std::move(fresh);
}

std::string TrustedOrigins::Serialize() const {
  std::string text;
  // The first entry is the archive's, which every process trusts anyway.
  for (std::size_t i = 1; i < origins_.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += origins_[i];
  }
  return text;
}

TrustedOrigins TrustedOrigins::Parse(const std::string& text) {
  std::vector<std::string> origins;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) origins.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return TrustedOrigins(std::move(origins));
}

bool TrustedOrigins::IsTrustedUrl(const std::string& url) const {
  const std::string origin = NormalisedOrigin(url);
  if (origin.empty()) return false;
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace bridge
