#pragma once
// The capture program's command line:
//   veltrion-snaptool --channel NAME --output PATH [--lang en|zh]
// (each option also as --name=value). NAME is the local channel the result
// goes to, PATH the PNG to write; the language picks the texts of the tool
// bar and the save dialog.
// Thread rules: pure functions.
#include <optional>
#include <string>
#include <vector>

namespace snaptool {

enum class SnapLanguage { kEnglish, kChinese };

struct SnapOptions {
  std::string channel;
  std::string output_path;  // absolute
  SnapLanguage language = SnapLanguage::kEnglish;
};

class SnapCommandLine {
 public:
  // The options, or nullopt with `error` saying what is wrong: an unknown or
  // repeated option, a missing value, a missing --channel or --output, an
  // unknown language. A relative output path is made absolute against the
  // current folder, since the receiver gets the path back and may run
  // elsewhere.
  static std::optional<SnapOptions> Parse(const std::vector<std::string>& arguments, std::string* error);
  static const char* Usage();
};

}  // namespace snaptool
