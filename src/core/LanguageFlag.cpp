/*
 * Keeps the interface language as a word in a text file in the program folder: reading loads the
 * whole file into a string and applies the word rule, and writing replaces the file through
 * AtomicFile and logs a failure to the general log.
 */
#include "core/LanguageFlag.h"

#include <fstream>
#include <sstream>

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "platform/os/Paths.h"

std::filesystem::path LanguageFlag::FilePath() { return platform::ProgramFolder() / "language_flag.txt"; }

std::string LanguageFlag::ReadText() {
  std::ifstream in(FilePath(), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LanguageFlag::IsEnglish(const std::string& text) {
  if (text.find("false") != std::string::npos) return false;
  return text.find("true") != std::string::npos;
}

bool LanguageFlag::Read() { return IsEnglish(ReadText()); }

bool LanguageFlag::Write(bool english) {
  const bool ok = AtomicFile::Replace(FilePath(), english ? "true\n" : "false\n");
  if (!ok) LogToFile_Ex("Settings", "cannot write \"%s\"", FilePath().c_str());
  return ok;
}
