#include "app/startup/ProcessEntry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/CrashDump.h"
#include "core/LanguageFlag.h"
#include "core/Log.h"
#include "app/startup/BrowserProcessStartup.h"
#include "app/startup/ClientApp.h"
#include "app/startup/LoginDataHandOff.h"
#include "platform/os/Paths.h"

int ProcessEntry::Run(int argc, char* const* argv, PlatformBackend& backend, StartupParts parts) {
  CrashDump::Install();

  const std::filesystem::path program_folder = platform::ProgramFolder();
  const bool english = LanguageFlag::Read();
  setenv(kWorkDirVariable, program_folder.c_str(), 1);

  std::unique_ptr<UpdaterHolder> updater = parts.make_updater ? parts.make_updater() : nullptr;
  if (!updater) updater = std::make_unique<UpdaterHolder>();
  // The updater works relative to the program folder.
  std::error_code error;
  std::filesystem::current_path(program_folder, error);

  auto app = std::make_shared<ClientApp>();
  const platform::engine::CommandLine command_line = platform::engine::CommandLine::FromArgv(argc, argv);
  const int sub_process_exit = backend.ExecuteProcess(command_line, app);
  if (sub_process_exit >= 0) return sub_process_exit;

  // Only the first argument counts, and it is taken as it stands (it may
  // look like a switch), unless it names the pipe the login data comes
  // through. Either way it leaves the argument memory that /proc shows.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  if (argc > 1) {
    arguments.front() = LoginDataHandOff::Receive(arguments.front());
    LoginDataHandOff::Blank(argv[1]);
  }
  BrowserProcessStartup startup(backend, std::move(parts), std::move(app), std::move(updater), english);
  return startup.Run(command_line, arguments);
}
