#pragma once
// The format of an account's "setting.dat": one JSON object in UTF-8 as the
// compact writer produces it (one line and a line feed), followed by one
// zero byte. Readers stop at the first zero byte, so bytes of an older,
// longer content after it are ignored.
// Thread rules: stateless; callable from any thread. The file itself has no
// lock: all writers run on the browser's main thread, one after the other.
#include <json/value.h>

#include <filesystem>
#include <optional>
#include <string>

class SettingsFile {
 public:
  // The file's bytes up to the first zero byte; empty when the path is
  // empty or the file is missing or unreadable.
  static std::string ReadText(const std::filesystem::path& path);

  // The settings object of `text`; nullopt when the text is empty, cannot
  // be parsed or is not an object. Comments are accepted.
  static std::optional<Json::Value> Parse(const std::string& text);

  // Parse(ReadText(path)).
  static std::optional<Json::Value> Read(const std::filesystem::path& path);

  // The compact one-line form followed by a line feed; non-ASCII text stays
  // UTF-8 rather than \u escapes.
  static std::string Serialize(const Json::Value& settings);

  // Replaces the whole file with `text` and one zero byte, through a
  // temporary file so that a crash never leaves half a file.
  static bool WriteWhole(const std::filesystem::path& path, const std::string& text);

  // Writes `text` and one zero byte over the start of an existing file
  // without truncating it; writes nothing and returns false when the file
  // does not exist.
  static bool WriteOverStart(const std::filesystem::path& path, const std::string& text);
};
