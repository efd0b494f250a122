#include "platform/gtk/GtkEngine.h"

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/engine/Url.h"
#include "platform/gtk/GtkBrowser.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/gtk/RequestFrame.h"
#include "platform/gtk/SchemeRequestJob.h"
#include "platform/gtk/common/UserMessageCodec.h"
#include "platform/os/Paths.h"

namespace platform::gtk {

namespace {

// WebKit refuses a user agent that is not a valid header value (it keeps its
// own then); the configured one ends in ";;;", which is not. Dropping that
// tail keeps every product token servers look for ("App/veltrion 10204/0.0.1").
std::string HeaderSafeUserAgent(std::string user_agent) {
  while (!user_agent.empty() && (user_agent.back() == ';' || user_agent.back() == ' ')) user_agent.pop_back();
  return user_agent;
}

// Schemes WebKit loads by itself; they cannot be registered.
bool IsBuiltinScheme(const std::string& scheme) {
  static const char* const kBuiltin[] = {"http", "https", "file", "data", "about", "blob", "javascript", "ws", "wss"};
  return std::any_of(std::begin(kBuiltin), std::end(kBuiltin), [&](const char* name) { return scheme == name; });
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_init();

// A ThreadSanitizer build: the web-process extension carries the sanitizer
// too, but its runtime cannot be loaded into a running process (it needs
// static thread-local storage), so WebKit's web processes, which inherit
// our environment, start with it preloaded. Before the first web process.
void PreloadThreadSanitizerIntoWebProcesses() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&__tsan_init), &info) || !info.dli_fname) return;
  const std::string runtime = info.dli_fname;
  if (runtime.find("libtsan") == std::string::npos) return;  // linked in statically
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string value = preload && *preload ? runtime + ":" + preload : runtime;
  setenv("LD_PRELOAD", value.c_str(), 1);
}
#endif

bool IsLoadableBuiltin(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "data" || scheme == "about" ||
         scheme == "blob";
}

std::string ExecutableDir() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

}  // namespace

class GtkEngine::Registrar : public engine::SchemeRegistrar {
 public:
  explicit Registrar(std::map<std::string, SchemeRecord>& schemes) : schemes_(schemes) {}
  bool AddCustomScheme(const std::string& scheme_name, const engine::SchemeOptions& options) override {
    if (scheme_name.empty() || schemes_.count(scheme_name)) return false;
    schemes_[scheme_name].options = options;
    return true;
  }

 private:
  std::map<std::string, SchemeRecord>& schemes_;
};

GtkEngine::GtkEngine(GtkDesktopBackend* backend, std::string extension_dir)
    : backend_(backend), extension_dir_(std::move(extension_dir)) {}

GtkEngine::~GtkEngine() { Shutdown(); }

std::string GtkEngine::DefaultExtensionDir() {
  if (const char* dir = std::getenv("VELTRION_WEBEXT_DIR"); dir && *dir) return dir;
  return ExecutableDir() + "/webext";
}

bool GtkEngine::Initialize(const engine::CommandLine& command_line, const engine::EngineSettings& settings,
                           std::shared_ptr<engine::App> app) {
  if (context_ || !GtkDesktopBackend::InitializeGtk()) return false;
  ui_thread_ = std::this_thread::get_id();
  MarkMainThread();
  app_ = std::move(app);
  settings_ = settings;
  command_line_ = command_line;
  if (app_) app_->OnBeforeCommandLineProcessing("", command_line_);
  Registrar registrar(schemes_);
  if (app_) app_->OnRegisterCustomSchemes(registrar);

  // WebKit's http inspector server stands for the remote debugging port; it
  // listens on loopback only and must be named before the context exists.
  if (settings_.remote_debugging_port > 0 && !std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER")) {
    const std::string address = "127.0.0.1:" + std::to_string(settings_.remote_debugging_port);
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
  }

#if defined(__SANITIZE_THREAD__)
  PreloadThreadSanitizerIntoWebProcesses();
#endif
  WebKitWebsiteDataManager* data_manager = nullptr;
  if (!settings_.cache_path.empty()) {
    const std::string data_dir = settings_.cache_path + "/data";
    data_manager = webkit_website_data_manager_new("base-cache-directory", settings_.cache_path.c_str(),
                                                   "base-data-directory", data_dir.c_str(), nullptr);
  } else {
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  // A forged certificate fails the request unless the settings say to
  // ignore certificate errors.
  webkit_website_data_manager_set_tls_errors_policy(data_manager, settings_.ignore_certificate_errors
                                                                      ? WEBKIT_TLS_ERRORS_POLICY_IGNORE
                                                                      : WEBKIT_TLS_ERRORS_POLICY_FAIL);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // The engine's locale: the pages' navigator.language and the
  // Accept-Language of their requests.
  if (!settings_.locale.empty()) {
    const gchar* const languages[] = {settings_.locale.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context_, languages);
  }
  webkit_web_context_set_web_extensions_directory(context_, extension_dir_.c_str());
  g_signal_connect(context_, "initialize-web-extensions", G_CALLBACK(&GtkEngine::OnInitializeWebExtensions), this);
  g_signal_connect(context_, "download-started", G_CALLBACK(&GtkEngine::OnDownloadStarted), this);

  for (auto& [scheme, record] : schemes_) RegisterWithWebKit(scheme);
  schemes_[kSyncDataScheme].options = engine::SchemeOptions{true, false, false};
  RegisterWithWebKit(kSyncDataScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context_),
                                                              kSyncDataScheme);

  SetInstance(this);
  if (auto* browser_process = app_ ? app_->GetBrowserProcessHandler() : nullptr) {
    browser_process->OnContextInitialized();
  }
  return true;
}

void GtkEngine::Shutdown() {
  if (!context_) return;
  for (auto& browser : std::vector<std::shared_ptr<GtkBrowser>>(browsers_)) {
    if (!browser->closed()) browser->CloseBrowser(true);
  }
  // CloseBrowser posts to this (the GTK) thread: run those closes now.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  browsers_.clear();
  io_pool_.Stop();
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(context_);
  context_ = nullptr;
  SetInstance(nullptr);
}

void GtkEngine::RegisterWithWebKit(const std::string& scheme) {
  auto it = schemes_.find(scheme);
  if (!context_ || IsBuiltinScheme(scheme) || it == schemes_.end() || it->second.registered_with_webkit) return;
  it->second.registered_with_webkit = true;
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkEngine::OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  const engine::SchemeOptions& options = it->second.options;
  if (options.is_local) webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  if (options.is_display_isolated) {
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  }
  if (options.is_standard) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

bool GtkEngine::RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                             std::shared_ptr<engine::SchemeHandlerFactory> factory) {
  if (scheme.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(factories_mutex_);
    if (factory) {
      factories_[{scheme, domain}] = std::move(factory);
    } else {
      factories_.erase({scheme, domain});
    }
  }
  // A scheme nobody declared at start-up still gets served; registered at
  // once when asked on the GTK thread, so a page loaded next finds it.
  auto register_scheme = [this, scheme] {
    if (!schemes_.count(scheme)) schemes_[scheme].options = engine::SchemeOptions{true, false, false};
    RegisterWithWebKit(scheme);
  };
  if (IsUiThread()) {
    register_scheme();
  } else {
    PostToMainThread(std::move(register_scheme));
  }
  return true;
}

void GtkEngine::SetCookieSchemes(const std::vector<std::string>&) {
  // WebKit keeps cookies for every scheme that has them: nothing to narrow.
}

std::shared_ptr<engine::SchemeHandlerFactory> GtkEngine::FindFactory(const std::string& scheme,
                                                                     const std::string& host) const {
  std::lock_guard<std::mutex> lock(factories_mutex_);
  auto it = factories_.find({scheme, host});
  if (it == factories_.end()) it = factories_.find({scheme, std::string()});
  return it == factories_.end() ? nullptr : it->second;
}

bool GtkEngine::CanLoadScheme(const std::string& scheme, const std::string& host) const {
  if (IsLoadableBuiltin(scheme) || scheme == kSyncDataScheme) return true;
  return FindFactory(scheme, host) != nullptr;
}

void GtkEngine::ApplyCrossOriginServers(WebKitWebView* view) const {
  // WebKit's patterns are "scheme://host/path" and match the host on any
  // port: a configured port cannot narrow them.
  std::vector<std::string> patterns;
  for (const std::string& origin : settings_.cross_origin_servers) {
    const engine::Url url = engine::Url::Parse(origin);
    if (url.valid && !url.host.empty()) patterns.push_back(url.scheme + "://" + url.host + "/*");
  }
  // The data service is left out on purpose: its requests keep their CORS
  // mode, so every one of them names the asking frame's origin, and the
  // answer is shared with that origin alone (ServeSchemeRequest).
  std::vector<const gchar*> list;
  for (const std::string& pattern : patterns) list.push_back(pattern.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, list.data());
}

WebKitSettings* GtkEngine::NewViewSettings(const engine::BrowserSettings& settings) const {
  WebKitSettings* view_settings = webkit_settings_new();
  if (!settings_.user_agent.empty()) {
    webkit_settings_set_user_agent(view_settings, HeaderSafeUserAgent(settings_.user_agent).c_str());
  }
  // The engine runs without GPU work ("disable-gpu" in every process).
  webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(view_settings, settings.developer_tools);
  // The browser windows' fixed settings: UTF-8 by default, script access to
  // the clipboard, local storage. Web security stays on, so a frame of one
  // origin never reaches the objects of another (the native bridge lives in
  // the trusted frames only); the servers the local pages call across
  // origins are allowed per view (ApplyCrossOriginServers). Windows may
  // open only through our pop-up policy.
  webkit_settings_set_default_charset(view_settings, "UTF-8");
  webkit_settings_set_javascript_can_access_clipboard(view_settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(view_settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(view_settings, FALSE);
  webkit_settings_set_disable_web_security(view_settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(view_settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, TRUE);
  return view_settings;
}

std::shared_ptr<engine::Browser> GtkEngine::CreateBrowser(const engine::WindowInfo& window_info,
                                                          std::shared_ptr<engine::Client> client,
                                                          const std::string& url,
                                                          const engine::BrowserSettings& settings) {
  if (!context_ || !IsUiThread()) return nullptr;
  GtkWindow* parent_window = backend_ ? backend_->GetGtkWindow(window_info.parent_window) : nullptr;
  GtkWidget* own_window = nullptr;
  if (!parent_window) {
    own_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(own_window), std::max(1, window_info.rect.width()),
                                std::max(1, window_info.rect.height()));
    parent_window = GTK_WINDOW(own_window);
  } else if (gtk_bin_get_child(GTK_BIN(parent_window))) {
    return nullptr;  // one browser per window
  }
  WebKitSettings* view_settings = NewViewSettings(settings);
  // One render process per site ("process-per-site"): a page of a site that
  // already has one joins it instead of starting another, which also spares
  // the second window of the start-up a process launch.
  WebKitWebView* same_site = command_line_.HasSwitch("process-per-site") ? FindViewOfSite(url) : nullptr;
  auto* view = WEBKIT_WEB_VIEW(
      same_site ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", same_site, "settings", view_settings, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", view_settings, nullptr));
  g_object_unref(view_settings);
  g_object_ref_sink(view);
  ApplyCrossOriginServers(view);
  gtk_container_add(GTK_CONTAINER(parent_window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  HWND child = nullptr;
  if (window_info.parent_window && platform::IsWindow(window_info.parent_window)) {
    const RECT& rect = window_info.rect;
    child = platform::CreateWindowEx(0, "VeltrionBrowserView", window_info.window_name,
                                     WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP, rect.left,
                                     rect.top, rect.width(), rect.height(), window_info.parent_window, {});
  }
  auto browser = std::make_shared<GtkBrowser>(*this, NextBrowserId(), view, std::move(client),
                                              window_info.parent_window, child, own_window, false);
  browsers_.push_back(browser);
  browser->Attach();
  if (own_window) gtk_widget_show(own_window);
  if (!url.empty()) webkit_web_view_load_uri(view, url.c_str());
  return browser;
}

std::shared_ptr<GtkBrowser> GtkEngine::CreatePopup(GtkBrowser& opener, std::shared_ptr<engine::Client> client) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener.view()));
  g_object_ref_sink(view);
  ApplyCrossOriginServers(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer popup_window) {
                     gtk_widget_show_all(GTK_WIDGET(popup_window));
                   }),
                   window);
  auto browser =
      std::make_shared<GtkBrowser>(*this, NextBrowserId(), view, std::move(client), nullptr, nullptr, window, true);
  browsers_.push_back(browser);
  browser->Attach();
  return browser;
}

void GtkEngine::Forget(const GtkBrowser& browser) {
  browsers_.erase(std::remove_if(browsers_.begin(), browsers_.end(),
                                 [&](const std::shared_ptr<GtkBrowser>& item) { return item.get() == &browser; }),
                  browsers_.end());
}

WebKitWebView* GtkEngine::FindViewOfSite(const std::string& url) const {
  const engine::Url wanted = engine::Url::Parse(url);
  if (wanted.scheme.empty() || wanted.host.empty()) return nullptr;
  for (const auto& browser : browsers_) {
    if (browser->closed() || !browser->view()) continue;
    const char* uri = webkit_web_view_get_uri(browser->view());
    const engine::Url have = engine::Url::Parse(uri ? uri : "");
    if (have.scheme == wanted.scheme && have.host == wanted.host) {
      return browser->view();
    }
  }
  return nullptr;
}

std::shared_ptr<GtkBrowser> GtkEngine::FindBrowser(WebKitWebView* view) const {
  for (const auto& browser : browsers_) {
    if (browser->view() == view) return browser;
  }
  return nullptr;
}

std::vector<std::shared_ptr<engine::Browser>> GtkEngine::GetBrowsers() const {
  return std::vector<std::shared_ptr<engine::Browser>>(browsers_.begin(), browsers_.end());
}

void GtkEngine::RunMessageLoop() {
  quit_requested_ = false;
  Desktop* desktop = Desktop::current();
  if (desktop && backend_ && backend_->runsEventLoopOn(std::this_thread::get_id())) {
    // The desktop's loop: its waits run the GLib main loop, so WebKit's
    // work and the windows' messages share this thread.
    while (!quit_requested_) {
      MSG msg{};
      const int got = desktop->getMessage(&msg, nullptr);
      if (got <= 0) {
        if (got == 0) desktop->postQuitMessage(static_cast<int>(msg.wParam));  // for an outer loop
        break;
      }
      desktop->dispatchMessage(msg);
    }
    return;
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (!quit_requested_) g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
}

void GtkEngine::QuitMessageLoop() {
  // The flag is set before the desktop's loop is woken: that loop checks
  // it after each message, and a wake-up that came first would find it
  // still clear and sleep on with nothing left to wake it.
  auto quit = [this] {
    quit_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
    if (Desktop* desktop = Desktop::current()) desktop->postThreadMessage(ui_thread_, WM_NULL, 0, 0);
  };
  if (IsUiThread()) {
    quit();
  } else {
    PostToMainThread(std::move(quit));
  }
}

void GtkEngine::PostUiTask(std::function<void()> task) {
  // Always from the loop (never at once, even on the GTK thread), in order
  // with the tasks other threads posted before.
  QueueOnMainThread(std::move(task));
}

bool GtkEngine::IsUiThread() const { return std::this_thread::get_id() == ui_thread_; }

// ---------------------------------------------------------------------------
// WebKit context signals

void GtkEngine::OnInitializeWebExtensions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<GtkEngine*>(data);
  webkit_web_context_set_web_extensions_directory(context, self->extension_dir_.c_str());
  // What a render process starts with: the switches the application adds
  // for its children (the login data among them).
  engine::CommandLine child;
  child.SetProgram("WebKitWebProcess");
  // The web process runs WebKit's executable, from WebKit's folder: it
  // learns ours from us rather than from where it was started.
  child.AppendSwitchWithValue(kProgramFolderSwitch, platform::ProgramFolder().string());
  child.AppendSwitchWithValue(kProgramStemSwitch, platform::ExecutablePath().stem().string());
  for (const auto& [name, value] : self->settings_.render_process_switches) child.AppendSwitchWithValue(name, value);
  if (auto* browser_process = self->app_ ? self->app_->GetBrowserProcessHandler() : nullptr) {
    browser_process->OnBeforeChildProcessLaunch(child);
  }
  webkit_web_context_set_web_extensions_initialization_user_data(context, EncodeStrings(child.GetArgv()));
}

void GtkEngine::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkEngine*>(data);
  // The engine downloads nothing by itself: the client hears of it, and the
  // download is dropped.
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::string url = uri ? uri : "";
  const engine::Url parsed = engine::Url::Parse(url);
  const std::string name =
      parsed.path.substr(parsed.path.rfind('/') == std::string::npos ? 0 : parsed.path.rfind('/') + 1);
  if (auto browser = self->FindBrowser(webkit_download_get_web_view(download))) {
    auto client = browser->GetClient();
    if (auto* downloads = client ? client->GetDownloadHandler() : nullptr) {
      downloads->OnBeforeDownload(browser, url, engine::Url::PercentDecode(name));
    }
  }
  webkit_download_cancel(download);
}

namespace {

// The preflight of a data request: the asking origin may send its data
// request with a JSON body type. A request without an origin gets nothing.
void FinishDataPreflight(WebKitURISchemeRequest* webkit_request, const std::string& origin) {
  if (origin.empty()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "data preflight without origin");
    webkit_uri_scheme_request_finish_error(webkit_request, error);
    g_error_free(error);
    return;
  }
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(answer, 204, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "GET, POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
  soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
  soup_message_headers_append(headers, "Vary", "Origin");
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(webkit_request, answer);
  g_object_unref(answer);
  g_object_unref(empty);
}

}  // namespace

void GtkEngine::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkEngine*>(data)->ServeSchemeRequest(request);
}

void GtkEngine::ServeSchemeRequest(WebKitURISchemeRequest* webkit_request) {
  const char* uri = webkit_uri_scheme_request_get_uri(webkit_request);
  const engine::Url url = engine::Url::Parse(uri ? uri : "");
  // A data request's body is read on the worker once the request is
  // allowed, never here on the GTK thread.
  const bool data_request = url.scheme == kSyncDataScheme;
  engine::Request request = SchemeRequestJob::DescribeRequest(webkit_request, !data_request);
  std::shared_ptr<GtkBrowser> browser = FindBrowser(webkit_uri_scheme_request_get_web_view(webkit_request));
  std::shared_ptr<engine::Client> client = browser ? browser->GetClient() : nullptr;
  // The handlers run on an input-output thread: they get the page's
  // address as it is now, read here on the GTK thread.
  std::shared_ptr<engine::Frame> frame = browser ? std::make_shared<RequestFrame>(browser->GetMainFrame()) : nullptr;
  SchemeRequestJob::HandlerSource source;
  if (url.scheme == kSyncDataScheme) {
    auto original = SyncDataOriginal(request.url);
    if (!original) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a data-service address");
      webkit_uri_scheme_request_finish_error(webkit_request, error);
      g_error_free(error);
      return;
    }
    request.url = *original;
    // The data service judges the frame that asked, not the page around
    // it: every data request crosses origins, so the engine names the
    // asking document's committed origin in "Origin", which no script can
    // set. A request without one (a navigation, an opaque origin) asks for
    // nobody the service answers.
    std::string origin;
    for (const auto& [name, value] : request.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Origin") == 0) origin = value == "null" ? std::string() : value;
    }
    if (g_ascii_strcasecmp(request.method.c_str(), "OPTIONS") == 0) {
      // A request with a body type other than plain text is announced by
      // a preflight first; it is answered here, without calling the
      // service, and the request that follows is judged like any other.
      FinishDataPreflight(webkit_request, origin);
      return;
    }
    frame = browser ? std::make_shared<RequestFrame>(browser->GetMainFrame(), origin) : nullptr;
    // Only the browser's own request handler answers data requests.
    source = [browser, client, frame](const engine::Request& r) -> std::shared_ptr<engine::ResourceHandler> {
      auto* requests = client ? client->GetRequestHandler() : nullptr;
      return requests ? requests->GetResourceHandler(browser, frame, r) : nullptr;
    };
    // Shared with the asking origin only; a refused request gets no answer
    // at all.
    SchemeRequestJob::Start(webkit_request, std::move(request), std::move(source), io_pool_, &PostToMainThread, origin,
                            kSyncDataMaxBodyBytes);
    return;
  } else {
    source = [this, browser, client, frame, scheme = url.scheme,
              host = url.host](const engine::Request& r) -> std::shared_ptr<engine::ResourceHandler> {
      if (auto* requests = client ? client->GetRequestHandler() : nullptr) {
        if (auto handler = requests->GetResourceHandler(browser, frame, r)) return handler;
      }
      auto factory = FindFactory(scheme, host);
      return factory ? factory->Create(browser.get(), frame.get(), scheme, r) : nullptr;
    };
  }
  SchemeRequestJob::Start(webkit_request, std::move(request), std::move(source), io_pool_, &PostToMainThread);
}

}  // namespace platform::gtk
