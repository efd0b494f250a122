/*
 * Reads and writes the install result as one flat JSON object in the given folder. Read accepts
 * partial content. Write replaces the file only by renaming a synced temporary over it, so a
 * reader sees either the earlier file or the whole new one.
 */
#include "update/InstallResult.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "core/OutsideJson.h"

std::optional<InstallResult> InstallResult::Read(const std::filesystem::path& folder) {
  std::ifstream in(folder / kFileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const std::optional<Json::Value> root = OutsideJson::ParseObject(text.str());
  if (!root) return std::nullopt;
  InstallResult result;
  // A missing or non-boolean "ok" or "reported" reads as false, and a missing or non-string text
  // field keeps its empty default, so a partial file still yields a result.
  result.ok = (*root)["ok"].isBool() && (*root)["ok"].asBool();
  result.reported = (*root)["reported"].isBool() && (*root)["reported"].asBool();
  for (const auto& [key, out] : {std::pair<const char*, std::string*>{"package", &result.package},
                                 {"version", &result.version},
                                 {"reason", &result.reason}}) {
    if ((*root)[key].isString()) *out = (*root)[key].asString();
  }
  return result;
}

bool InstallResult::Write(const std::filesystem::path& folder) const {
  Json::Value root(Json::objectValue);
  root["ok"] = ok;
  root["package"] = package;
  root["version"] = version;
  root["reason"] = reason;
  root["reported"] = reported;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, root);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path target = folder / kFileName;
  std::filesystem::path temporary = target;
  temporary += ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync is placed before the && so that it and close both run even after a short write. One
  // write returning fewer bytes than the text counts as failure.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  // On any failure the rename is skipped and the earlier result file stays as it was.
  return written && std::rename(temporary.c_str(), target.c_str()) == 0;
}
