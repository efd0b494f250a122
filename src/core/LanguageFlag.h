#pragma once
// "language_flag.txt" in the program folder: the interface language shared
// by every account, read at start-up (start page, toolkit translator).
// The file holds "true\n" for English and "false\n" otherwise (readers
// only look for the words, so a CR LF written elsewhere reads the same).
// Thread rules: callable from any thread; nothing is cached.
#include <filesystem>
#include <string>

class LanguageFlag {
 public:
  static std::filesystem::path FilePath();

  // The whole text of the file; empty when it is missing or unreadable.
  static std::string ReadText();

  // The reading rule: any "false" in the text means Chinese; otherwise
  // English exactly when the text contains "true". So a file holding both,
  // an empty or a missing file all mean Chinese.
  static bool IsEnglish(const std::string& text);

  // IsEnglish(ReadText()).
  static bool Read();

  // Replaces the file with "true\n" or "false\n". False when it could
  // not be written (for example a read-only program folder).
  static bool Write(bool english);
};
