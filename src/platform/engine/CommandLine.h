#pragma once
// A process's command line in the engine's form: program, switches
// ("--name" or "--name=value", kept in the order appended) and plain
// arguments. The browser process builds its children's command lines from
// its own (OnBeforeChildProcessLaunch); a render process reads its switches
// back (OnBeforeCommandLineProcessing). Thread rules: a plain value.
#include <string>
#include <utility>
#include <vector>

namespace platform::engine {

class CommandLine {
 public:
  CommandLine() = default;
  // From argv: "--name[=value]" become switches, the rest arguments; a lone
  // "--" ends switch parsing.
  static CommandLine FromArgv(int argc, const char* const* argv);

  const std::string& GetProgram() const { return program_; }
  void SetProgram(std::string program) { program_ = std::move(program); }

  bool HasSwitch(const std::string& name) const;
  // Value of the last switch with that name; "" when absent or valueless.
  std::string GetSwitchValue(const std::string& name) const;
  void AppendSwitch(const std::string& name);
  void AppendSwitchWithValue(const std::string& name, const std::string& value);
  const std::vector<std::pair<std::string, std::string>>& GetSwitches() const { return switches_; }

  void AppendArgument(const std::string& argument) { arguments_.push_back(argument); }
  const std::vector<std::string>& GetArguments() const { return arguments_; }

  // argv form: program, switches, then arguments (after "--" when any
  // argument starts with "-").
  std::vector<std::string> GetArgv() const;

 private:
  std::string program_;
  std::vector<std::pair<std::string, std::string>> switches_;
  std::vector<std::string> arguments_;
};

}  // namespace platform::engine
