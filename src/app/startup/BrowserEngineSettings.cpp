#include "app/startup/BrowserEngineSettings.h"

#include <cstdlib>
#include <cstring>

#include "bridge/TrustedOrigins.h"
#include "core/Log.h"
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
  // The debugging port serves the pages (which hold native bridge access)
  // to anyone on this machine: a developer switch, off by default.
  const char* debugging = std::getenv(kRemoteDebuggingSwitch);
  const bool debugging_on = debugging && std::strcmp(debugging, "1") == 0;
  settings.remote_debugging_port = debugging_on ? kRemoteDebuggingPort : 0;
  settings.ignore_certificate_errors = false;
  // A render process runs the engine's own executable from the engine's
  // folder: it writes into our log and trusts exactly the pages we trust.
  settings.render_process_switches = {
      {kLogFileSwitch, GeneralLogPath()},
      {kTrustedOriginsSwitch, bridge::TrustedOrigins::Current().Serialize()},
  };
  // Web security stays on; the servers the local pages are configured to
  // call are the only cross-origin exceptions.
  settings.cross_origin_servers = bridge::TrustedOrigins::Current().ConfiguredOrigins();
  return settings;
}
