/*
 * Converts an updater request to and from the updater's command line. ToJson writes mode-dependent
 * keys as one compact JSON object, and ToArgv places it after the updater path and a mode digit.
 * FromArgv reads that same vector back, refusing a request that lacks a key its mode requires.
 */
#include "update/UpdaterRequest.h"

#include <json/json.h>

#include "core/OutsideJson.h"

std::string UpdaterRequest::ToJson() const {
  Json::Value root(Json::objectValue);
  root["ExeName"] = exe_name;
  root["WorkDir"] = work_dir;
  root["Pid"] = static_cast<Json::Int64>(pid);
  if (mode == Mode::kInstall) {
    Json::Value busy(Json::objectValue);
    busy["Name"] = "zrupdbusy";
    busy["Depends"] = Json::Value(Json::arrayValue);
    root["Busy"] = busy;
    root["UpdateName"] = update_name;
    // Omitted when empty; FromArgv refuses a WebDir that is present but empty.
    if (!web_dir.empty()) root["WebDir"] = web_dir;
    root["Kind"] = kind;
    root["CurrentVersion"] = current_version;
    if (health_ms > 0) root["HealthMs"] = health_ms;
    if (stop_after_step > 0) root["StopAfterStep"] = stop_after_step;
  } else {
    root["Sleep"] = sleep_seconds;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

std::vector<std::string> UpdaterRequest::ToArgv(const std::string& updater_path) const {
  return {updater_path, mode == Mode::kInstall ? "1" : "0", ToJson()};
}

std::optional<UpdaterRequest> UpdaterRequest::FromArgv(int argc, char** argv) {
  // Arguments after argv[2] are ignored. The mode must be exactly "0" or "1", so "01" is refused.
  if (argc < 3) return std::nullopt;
  const std::string mode(argv[1]);
  if (mode != "0" && mode != "1") return std::nullopt;
  const std::string text(argv[2]);
  const std::optional<Json::Value> parsed = OutsideJson::ParseObject(text);
  if (!parsed) return std::nullopt;
  const Json::Value& root = *parsed;
  UpdaterRequest request;
  request.mode = mode == "1" ? Mode::kInstall : Mode::kRestart;
  if (!root["ExeName"].isString() || !root["WorkDir"].isString()) return std::nullopt;
  request.exe_name = root["ExeName"].asString();
  request.work_dir = root["WorkDir"].asString();
  // Pid and Sleep are optional in both modes and keep their defaults (0 and 2) when absent or not
  // integers. The Busy object ToJson writes is not read back.
  if (root["Pid"].isIntegral()) request.pid = static_cast<pid_t>(root["Pid"].asInt64());
  if (root["Sleep"].isIntegral()) request.sleep_seconds = root["Sleep"].asInt();
  if (request.mode == Mode::kInstall) {
    if (!root["UpdateName"].isString()) return std::nullopt;
    request.update_name = root["UpdateName"].asString();
    if (!root["Kind"].isString() || !root["CurrentVersion"].isString()) return std::nullopt;
    request.kind = root["Kind"].asString();
    request.current_version = root["CurrentVersion"].asString();
    if (root["HealthMs"].isInt()) request.health_ms = root["HealthMs"].asInt();
    if (root["StopAfterStep"].isInt()) request.stop_after_step = root["StopAfterStep"].asInt();
    if (root.isMember("WebDir")) {
      if (!root["WebDir"].isString() || root["WebDir"].asString().empty()) return std::nullopt;
      request.web_dir = root["WebDir"].asString();
    }
  }
  return request;
}
