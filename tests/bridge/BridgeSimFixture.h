/*
 * Builds a sim engine for bridge tests and offers helpers to open windows and run script in them.
 * SetUp installs the fake services, in-memory page factories for kvfs and remote.example, a
 * browser app and a render-app factory that records each render process's app. TearDown undoes
 * these global installs before shutting the engine down. A test opens a window with Open or
 * OpenStart, each of which runs the engine until idle, then uses Eval or Json to run code in a
 * frame and Settle to let queued process messages arrive. WindowClient records each message its
 * window gets before dispatching it, and FakeServices records browser-side calls and gives answers
 * that tests set.
 */
#pragma once
// A sim engine wired the way the client wires the bridge: every render
// process runs BridgeRenderHandler, every window's client hands its page
// messages to a BridgeMessageDispatcher and its unserved addresses to
// JsBridge; pages come from an in-memory "kvfs://webkvfs" (and, for the
// trust tests, "http://remote.example"). The first window opened with
// OpenStart() is the start window.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/TrustedOrigins.h"
#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/browser/JsBridge.h"
#include "bridge/browser/StartWindow.h"
#include "bridge/render/BridgeRenderHandler.h"
#include "platform/engine/Url.h"
#include "platform/sim/engine/SimEngine.h"

namespace bridge_test {

using namespace platform::engine;

// Serves one fixed body from memory. pos_ keeps the read position, so each read carries on where
// the last one stopped.
class MemoryHandler : public ResourceHandler {
 public:
  MemoryHandler(std::string mime, std::string body) : mime_(std::move(mime)), body_(std::move(body)) {}
  bool ProcessRequest(const Request&, std::shared_ptr<ResourceCallback> callback) override {
    // The whole body is already at hand, so the request continues at once.
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(Response& response, std::int64_t& length, std::string&) override {
    response.mime_type = mime_;
    length = static_cast<std::int64_t>(body_.size());
  }
  bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, std::shared_ptr<ResourceCallback>) override {
    // Reads at most what is left. Once nothing is left this is 0, and the false result ends the
    // response: a 30-byte body read in 16-byte chunks gives 16, then 14, then 0.
    bytes_read = static_cast<int>(std::min<std::size_t>(bytes_to_read, body_.size() - pos_));
    std::memcpy(out, body_.data() + pos_, static_cast<std::size_t>(bytes_read));
    pos_ += static_cast<std::size_t>(bytes_read);
    return bytes_read > 0;
  }
  void Cancel() override {}

 private:
  std::string mime_, body_;
  std::size_t pos_ = 0;
};

// Pages are looked up by URL path only, so one factory serves any scheme and host it is registered
// for. An unknown path gives nullptr, and no handler serves it.
class MemoryFactory : public SchemeHandlerFactory {
 public:
  std::map<std::string, std::string> pages;  // path -> html
  std::shared_ptr<ResourceHandler> Create(Browser*, Frame*, const std::string&, const Request& request) override {
    auto it = pages.find(Url::Parse(request.url).path);
    if (it == pages.end()) return nullptr;
    return std::make_shared<MemoryHandler>("text/html", it->second);
  }
};

// The bridge handler is a plain member, so each render process has its own bridge state, which
// tests reach through render_apps.
class RenderApp : public App {
 public:
  RenderProcessHandler* GetRenderProcessHandler() override { return &handler; }
  bridge::BridgeRenderHandler handler;
};

class BrowserApp : public App, public BrowserProcessHandler {
 public:
  BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
  void OnRegisterCustomSchemes(SchemeRegistrar& registrar) override {
    registrar.AddCustomScheme("korvane", {});
    registrar.AddCustomScheme("kvfs", {true, true, false});
  }
  // Passes the browser-held login data to each new render process on its command line. An empty
  // value adds no switch.
  void OnBeforeChildProcessLaunch(CommandLine& line) override {
    if (!login_data.empty()) line.AppendSwitchWithValue("logindata", login_data);
  }
  std::string login_data;
};

// One per window, as the window's client handler.
class WindowClient : public Client, public RequestHandler {
 public:
  RequestHandler* GetRequestHandler() override { return this; }
  // The message is recorded before it is dispatched, so received also holds messages the
  // dispatcher declines. The dispatcher's answer is the handled flag.
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                const ProcessMessage& message) override {
    received.push_back(message);
    return dispatcher.OnProcessMessageReceived(browser, source, message);
  }
  void OnProtocolExecution(std::shared_ptr<Browser> browser, const std::string& url, bool& allow) override {
    // Addresses that no page factory served go to the process-wide JsBridge, which sets allow.
    bridge::JsBridge::Instance().OnProtocolExecution(browser, url, allow);
  }
  bridge::BridgeMessageDispatcher dispatcher;
  std::vector<ProcessMessage> received;
};

// Window registry and tray answers for the waiting calls.
class FakeServices : public bridge::BridgeServices {
 public:
  // Keyed by window id. WindowExists, IsWindowVisible and WindowRect all read this map.
  std::map<std::string, platform::SharedRect> windows;
  platform::SharedRect tray;
  bool WindowExists(const std::string& id) override { return windows.count(id) != 0; }
  // An empty id always answers visible, while any other id answers visible only when it is in
  // windows.
  bool IsWindowVisible(const std::string& id, const Browser&) override { return id.empty() || windows.count(id); }
  platform::SharedRect WindowRect(const std::string& id) override {
    auto it = windows.find(id);
    // An unknown id gives a default-built SharedRect.
    return it == windows.end() ? platform::SharedRect{} : it->second;
  }
  platform::SharedRect TrayRect() override { return tray; }
  int TaskbarEdge() override { return taskbar_edge; }
  bool IsCapsLockOn() override { return caps_lock; }
  // Defaults that tests change between calls. Each override reads them at call time.
  int taskbar_edge = 3;
  bool caps_lock = false;
  bool OpenFolder(const std::string& folder, const std::optional<std::string>& select) override {
    calls.push_back("OpenFolder " + folder + (select ? " select " + *select : ""));
    return true;
  }
  // Answers synchronously through the callback, with the value open_path_code has at that moment.
  void OpenPath(const std::string& path, std::function<void(int)> answer) override {
    calls.push_back("OpenPath " + path);
    answer(open_path_code);
  }
  int open_path_code = 0;
  void ExecuteOtherFrameJs(const std::string& id, const std::string& script, const std::string& frame) override {
    calls.push_back("ExecuteOtherFrameJs " + id + " " + script + " " + frame);
  }
  void AddUploadTask(const std::string& a, const std::string& b, const std::string& c) override {
    calls.push_back("AddUploadTask " + a + " " + b + " " + c);
  }
  std::vector<std::string> calls;
};

class BridgeSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trust list and JsBridge are process-wide, so each test starts from a fresh reload and
    // reset.
    bridge::TrustedOrigins::Reload();
    bridge::JsBridge::Instance().Reset();
    services = std::make_shared<FakeServices>();
    bridge::SetBridgeServices(services);
    kvfs = std::make_shared<MemoryFactory>();
    remote = std::make_shared<MemoryFactory>();
    kvfs->pages["/start.html"] = "<script>var start = true;</script>";
    kvfs->pages["/page.html"] = "<script>var page = 1;</script>";
    kvfs->pages["/chat-dialog.html"] = "<script>var chat = 1;</script>";
    kvfs->pages["/framed.html"] = "<iframe name=\"side\" src=\"page.html\"></iframe><script>var top = 1;</script>";
    remote->pages["/evil.html"] = "<script>var evil = 1;</script>";
    browser_app = std::make_shared<BrowserApp>();
    // The factory runs once for each render process the engine starts. render_apps keeps raw
    // pointers that are valid until Shutdown.
    engine = std::make_unique<platform::sim::SimEngine>([this] {
      auto app = std::make_shared<RenderApp>();
      render_apps.push_back(app.get());
      return app;
    });
    ASSERT_TRUE(engine->Initialize(CommandLine(), EngineSettings(), browser_app));
    engine->RegisterSchemeHandlerFactory("kvfs", "webkvfs", kvfs);
    engine->RegisterSchemeHandlerFactory("http", "remote.example", remote);
    engine->RegisterSchemeHandlerFactory("https", "remote.example", remote);
    // The locator is asked each time a message goes to the start window. start_browser stays null
    // until OpenStart sets it.
    bridge::SetStartBrowserLocator([this] { return start_browser; });
  }
  void TearDown() override {
    // The locator and JsBridge are cleared before the engine shuts down, and the services are
    // removed last.
    bridge::SetStartBrowserLocator(nullptr);
    bridge::JsBridge::Instance().Reset();
    start_browser.reset();
    engine->Shutdown();
    bridge::SetBridgeServices(nullptr);
  }

  struct Window {
    std::shared_ptr<Browser> browser;
    std::shared_ptr<WindowClient> client;
  };
  // Each window gets its own client and dispatcher. Running until idle lets the page load and its
  // scripts run before Open returns.
  Window Open(const std::string& url) {
    Window window;
    window.client = std::make_shared<WindowClient>();
    window.browser = engine->CreateBrowser(WindowInfo(), window.client, url, BrowserSettings());
    EXPECT_TRUE(engine->RunUntilIdle());
    return window;
  }
  Window OpenStart() {
    Window window = Open("kvfs://webkvfs/start.html");
    start_browser = window.browser;
    return window;
  }
  // String(value) of the script's result, or "error: <message>".
  std::string Eval(const Window& window, const std::string& code, const std::string& frame = "") {
    // frame names a child frame, such as "side" in framed.html. The default empty name is used for
    // main-frame calls.
    auto outcome = engine->EvaluateInFrame(window.browser->GetFrame(frame), code);
    return outcome.ok ? outcome.text : "error: " + outcome.error.message;
  }
  std::string Json(const Window& window, const std::string& code) {
    // Always evaluates in the main frame and returns the result as JSON text, so object results
    // can be compared whole.
    auto outcome = engine->EvaluateInFrame(window.browser->GetMainFrame(), code);
    return outcome.ok ? outcome.json : "error: " + outcome.error.message;
  }
  void Settle() { ASSERT_TRUE(engine->RunUntilIdle()); }

  std::shared_ptr<FakeServices> services;
  std::shared_ptr<MemoryFactory> kvfs, remote;
  std::shared_ptr<BrowserApp> browser_app;
  std::unique_ptr<platform::sim::SimEngine> engine;
  std::vector<RenderApp*> render_apps;  // owned by their render processes
  std::shared_ptr<Browser> start_browser;
};

}  // namespace bridge_test
