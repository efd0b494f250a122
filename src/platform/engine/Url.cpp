/*
 * Splits URL text into scheme, authority parts, path, query and fragment, builds origins, resolves
 * references and decodes percent escapes. Parse checks the scheme characters. For '//' URLs it
 * then cuts off, in order, the fragment, the query, the path, any userinfo up to '@' and the port,
 * leaving the host; text after the colon without '//' becomes opaque. Resolve uses Parse both to
 * spot absolute references and to split the base, and it uses Origin to rebuild the base's prefix.
 */
#include "platform/engine/Url.h"

#include <cctype>

namespace platform::engine {

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Url Url::Parse(const std::string& text) {
  Url url;
  const std::size_t colon = text.find(':');
  // A missing colon or an empty scheme, as in ":x", leaves valid false.
  if (colon == std::string::npos || colon == 0) return url;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return url;
  }
  url.scheme = Lower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  // Only '//' right after the colon marks an authority; "mailto:x" keeps "x" as opaque.
  if (rest.compare(0, 2, "//") != 0) {
    url.opaque = rest;
    url.valid = true;
    return url;
  }
  url.has_authority = true;
  rest = rest.substr(2);
  // The fragment is cut first, so a '?' inside the fragment stays part of the fragment.
  const std::size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    url.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string::npos) {
    url.query = rest.substr(question + 1);
    rest.resize(question);
  }
  // A backslash ends the host as a slash does: the engine reads
  // "https://a.com\\@b.com/" as a page of a.com, and so must we.
  const std::size_t slash = rest.find_first_of("/\\");
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  url.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  // The port follows the last ':' that is not inside an IPv6 address.
  const std::size_t port = authority.rfind(':');
  const std::size_t bracket = authority.rfind(']');
  // "[::1]:8080" has its last ':' after ']', giving port "8080" and host "[::1]"; in "[::1]" alone
  // the last ':' lies before ']', so the host keeps its colons.
  if (port != std::string::npos && (bracket == std::string::npos || port > bracket)) {
    url.port = authority.substr(port + 1);
    authority.resize(port);
  }
  // A ':' left in the host ("a::", "a:1:2") has no reading as host and
  // port; taking one would give an origin that reads back as another.
  if (authority.find(':') != std::string::npos && !(authority.front() == '[' && authority.back() == ']')) return url;
  url.host = Lower(authority);
  url.valid = true;
  return url;
}

std::string Url::Origin() const {
  if (!valid || !has_authority) return {};
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string Url::Resolve(const std::string& base, const std::string& reference) {
  // Any reference that Parse accepts comes back unchanged, opaque ones such as "mailto:x"
  // included.
  if (Parse(reference).valid) return reference;
  const Url b = Parse(base);
  if (!b.valid || !b.has_authority) return reference;
  // A scheme-relative reference takes only the base's scheme.
  if (reference.compare(0, 2, "//") == 0) return b.scheme + ":" + reference;
  const std::string origin = b.Origin();
  // An empty reference answers the base as given, fragment included.
  if (reference.empty()) return base;
  if (reference[0] == '/') return origin + reference;
  if (reference[0] == '?') return origin + b.path + reference;
  if (reference[0] == '#') return origin + b.path + (b.query.empty() ? "" : "?" + b.query) + reference;
  // dir keeps the base path up to and including its last '/', e.g. "/a/b/c" gives "/a/b/".
  std::string dir = b.path.substr(0, b.path.rfind('/') + 1);
  std::string joined = dir + reference;
  // Collapse "." and ".." segments of the path part.
  std::string tail;
  const std::size_t cut = joined.find_first_of("?#");
  if (cut != std::string::npos) {
    tail = joined.substr(cut);
    joined.resize(cut);
  }
  std::string out;
  std::size_t pos = 0;
  while (pos < joined.size()) {
    // Each segment keeps its leading slash: "/a/b/../c" splits into "/a", "/b", "/..", "/c", and
    // "/.." cuts "/a/b" back to "/a", giving "/a/c".
    std::size_t next = joined.find('/', pos + 1);
    std::string segment = joined.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (segment == "/.") {
    } else if (segment == "/..") {
      const std::size_t up = out.rfind('/');
      // At the root, "/.." leaves out empty, so the path never climbs above "/".
      out.resize(up == std::string::npos ? 0 : up);
    } else {
      out += segment;
    }
    if (next == std::string::npos) break;
    pos = next;
  }
  // A path ending in "/." or "/.." names a directory and gets a trailing slash: "/a/b/.." becomes
  // "/a/".
  if (out.empty() || (joined.size() > 1 && (joined.ends_with("/.") || joined.ends_with("/..")))) out += "/";
  return origin + out + tail;
}

std::string Url::PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters after '%'; a '%' with fewer, or followed by a non-hex
    // digit, is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace platform::engine
