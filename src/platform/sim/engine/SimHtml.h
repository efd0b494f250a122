#pragma once
// The little the sim engine reads from an HTML page without a DOM: its
// scripts (inline text or src, in document order), its named frames and
// its title. Tag and attribute names are matched case-insensitively.
// Thread rules: pure functions.
#include <string>
#include <vector>

namespace platform::sim {

struct SimHtmlScript {
  std::string src;    // empty for inline scripts
  std::string text;   // inline text
  unsigned line = 1;  // line of the script text inside the page
};

struct SimHtmlFrame {
  std::string name;  // name attribute, else id
  std::string src;
};

struct SimHtml {
  std::vector<SimHtmlScript> scripts;
  std::vector<SimHtmlFrame> frames;
  std::string title;
  static SimHtml Parse(const std::string& html);
  // Value of attribute `name` in a tag's attribute text ("" when absent).
  static std::string Attribute(const std::string& attributes, const std::string& name);
};

}  // namespace platform::sim
