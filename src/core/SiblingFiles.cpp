/*
 * Holds one row per Sibling enumerator, giving its suite name and its file name in the program
 * folder. Lookups scan the table, and PathOf joins the file name to the current program folder.
 */
#include "core/SiblingFiles.h"

#include <array>

#include "platform/os/Paths.h"

namespace {

// There are 12 rows for the 12 enumerators. Each row lists the suite name first and then the Linux
// file name. The voice service has an empty suite name.
constexpr std::array<SiblingFile, 12> kTable{{
    {Sibling::kSharedValues, "VeltrionIPC.dll", "libveltrionipc.so"},
    {Sibling::kDownload, "netfetch.dll", "libnetfetch.so"},
    {Sibling::kUpload, "netsend.dll", "libnetsend.so"},
    {Sibling::kSigning, "oasign.dll", "liboasign.so"},
    {Sibling::kScreenshotLibrary, "snapcap.dll", "libsnapcap.so"},
    {Sibling::kScreenshotProgram, "snaptool.exe", "veltrion-snaptool"},
    {Sibling::kExternalLogin, "acctlink.dll", "libacctlink.so"},
    {Sibling::kUpdater, "applyupd.exe", "applyupd"},
    {Sibling::kUpdaterCopy, "applyupd_ex.exe", "applyupd_ex"},
    {Sibling::kUpdaterBusy, "ZRUpdBusy.exe", "zrupdbusy"},
    {Sibling::kVoiceClient, "agorasdk.dll", "libvoicesig.so"},
    {Sibling::kVoiceService, "", "veltrion-voiced"},
}};

// A linear scan over 12 rows. The first row whose enumerator matches is returned.
const SiblingFile& Entry(Sibling sibling) {
  for (const SiblingFile& file : kTable) {
    if (file.sibling == sibling) return file;
  }
  // Every enumerator has a row (checked by the tests); the first row keeps
  // a missing one from reading past the table.
  return kTable[0];
}

}  // namespace

std::span<const SiblingFile> SiblingFiles::Table() { return kTable; }

const char* SiblingFiles::FileName(Sibling sibling) { return Entry(sibling).file_name; }

const char* SiblingFiles::SuiteName(Sibling sibling) { return Entry(sibling).suite_name; }

// The program folder is read on every call and not cached, so the path follows that folder's
// current value.
std::filesystem::path SiblingFiles::PathOf(Sibling sibling) { return platform::ProgramFolder() / FileName(sibling); }
