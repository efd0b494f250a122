/*
 * Parses the capture program's arguments into SnapOptions. Each name is checked against the three
 * known options, its value is taken from "=value" or from the next argument, and it is stored once
 * in a map. The map is then checked for the required options and turned into the result.
 */
#include "siblings/snaptool/SnapCommandLine.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace snaptool {

const char* SnapCommandLine::Usage() { return "usage: veltrion-snaptool --channel NAME --output PATH [--lang en|zh]"; }

std::optional<SnapOptions> SnapCommandLine::Parse(const std::vector<std::string>& arguments, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<SnapOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    bool has_value = false;
    // Only arguments starting with "--" and holding '=' are split at the first '=': "--output=a=b"
    // gives the value "a=b".
    if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      has_value = true;
    }
    if (name != "--channel" && name != "--output" && name != "--lang") return fail("unknown argument " + name);
    if (!has_value) {
      if (i + 1 >= arguments.size()) return fail(name + " needs a value");
      // The next argument is taken as the value whatever it looks like: "--channel --output" gives
      // the channel "--output".
      value = arguments[++i];
    }
    if (value.empty()) return fail(name + " needs a value");
    if (!values.emplace(name, value).second) return fail(name + " given twice");
  }
  SnapOptions options;
  if (!values.count("--channel")) return fail("--channel is missing");
  if (!values.count("--output")) return fail("--output is missing");
  options.channel = values["--channel"];
  std::error_code ec;
  // Made absolute against the current folder, then normalised: "shots/../a.png" run from /tmp
  // becomes /tmp/a.png.
  const std::filesystem::path output = std::filesystem::absolute(values["--output"], ec);
  if (ec) return fail("--output cannot be made absolute");
  options.output_path = output.lexically_normal().string();
  // Normalising keeps a trailing separator, so "out/" or "out/." still ends in '/' and is refused
  // here.
  if (options.output_path.back() == '/') return fail("--output names a folder");
  if (auto it = values.find("--lang"); it != values.end()) {
    if (it->second == "en") {
      options.language = SnapLanguage::kEnglish;
    } else if (it->second == "zh") {
      options.language = SnapLanguage::kChinese;
    } else {
      return fail("--lang must be en or zh");
    }
  }
  return options;
}

}  // namespace snaptool
