#pragma once
// The browser engine's start-up settings: the one place that names them
// all. Every setting not listed stays zero or empty.
//
//   single process            off
//   multi-threaded loop       off (the engine runs on the main thread)
//   cache folder              "oskerfield_cefcache" in the per-user folder
//   user agent                kUserAgent
//   locale                    "zh-CN"
//   log severity              warning (3)
//   remote debugging port     8088, but only when the developer switch
//                             VELTRION_REMOTE_DEBUGGING=1 is set in the
//                             environment; 0 (off) otherwise. The port hands
//                             every local user the pages, and through them
//                             the native bridge, so it stays closed unless a
//                             developer opens it
//   ignore certificate errors off: pages of the web client talk to the
//                             servers over TLS and a forged certificate
//                             must fail the request
//   render process switches   "log-file": the general log's path;
//                             "trusted-origins": the origins of
//                             "trusted_origins.txt" (TrustedOrigins::Serialize).
//                             A render process reads both from its start
//                             command line instead of from its own folder
//
// On WebKitGTK (GtkEngine): the locale becomes the context's preferred
// language (navigator.language, Accept-Language), the cache folder the
// website data manager's, the user agent and "no GPU" the views' settings,
// the certificate rule the TLS-errors policy, the debugging port WebKit's
// inspector server on loopback. Single process, the multi-threaded loop
// and the log severity have no WebKit counterpart: WebKit always runs its
// pages in web processes of its own, on the loop of the GTK thread, and
// its own logging is configured by its environment (WEBKIT_DEBUG); they
// stay recorded here for the engine interface.
//
// Thread rules: Make may be called from any thread (it creates the
// per-user folder when missing).
#include "platform/engine/EngineTypes.h"

class BrowserEngineSettings {
 public:
  static constexpr const char* kUserAgent =
      "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/33.0.1750.170 "
      "Safari/537.36 App/veltrion 10204/0.0.1;;;";
  static constexpr const char* kLocale = "zh-CN";
  static constexpr int kLogSeverityWarning = 3;
  static constexpr int kRemoteDebuggingPort = 8088;
  static constexpr const char* kRemoteDebuggingSwitch = "VELTRION_REMOTE_DEBUGGING";
  static constexpr const char* kLogFileSwitch = "log-file";
  static constexpr const char* kTrustedOriginsSwitch = "trusted-origins";

  static platform::engine::EngineSettings Make();
};
