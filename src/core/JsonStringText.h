#pragma once
// Text placed inside a JSON string that is written by hand (texts the pages
// parse with a fixed spacing, such as {"appName" :"..."}): quotes,
// backslashes and control characters are escaped, so that outside text
// cannot close the string or add keys; everything else (UTF-8 included)
// stays as it is.
// Thread rules: stateless; any thread.
#include <string>
#include <string_view>

class JsonStringText {
 public:
  // The escaped content, without the surrounding quotes.
  static std::string Content(std::string_view text);
  // The whole string literal, quotes included.
  static std::string Quoted(std::string_view text) { return "\"" + Content(text) + "\""; }
};
