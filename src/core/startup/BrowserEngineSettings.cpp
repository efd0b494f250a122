#include "core/startup/BrowserEngineSettings.h"

#include "core/UserFolders.h"

platform::engine::EngineSettings BrowserEngineSettings::Make() {
  platform::engine::EngineSettings settings;
  settings.single_process = false;
  settings.multi_threaded_message_loop = false;
  // The engine makes the cache folder itself; asking for its path creates
  // the per-user folder it lives in.
  settings.cache_path = UserFolders::EngineCacheFolder().string();
  settings.user_agent = kUserAgent;
  settings.locale = kLocale;
  settings.log_severity = kLogSeverityWarning;
  settings.remote_debugging_port = kRemoteDebuggingPort;
  settings.ignore_certificate_errors = false;
  return settings;
}
