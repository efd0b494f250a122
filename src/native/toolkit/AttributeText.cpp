/*
 * Strict parsers for layout attribute text. Each returns nothing (or false) unless the whole
 * string matches, so callers can reject a bad value instead of using part of one.
 */
#include "native/toolkit/AttributeText.h"

#include <cctype>
#include <charconv>

namespace native {

std::optional<int> AttributeText::Int(const std::string& text) {
  int out = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [stop, ec] = std::from_chars(begin, end, out);
  // from_chars rejects leading spaces and '+' and reports out-of-range numbers as an error; the
  // stop != end check rejects trailing text such as "12px".
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return out;
}

std::optional<bool> AttributeText::Bool(const std::string& text) {
  // Case-sensitive: "True" is rejected.
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

std::optional<std::vector<int>> AttributeText::Ints(const std::string& text, std::size_t count) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    // Each piece must parse, so empty pieces fail: "1,,2" and "1,2," give nothing.
    auto value = Int(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

bool AttributeText::IsColour(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Cast to unsigned char because isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::optional<platform::toolkit::Align> AttributeText::Alignment(const std::string& text) {
  using platform::toolkit::Align;
  if (text == "start" || text == "left" || text == "top") return Align::Start;
  if (text == "center") return Align::Center;
  if (text == "end" || text == "right" || text == "bottom") return Align::End;
  if (text == "fill") return Align::Fill;
  return std::nullopt;
}

}  // namespace native
