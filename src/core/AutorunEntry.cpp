#include "core/AutorunEntry.h"

#include <system_error>

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "platform/os/Paths.h"

namespace fs = std::filesystem;

namespace {

constexpr char kEntryName[] = "Veltrion桌面";

// Exec quoting: an argument with a reserved character goes between double
// quotes with '"', '`', '$' and '\' escaped by a backslash; "%" is a field
// code and must be doubled. Afterwards the string-value escapes apply, so
// backslashes are doubled again and control characters become \n, \t, \r.
std::string execArgument(const std::string& argument) {
  static constexpr char kReserved[] = " \t\n\r\"'\\><~|&;$*?#()`";
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string quoted;
  if (quote) quoted += '"';
  for (char c : argument) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (quote) quoted += '"';

  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

}  // namespace

fs::path AutorunEntry::EntryPath() {
  return platform::ConfigHome() / "autostart" / (std::string(kEntryName) + ".desktop");
}

std::string AutorunEntry::EntryText(const fs::path& executable) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += std::string("Name=") + kEntryName + "\n";
  text += "Exec=" + execArgument(executable.string()) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

int AutorunEntry::Set(bool on) {
  const fs::path entry = EntryPath();
  std::error_code ec;
  if (!on) {
    fs::remove(entry, ec);
    if (ec) {
      LogToFile_Ex("Settings", "cannot remove autorun entry \"%s\": %s", entry.c_str(), ec.message().c_str());
      return -1;
    }
    return 0;
  }
  fs::create_directories(entry.parent_path(), ec);
  if (ec || !AtomicFile::Replace(entry, EntryText(platform::ExecutablePath()))) {
    LogToFile_Ex("Settings", "cannot write autorun entry \"%s\"", entry.c_str());
    return -1;
  }
  return 0;
}

bool AutorunEntry::Exists() {
  std::error_code ec;
  return fs::is_regular_file(EntryPath(), ec);
}
