#pragma once
// The engine on WebKitGTK 4.1: one WebKitWebContext for the browser
// process, web views inside the desktop's GTK windows, and the render side
// in a web-process extension loaded from `extension_dir` (built with
// vt_add_web_extension from the same render-side sources as the sim
// backend's render processes).
//
// How the engine interface maps:
//   engine settings     user agent, cache folder (website data manager),
//                       no hardware acceleration, developer extras; the
//                       locale is the context's preferred language; the
//                       certificate-error setting the TLS-errors policy;
//                       the remote debugging port becomes WebKit's http
//                       inspector server on 127.0.0.1; log severity,
//                       single-process and multi-threaded-loop settings
//                       have no WebKit equivalent and are only kept in
//                       GetSettings()
//   child launch        the command line handed to every new web process
//                       as its initialisation data: "program-folder" (ours,
//                       the web process runs WebKit's executable), the
//                       settings' render_process_switches, then what
//                       BrowserProcessHandler::OnBeforeChildProcessLaunch adds
//   custom schemes      webkit_web_context_register_uri_scheme, served on
//                       the input-output threads (IoWorkerPool) by the
//                       client's GetResourceHandler, else the registered
//                       SchemeHandlerFactory
//   http://syncdata     the web process rewrites the request to the
//                       "veltrion-syncdata" scheme; the browser side asks
//                       the client's GetResourceHandler with the original
//                       address (synchronous XHR keeps working)
//   other schemes       a navigation to a scheme nobody serves (mailto:,
//                       korvane:) goes to OnProtocolExecution
//
// Thread rules: as Engine.h. The GTK thread is the user-interface thread;
// construct, Initialize, Shutdown and destroy the engine there.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/gtk/IoWorkerPool.h"
#include "platform/gtk/common/MainThreadTask.h"

namespace platform::gtk {

class GtkBrowser;
class GtkDesktopBackend;

class GtkEngine : public engine::Engine {
 public:
  // `backend` realises the parent windows browsers are shown in (may be
  // null: every browser then gets a GTK window of its own).
  // `extension_dir` holds the web-process extension (one .so).
  GtkEngine(GtkDesktopBackend* backend, std::string extension_dir);
  ~GtkEngine() override;

  // The folder of the extension next to the executable: <exe dir>/webext,
  // unless VELTRION_WEBEXT_DIR names another.
  static std::string DefaultExtensionDir();

  bool Initialize(const engine::CommandLine& command_line, const engine::EngineSettings& settings,
                  std::shared_ptr<engine::App> app) override;
  void Shutdown() override;
  const engine::EngineSettings& GetSettings() const override { return settings_; }
  bool RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                    std::shared_ptr<engine::SchemeHandlerFactory> factory) override;
  void SetCookieSchemes(const std::vector<std::string>& schemes) override;
  std::shared_ptr<engine::Browser> CreateBrowser(const engine::WindowInfo& window_info,
                                                 std::shared_ptr<engine::Client> client, const std::string& url,
                                                 const engine::BrowserSettings& settings) override;
  std::vector<std::shared_ptr<engine::Browser>> GetBrowsers() const override;
  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void PostUiTask(std::function<void()> task) override;
  bool IsUiThread() const override;

  // ---- for GtkBrowser (GTK thread) ----
  WebKitWebContext* context() const { return context_; }
  GtkDesktopBackend* backend() const { return backend_; }
  // Schemes a navigation may go to (WebKit's own and those we serve).
  bool CanLoadScheme(const std::string& scheme, const std::string& host) const;
  WebKitSettings* NewViewSettings(const engine::BrowserSettings& settings) const;
  // The per-view exceptions to web security: the configured servers.
  void ApplyCrossOriginServers(WebKitWebView* view) const;
  // A pop-up the client allowed: a browser of its own in a new window.
  std::shared_ptr<GtkBrowser> CreatePopup(GtkBrowser& opener, std::shared_ptr<engine::Client> client);
  void Forget(const GtkBrowser& browser);
  std::shared_ptr<GtkBrowser> FindBrowser(WebKitWebView* view) const;
  int NextBrowserId() { return next_browser_id_++; }

 private:
  struct SchemeRecord {
    engine::SchemeOptions options;
    bool registered_with_webkit = false;
  };
  class Registrar;

  // A live view showing a page of `url`'s site (scheme and host), to share
  // its render process; null when there is none.
  WebKitWebView* FindViewOfSite(const std::string& url) const;

  void RegisterWithWebKit(const std::string& scheme);
  std::shared_ptr<engine::SchemeHandlerFactory> FindFactory(const std::string& scheme, const std::string& host) const;
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static void OnInitializeWebExtensions(WebKitWebContext* context, gpointer self);
  static void OnDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  void ServeSchemeRequest(WebKitURISchemeRequest* request);

  GtkDesktopBackend* backend_;
  std::string extension_dir_;
  std::shared_ptr<engine::App> app_;
  engine::EngineSettings settings_;
  engine::CommandLine command_line_;
  WebKitWebContext* context_ = nullptr;
  std::thread::id ui_thread_;
  bool quit_requested_ = false;
  GMainLoop* loop_ = nullptr;
  int next_browser_id_ = 1;

  std::map<std::string, SchemeRecord> schemes_;  // GTK thread
  mutable std::mutex factories_mutex_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<engine::SchemeHandlerFactory>> factories_;
  std::vector<std::shared_ptr<GtkBrowser>> browsers_;  // GTK thread, oldest first
  IoWorkerPool io_pool_;
};

}  // namespace platform::gtk
