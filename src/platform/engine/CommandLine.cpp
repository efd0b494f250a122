/*
 * Parses argv into a program, an ordered list of name/value switch pairs and plain arguments, and
 * rebuilds argv from them; lookups scan the switch list linearly, so repeated names are all kept.
 */
#include "platform/engine/CommandLine.h"

namespace platform::engine {

CommandLine CommandLine::FromArgv(int argc, const char* const* argv) {
  CommandLine line;
  if (argc > 0 && argv[0]) line.program_ = argv[0];
  bool switches_done = false;
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty argument.
    const std::string arg = argv[i] ? argv[i] : "";
    if (!switches_done && arg == "--") {
      switches_done = true;
      continue;
    }
    // size > 2 leaves a lone "--" to the check above; "--port=80" splits at the first '=' into
    // "port" and "80", while "--flag" gets an empty value.
    if (!switches_done && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos)
        line.switches_.emplace_back(arg.substr(2), "");
      else
        line.switches_.emplace_back(arg.substr(2, eq - 2), arg.substr(eq + 1));
      continue;
    }
    line.arguments_.push_back(arg);
  }
  return line;
}

bool CommandLine::HasSwitch(const std::string& name) const {
  for (const auto& s : switches_)
    if (s.first == name) return true;
  return false;
}

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  std::string value;
  for (const auto& s : switches_)
    if (s.first == name) value = s.second;
  return value;
}

void CommandLine::AppendSwitch(const std::string& name) { switches_.emplace_back(name, ""); }

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  switches_.emplace_back(name, value);
}

std::vector<std::string> CommandLine::GetArgv() const {
  std::vector<std::string> argv{program_};
  for (const auto& s : switches_) argv.push_back("--" + s.first + (s.second.empty() ? "" : "=" + s.second));
  bool needs_separator = false;
  for (const auto& a : arguments_)
    if (!a.empty() && a[0] == '-') needs_separator = true;
  if (needs_separator) argv.push_back("--");
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  return argv;
}

}  // namespace platform::engine
