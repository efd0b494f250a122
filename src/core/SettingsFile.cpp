/*
 * Reads and writes the settings file format: JSON text ending at the first zero byte. Read goes
 * through ReadText, which cuts at that byte, and then Parse, which uses OutsideJson. Both writers
 * append the zero byte, either by replacing the whole file or by writing over its start in place.
 */
#include "core/SettingsFile.h"

#include <fcntl.h>
#include <json/writer.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/AtomicFile.h"
#include "core/OutsideJson.h"

std::string SettingsFile::ReadText(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  size_t zero = text.find('\0');
  // Any bytes after the first zero, left by an earlier and longer write over the start, are
  // dropped here.
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::optional<Json::Value> SettingsFile::Parse(const std::string& text) {
  // An empty file, or a missing one, gives nullopt without the JSON reader being called.
  if (text.empty()) return std::nullopt;
  // Pages write these files through the data service.
  return OutsideJson::ParseObject(text);
}

std::optional<Json::Value> SettingsFile::Read(const std::filesystem::path& path) { return Parse(ReadText(path)); }

std::string SettingsFile::Serialize(const Json::Value& settings) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, settings) + "\n";
}

bool SettingsFile::WriteWhole(const std::filesystem::path& path, const std::string& text) {
  if (path.empty()) return false;
  std::string bytes = text;
  bytes.push_back('\0');
  return AtomicFile::Replace(path, bytes);
}

bool SettingsFile::WriteOverStart(const std::filesystem::path& path, const std::string& text) {
  if (path.empty()) return false;
  // Without O_TRUNC, old bytes past the new end stay in the file. If 100 old bytes are overwritten
  // by 41 new ones, the zero byte at offset 40 hides the remaining 59.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // no O_CREAT, no O_TRUNC
  if (fd < 0) return false;
  std::string bytes = text;
  bytes.push_back('\0');
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // Each call writes at offset `done`, so a partial write continues where it stopped. A call
    // interrupted by a signal (EINTR) is tried again.
    ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(written);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}
