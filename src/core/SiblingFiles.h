#pragma once
// The one table of our sibling libraries and programs: the name each has in
// the suite and the Linux file it is here. All of them live in the program
// folder and are loaded or started by full path from there, never through
// the loader's search path or the current folder, so nothing placed
// elsewhere can stand in for them.
// Thread rules: immutable; callable from any thread.
#include <filesystem>
#include <span>

enum class Sibling {
  kSharedValues,       // VeltrionIPC.dll
  kDownload,           // netfetch.dll
  kUpload,             // netsend.dll
  kSigning,            // oasign.dll
  kScreenshotLibrary,  // snapcap.dll
  kScreenshotProgram,  // snaptool.exe
  kExternalLogin,      // acctlink.dll
  kUpdater,            // applyupd.exe
  kUpdaterCopy,        // applyupd_ex.exe
  kUpdaterBusy,        // ZRUpdBusy.exe
  kVoiceClient,        // agorasdk.dll and agorartc.dll: one client library
  kVoiceService,       // our voice service program (no suite counterpart)
};

struct SiblingFile {
  Sibling sibling;
  const char* suite_name;  // for log lines that name what is missing ("" when none)
  const char* file_name;   // in the program folder
};

class SiblingFiles {
 public:
  static std::span<const SiblingFile> Table();
  static const char* FileName(Sibling sibling);
  static const char* SuiteName(Sibling sibling);
  // The file's full path in the current program folder.
  static std::filesystem::path PathOf(Sibling sibling);
};
