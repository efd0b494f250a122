// The WebKitGTK engine end to end: real pages in web views inside desktop
// windows, served by our resource handlers, with the test web-process
// extension (webext/TestWebExtensionApp.cpp) as the render side.
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/engine/App.h"
#include "platform/engine/Client.h"
#include "platform/gtk/GtkEngine.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/SharedAnswerSlot.h"
#include "platform/gtk/GtkFixture.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform;
using engine::ProcessMessage;

// Open puts this script in front of every page body. report(key, value) sends a "result" message
// holding the key and the value as a string, and TestClient stores it in results for WaitForResult
// to find.
constexpr const char kReport[] =
    "<script>function report(key, value) { testBridge.send('result', [key, String(value)]); }</script>";

// Serves a fixed body with a fixed type.
class BodyHandler : public engine::ResourceHandler {
 public:
  // Each handler serves its body once, starting at offset_ 0. Pages::Create makes a new handler
  // for each request, so no offset is ever shared.
  BodyHandler(std::string body, std::string mime_type) : body_(std::move(body)), mime_type_(std::move(mime_type)) {}
  // The whole body is already in memory, so the request goes on at once and reports that it was
  // handled.
  bool ProcessRequest(const engine::Request&, std::shared_ptr<engine::ResourceCallback> callback) override {
    callback->Continue();
    return true;
  }
  // The length is the whole body size, so the engine knows up front how much ReadResponse will
  // give it. The third, string out-parameter is left as it is.
  void GetResponseHeaders(engine::Response& response, std::int64_t& length, std::string&) override {
    response.mime_type = mime_type_;
    length = static_cast<std::int64_t>(body_.size());
  }
  // Copies the smaller of the request and what is left. A 10-byte body read 4 bytes at a time
  // gives 4, 4, 2 and then 0. That last call returns false, which ends the response.
  bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, std::shared_ptr<engine::ResourceCallback>) override {
    bytes_read =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(bytes_to_read), body_.size() - offset_));
    std::memcpy(out, body_.data() + offset_, static_cast<std::size_t>(bytes_read));
    offset_ += static_cast<std::size_t>(bytes_read);
    return bytes_read > 0;
  }
  // There is nothing to stop: every read is a plain copy from memory.
  void Cancel() override {}

 private:
  std::string body_;
  std::string mime_type_;
  std::size_t offset_ = 0;
};

// The "kvfs" pages of a test, by path.
class Pages : public engine::SchemeHandlerFactory {
 public:
  std::shared_ptr<engine::ResourceHandler> Create(engine::Browser*, engine::Frame*, const std::string&,
                                                  const engine::Request& request) override {
    const std::string prefix = "kvfs://webkvfs";
    const std::string path = request.url.substr(prefix.size());
    // Create may run on another thread while the test thread calls Add or serving_threads, so all
    // three take the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pages_.find(path);
    if (it == pages_.end()) return nullptr;
    serving_threads_.push_back(std::this_thread::get_id());
    return std::make_shared<BodyHandler>(it->second, "text/html");
  }
  // Adding a path that already exists replaces its body. Several Open calls with one path
  // therefore serve whatever was added last.
  void Add(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = html;
  }
  // Returns a copy taken under the lock, so the caller can look at it while serving goes on.
  std::vector<std::thread::id> serving_threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return serving_threads_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::vector<std::thread::id> serving_threads_;
};

// Acts as both the application and its browser-process handler. The two hooks declare the schemes
// and hand login data to each child process.
class TestApp : public engine::App, public engine::BrowserProcessHandler {
 public:
  void OnRegisterCustomSchemes(engine::SchemeRegistrar& registrar) override {
    // kvfs is served by the Pages factory. korvane is declared with default options and has no
    // factory, so its navigations end up in OnProtocolExecution.
    registrar.AddCustomScheme("kvfs", engine::SchemeOptions{true, true, false});
    registrar.AddCustomScheme("korvane", engine::SchemeOptions{});
  }
  engine::BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
  // The page's testBridge.loginData() reports this value, which is "user-42".
  void OnBeforeChildProcessLaunch(engine::CommandLine& command_line) override {
    command_line.AppendSwitchWithValue("logindata", "user-42");
  }
};

// Records what the engine reports; answers the test page's requests.
class TestClient : public engine::Client, public engine::RequestHandler, public engine::LifeSpanHandler {
 public:
  engine::RequestHandler* GetRequestHandler() override { return this; }
  engine::LifeSpanHandler* GetLifeSpanHandler() override { return this; }

  // Handles messages by name. A later "result" with the same key overwrites the earlier one.
  // "ping" keeps its arguments and answers "pong" with "hello-back" and 7, which the page joins
  // into "hello-back,7". Returning true marks every message as handled.
  bool OnProcessMessageReceived(std::shared_ptr<engine::Browser> browser, engine::ProcessId,
                                const ProcessMessage& message) override {
    const auto& args = message.GetArgumentList();
    if (message.GetName() == "result") {
      results[args.GetString(0)] = args.GetString(1);
    } else if (message.GetName() == "ping") {
      ping_args = args;
      ProcessMessage reply("pong");
      reply.GetArgumentList().SetString(0, "hello-back");
      reply.GetArgumentList().SetInt(1, 7);
      browser->SendProcessMessage(engine::ProcessId::Renderer, reply);
    } else if (message.GetName() == "waitBool") {
      // The browser answers a waiting call through the shared slot.
      slot->SetBool(args.GetString(0) == "yes", std::stoull(args.GetString(1)));
      // The event is set only after the slot is written, so whoever it wakes reads the answer and
      // not an older value.
      event->Set();
    }
    return true;
  }

  std::shared_ptr<engine::ResourceHandler> GetResourceHandler(std::shared_ptr<engine::Browser>,
                                                              std::shared_ptr<engine::Frame> frame,
                                                              const engine::Request& request) override {
    if (request.url.rfind("http://syncdata/", 0) != 0) return nullptr;
    // Stays empty when no frame is given.
    data_request_frame_url = frame ? frame->GetURL() : "";
    data_request_methods.push_back(request.method);
    return std::make_shared<BodyHandler>("answer:" + request.url, "text/plain");
  }

  // Every URL is recorded and refused, so the page that asked stays where it is.
  void OnProtocolExecution(std::shared_ptr<engine::Browser>, const std::string& url, bool& allow) override {
    protocol_urls.push_back(url);
    allow = false;
  }
  void OnRenderProcessTerminated(std::shared_ptr<engine::Browser>, engine::TerminationStatus status) override {
    terminations.push_back(status);
  }
  // Each pop-up URL is recorded. Returning true is what leaves the engine with a single browser in
  // the protocol test.
  bool OnBeforePopup(std::shared_ptr<engine::Browser>, std::shared_ptr<engine::Frame>, const std::string& url,
                     const std::string&) override {
    popup_urls.push_back(url);
    return true;
  }
  void OnAfterCreated(std::shared_ptr<engine::Browser>) override { ++created; }
  // The answer is under the test's control. The last close case shows that destroying the host
  // closes the browser even when this returns true.
  bool DoClose(std::shared_ptr<engine::Browser>) override {
    ++do_close;
    close_events.push_back("DoClose");
    return keep_on_close;
  }
  void OnBeforeClose(std::shared_ptr<engine::Browser>) override {
    ++before_close;
    close_events.push_back("OnBeforeClose");
  }

  // Filled by the engine callbacks and read by the tests between pumps.
  std::map<std::string, std::string> results;
  engine::ListValue ping_args;
  std::string data_request_frame_url;
  std::vector<std::string> data_request_methods;
  std::vector<std::string> protocol_urls;
  std::vector<std::string> popup_urls;
  std::vector<engine::TerminationStatus> terminations;
  int created = 0, do_close = 0, before_close = 0;
  bool keep_on_close = false;
  std::vector<std::string> close_events;
  // Opened by name for each client. The waitBool branch writes to the slot and signals the event.
  std::unique_ptr<NamedEvent> event = NamedEvent::Open("test_sync_event");
  std::unique_ptr<SharedAnswerSlot> slot = SharedAnswerSlot::Open("test_answer_slot");
};

class GtkEngineTest : public vt::test::GtkDesktopFixture {
 protected:
  void SetUp() override {
    GtkDesktopFixture::SetUp();
    if (IsSkipped()) return;
    engine_ = std::make_unique<gtk::GtkEngine>(backend_.get(), VT_TEST_WEBEXT_DIR);
    engine::EngineSettings settings;
    // The user agent set here is what the first test reads back from navigator.userAgent.
    settings.cache_path = vt::test::makeTempDir("cache").string();
    settings.user_agent = "VeltrionTest/1.0";
    ASSERT_TRUE(engine_->Initialize(engine::CommandLine(), settings, std::make_shared<TestApp>()));
    pages_ = std::make_shared<Pages>();
    ASSERT_TRUE(engine_->RegisterSchemeHandlerFactory("kvfs", "webkvfs", pages_));
    client_ = std::make_shared<TestClient>();
  }

  // The engine is shut down and freed while the backend it was built on still exists. The base
  // TearDown frees that backend. engine_ is null when SetUp skipped.
  void TearDown() override {
    if (engine_) engine_->Shutdown();
    engine_.reset();
    GtkDesktopFixture::TearDown();
  }

  // Opens a visible window showing kvfs://webkvfs<path>.
  std::shared_ptr<engine::Browser> Open(const std::string& path, const std::string& body) {
    // The body is stored with kReport in front of it. Each call makes a new 400 by 300 host window
    // and overwrites window_. The browser is created as a child of that window and covers all of
    // it.
    pages_->Add(path, std::string(kReport) + body);
    window_ = CreateWindowEx(0, "BrowserHost", "page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, {});
    engine::WindowInfo info;
    info.parent_window = window_;
    info.rect = RECT{0, 0, 400, 300};
    return engine_->CreateBrowser(info, client_, "kvfs://webkvfs" + path, {});
  }

  // Runs the pump until the key appears, giving up after PumpUntil's default of 15 seconds.
  bool WaitForResult(const std::string& key) {
    return PumpUntil([&] { return client_->results.count(key) > 0; });
  }

  std::unique_ptr<gtk::GtkEngine> engine_;
  std::shared_ptr<Pages> pages_;
  std::shared_ptr<TestClient> client_;
  HWND window_ = nullptr;
};

TEST_F(GtkEngineTest, PageFromCustomSchemeExchangesMessagesWithTheBrowser) {
  auto browser = Open("/index.html",
                      "<script>"
                      "testBridge.onMessage('pong', function(args) { report('pong', args.join(',')); });"
                      "report('login', testBridge.loginData());"
                      "report('agent', navigator.userAgent);"
                      "testBridge.send('ping', ['hello', 42]);"
                      "</script>");
  ASSERT_NE(browser, nullptr);
  // The count is checked without pumping, so OnAfterCreated must already have run by the time
  // CreateBrowser returns.
  EXPECT_EQ(client_->created, 1);
  ASSERT_TRUE(WaitForResult("pong"));
  EXPECT_EQ(client_->results["pong"], "hello-back,7");
  EXPECT_EQ(client_->results["login"], "user-42");  // handed to the web process at start
  EXPECT_EQ(client_->results["agent"], "VeltrionTest/1.0");
  EXPECT_EQ(client_->ping_args.GetType(0), engine::ValueType::String);
  EXPECT_EQ(client_->ping_args.GetString(0), "hello");
  EXPECT_EQ(client_->ping_args.GetType(1), engine::ValueType::Int);
  EXPECT_EQ(client_->ping_args.GetInt(1), 42);
  // The page was served off the user-interface thread.
  ASSERT_FALSE(pages_->serving_threads().empty());
  EXPECT_NE(pages_->serving_threads().front(), std::this_thread::get_id());
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/index.html");
  EXPECT_NE(browser->GetHost()->GetWindowHandle(), window_);  // closing the browser never moves its parent

  // The close is forced. Its callbacks arrive only through pumping, and afterwards no browser is
  // left.
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client_->before_close == 1; }));
  EXPECT_EQ(client_->do_close, 1);
  EXPECT_TRUE(engine_->GetBrowsers().empty());
}

TEST_F(GtkEngineTest, SynchronousDataRequestGetsTheBrowserAnswer) {
  Open("/sync.html",
       "<script>"
       "var request = new XMLHttpRequest();"
       "request.open('GET', 'http://syncdata/GetUserName?id=5', false);"
       "request.send();"
       "report('sync', request.status + ' ' + request.responseText);"
       "</script>");
  ASSERT_TRUE(WaitForResult("sync"));
  // The page reports the status and the body joined by a space.
  EXPECT_EQ(client_->results["sync"], "200 answer:http://syncdata/GetUserName?id=5");
  // Named by the asking frame's origin, as the engine put it in the request.
  EXPECT_EQ(client_->data_request_frame_url, "kvfs://webkvfs");

  // A JSON body type makes the engine ask first; the preflight is answered
  // without the service, which sees the request itself once.
  client_->data_request_methods.clear();
  Open("/json.html",
       "<script>"
       "var request = new XMLHttpRequest();"
       "request.open('POST', 'http://syncdata/SetThing', false);"
       "request.setRequestHeader('Content-Type', 'application/json');"
       "try { request.send('{}'); report('json', request.status + ' ' + request.responseText); }"
       "catch (e) { report('json', 'threw ' + e.name); }"
       "</script>");
  ASSERT_TRUE(WaitForResult("json"));
  EXPECT_EQ(client_->results["json"], "200 answer:http://syncdata/SetThing");
  // The list was cleared before this page loaded, so exactly one POST means the handler never saw
  // the preflight.
  EXPECT_EQ(client_->data_request_methods, std::vector<std::string>{"POST"});
}

TEST_F(GtkEngineTest, WaitingCallBlocksUntilTheSharedSlotAnswers) {
  Open("/wait.html",
       "<script>"
       "var started = Date.now();"
       "var yes = testBridge.waitBool('yes');"
       "var no = testBridge.waitBool('no');"
       "report('wait', yes + ' ' + no + ' ' + (Date.now() - started));"
       "</script>");
  ASSERT_TRUE(WaitForResult("wait"));
  const std::string result = client_->results["wait"];
  // The first 11 characters are "true false ". The rest is the number of milliseconds both waiting
  // calls took.
  EXPECT_EQ(result.substr(0, 11), "true false ") << result;
  EXPECT_LT(std::stoi(result.substr(11)), 4000) << "an answer waited for the time-out";
}

TEST_F(GtkEngineTest, UnservedSchemeNavigationsGoToProtocolExecution) {
  auto browser = Open("/bridge.html",
                      "<body><script>"
                      "var frame = document.createElement('iframe');"
                      "frame.src = 'korvane:openWindow:7:%7B%22a%22%3A1%7D';"
                      "document.body.appendChild(frame);"
                      "window.open('https://example.invalid/page', '_blank');"
                      "setTimeout(function() { report('done', location.href); }, 300);"
                      "</script></body>");
  // The page reports "done" 300 ms after starting the iframe and the pop-up, which gives both time
  // to reach the client.
  ASSERT_TRUE(WaitForResult("done"));
  ASSERT_TRUE(PumpUntil([&] { return !client_->protocol_urls.empty(); }));
  EXPECT_EQ(client_->protocol_urls.front(), "korvane:openWindow:7:%7B%22a%22%3A1%7D");
  EXPECT_EQ(client_->results["done"], "kvfs://webkvfs/bridge.html");  // the page stayed
  // The pop-up went to the policy, which cancelled it: no second browser.
  ASSERT_EQ(client_->popup_urls.size(), 1u);
  EXPECT_EQ(client_->popup_urls.front(), "https://example.invalid/page");
  EXPECT_EQ(engine_->GetBrowsers().size(), 1u);
}

TEST_F(GtkEngineTest, BrowserRunsScriptInANamedFrame) {
  pages_->Add("/child.html", std::string(kReport) + "<script>report('child', window.name);</script>");
  auto browser = Open("/frames.html", "<iframe name=\"side\" src=\"kvfs://webkvfs/child.html\"></iframe>");
  ASSERT_TRUE(WaitForResult("child"));
  ASSERT_TRUE(PumpUntil([&] { return browser->GetFrame("side") != nullptr; }));
  EXPECT_EQ(browser->GetFrame("missing"), nullptr);
  // In the javascript: URL, %2B decodes to "+", so the frame runs 1+1 and reports "side 2".
  browser->GetFrame("side")->LoadURL("javascript:report('ran-in', window.name + ' ' + (1%2B1))");
  ASSERT_TRUE(WaitForResult("ran-in"));
  EXPECT_EQ(client_->results["ran-in"], "side 2");
  // The page has no title, so document.title is empty and the report is just "x".
  browser->GetMainFrame()->ExecuteJavaScript("report('main', document.title + 'x')", "", 1);
  ASSERT_TRUE(WaitForResult("main"));
  EXPECT_EQ(client_->results["main"], "x");
}

TEST_F(GtkEngineTest, WebProcessCrashReachesTheClient) {
  Open("/crash.html",
       "<script>testBridge.onMessage('crash', function() { testBridge.crash(); });"
       "report('ready', 1);</script>");
  ASSERT_TRUE(WaitForResult("ready"));
  auto browser = engine_->GetBrowsers().front();
  // The page's "crash" handler calls testBridge.crash(). The client should then hear of a process
  // crash.
  browser->SendProcessMessage(engine::ProcessId::Renderer, ProcessMessage("crash"));
  ASSERT_TRUE(PumpUntil([&] { return !client_->terminations.empty(); }));
  EXPECT_EQ(client_->terminations.front(), engine::TerminationStatus::ProcessCrashed);
}

// The client hears of a close from the loop, never from inside the call
// that started it: DoClose first, OnBeforeClose last. A browser whose host
// window is destroyed closes whatever DoClose answers.
TEST_F(GtkEngineTest, BrowserClosesFromTheLoopWhenAskedOrWhenItsHostWindowIsDestroyed) {
  // Each case picks a way of starting the close and what DoClose answers. Every case must end in
  // the same order of events.
  struct Case {
    const char* name;
    bool close_first;    // CloseBrowser(false) first, as the browser windows do
    bool destroy_host;   // then DestroyWindow of the host, at once
    bool keep_on_close;  // what DoClose answers
  };
  const Case cases[] = {
      {"close alone", true, false, false},
      {"close then destroy", true, true, false},
      {"destroy alone, DoClose would keep it", false, true, true},
  };
  // The cases share one engine and one client, so each case resets the close log and the DoClose
  // answer before it opens its page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_->close_events.clear();
    client_->keep_on_close = c.keep_on_close;
    auto browser = Open("/host.html", "<script>report('ready', 1);</script>");
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(WaitForResult("ready"));
    // Cleared so that the next case's WaitForResult("ready") waits for its own page.
    client_->results.clear();

    if (c.close_first) browser->GetHost()->CloseBrowser(false);
    // Both markers are logged before any pumping. DoClose and OnBeforeClose only show up after
    // them if they come from the loop and not from inside CloseBrowser or DestroyWindow.
    client_->close_events.push_back("CloseBrowser returned");
    if (c.destroy_host) DestroyWindow(window_);
    client_->close_events.push_back("DestroyWindow returned");
    ASSERT_TRUE(PumpUntil([&] { return client_->close_events.back() == "OnBeforeClose"; }))
        << ::testing::PrintToString(client_->close_events);
    EXPECT_EQ(client_->close_events, (std::vector<std::string>{"CloseBrowser returned", "DestroyWindow returned",
                                                               "DoClose", "OnBeforeClose"}));
    EXPECT_TRUE(engine_->GetBrowsers().empty());
    // Once closed, the old frame reports itself invalid and messages to the renderer are refused.
    EXPECT_FALSE(browser->GetMainFrame()->IsValid());
    EXPECT_FALSE(browser->SendProcessMessage(engine::ProcessId::Renderer, ProcessMessage("late")));
    // In the case that only closes, the host window still exists. Destroying it here means the
    // next case starts from a fresh window made by Open.
    if (!c.destroy_host) DestroyWindow(window_);
  }
}

}  // namespace
