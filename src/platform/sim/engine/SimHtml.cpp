/*
 * Pulls from an HTML page, without a DOM, its scripts (src, inline text, line), its iframes and
 * its title. Every search runs on a lower-cased copy of the same length, so each index found there
 * cuts the matching text out of the original, and attribute values and script text keep their
 * case.
 */
#include "platform/sim/engine/SimHtml.h"

#include <algorithm>
#include <cctype>

namespace platform::sim {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Position of `tag` ("<script", "</script", ...) at or after pos, as a tag
// name (followed by whitespace, '>' or '/'), in lower-cased text.
std::size_t FindTag(const std::string& lower, const std::string& tag, std::size_t pos) {
  while ((pos = lower.find(tag, pos)) != std::string::npos) {
    const std::size_t after = pos + tag.size();
    if (after >= lower.size()) return std::string::npos;
    const char c = lower[after];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '/') return pos;
    // A longer name such as "<scripts" is passed over; a tag at the very end of the text, with
    // nothing after it, counts as not found.
    pos = after;
  }
  return pos;
}

}  // namespace

std::string SimHtml::Attribute(const std::string& attributes, const std::string& name) {
  const std::string lower = Lower(attributes);
  std::size_t pos = 0;
  // name must be lower case, since it is matched against the lower-cased text; a hit counts only
  // at the start or after whitespace and with '=' next, so "data-src" never matches "src".
  while ((pos = lower.find(name, pos)) != std::string::npos) {
    const bool starts = pos == 0 || std::isspace(static_cast<unsigned char>(lower[pos - 1]));
    std::size_t p = pos + name.size();
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (!starts || p >= lower.size() || lower[p] != '=') {
      pos += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= lower.size()) return {};
    const char quote = attributes[p];
    // A quoted value runs to the matching quote, or to the end when that is missing; an unquoted
    // one stops at whitespace or '>'.
    if (quote == '"' || quote == '\'') {
      const std::size_t end = attributes.find(quote, p + 1);
      return attributes.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    }
    std::size_t end = p;
    while (end < attributes.size() && !std::isspace(static_cast<unsigned char>(attributes[end])) &&
           attributes[end] != '>')
      ++end;
    return attributes.substr(p, end - p);
  }
  return {};
}

SimHtml SimHtml::Parse(const std::string& html) {
  SimHtml page;
  const std::string lower = Lower(html);
  // Scripts.
  std::size_t pos = 0;
  while ((pos = FindTag(lower, "<script", pos)) != std::string::npos) {
    const std::size_t open_end = lower.find('>', pos);
    if (open_end == std::string::npos) break;
    // Seven is the length of "<script", so the attributes start right after the tag name.
    const std::string attributes = html.substr(pos + 7, open_end - pos - 7);
    const std::size_t close = FindTag(lower, "</script", open_end + 1);
    const std::size_t text_end = close == std::string::npos ? html.size() : close;
    SimHtmlScript script;
    script.src = Attribute(attributes, "src");
    script.text = html.substr(open_end + 1, text_end - open_end - 1);
    script.line = 1 + static_cast<unsigned>(std::count(html.begin(), html.begin() + open_end + 1, '\n'));
    const std::string type = Lower(Attribute(attributes, "type"));
    // Other types, such as "text/template", are dropped but still skipped over.
    if (type.empty() || type.find("javascript") != std::string::npos || type == "module")
      page.scripts.push_back(std::move(script));
    if (close == std::string::npos) break;
    // Eight skips "</script"; an unclosed script took the rest of the text and ended the loop
    // above.
    pos = close + 8;
  }
  // Named frames.
  pos = 0;
  while ((pos = FindTag(lower, "<iframe", pos)) != std::string::npos) {
    const std::size_t end = lower.find('>', pos);
    if (end == std::string::npos) break;
    const std::string attributes = html.substr(pos + 7, end - pos - 7);
    SimHtmlFrame frame{Attribute(attributes, "name"), Attribute(attributes, "src")};
    // Without a name the id serves; an iframe with neither is still recorded, with an empty name.
    if (frame.name.empty()) frame.name = Attribute(attributes, "id");
    page.frames.push_back(std::move(frame));
    pos = end;
  }
  // Title.
  pos = FindTag(lower, "<title", 0);
  if (pos != std::string::npos) {
    const std::size_t open_end = lower.find('>', pos);
    // Only the first title counts; one with no closing tag leaves the title empty.
    const std::size_t close = open_end == std::string::npos ? open_end : lower.find("</title", open_end);
    if (close != std::string::npos) page.title = html.substr(open_end + 1, close - open_end - 1);
  }
  return page;
}

}  // namespace platform::sim
