/*
 * These tests cover the sim engine without a desktop. Pages are served through a registered scheme
 * handler factory, and the suite checks script extensions with natives, process messages, named
 * frames, history, protocol execution, XMLHttpRequest, per-site render processes and crashes. The
 * engine calls the fixture's lambda once per render process, and each new TestRenderApp is
 * recorded in render_apps. TestBrowserApp registers custom schemes and adds a launch switch that
 * each render app reads back. TestClient counts live browsers to quit the loop, records loads and
 * protocol URLs, and echoes every process message back to the renderer, which stores it in the
 * page global received.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "MemoryScheme.h"
#include "platform/engine/Url.h"
#include "platform/sim/engine/SimEngine.h"

using namespace platform::engine;
using platform::jsc::JsValue;
using platform::jsc::NativeCall;
using platform::sim::SimEngine;
using platform::sim::SimRenderProcess;
using vt::test::MemoryFactory;

namespace {

// The checks run in order: array before string, and Int32 before Number, so integral numbers
// become Int and the rest become Double. Any other kind, such as an object or null, stays Null
// from SetSize. For example, [1, 2.5, {}] gives Int 1, Double 2.5 and Null.
ListValue ToList(const JsValue& array) {
  ListValue list;
  list.SetSize(array.Length());
  for (std::uint32_t i = 0; i < array.Length(); ++i) {
    JsValue v = array.At(i);
    if (v.IsArray())
      list.SetList(i, ToList(v));
    else if (v.IsString())
      list.SetString(i, v.ToString());
    else if (v.IsBool())
      list.SetBool(i, v.ToBool());
    else if (v.IsInt32())
      list.SetInt(i, v.ToInt32());
    else if (v.IsNumber())
      list.SetDouble(i, v.ToDouble());
  }
  return list;
}

// The render side of a test application: an extension with natives, and
// the last browser message written into the page as a global.
class TestRenderApp : public App, public RenderProcessHandler, public ExtensionHandler {
 public:
  RenderProcessHandler* GetRenderProcessHandler() override { return this; }
  // The process type and the logindata switch are recorded. TestBrowserApp adds that switch before
  // each child process launch.
  void OnBeforeCommandLineProcessing(const std::string& type, CommandLine& line) override {
    process_type = type;
    login_data = line.GetSwitchValue("logindata");
  }
  void OnWebKitInitialized(RenderProcess& p) override {
    // The process is stored before the extension is registered, because the pid and send natives
    // read it. Each `native function` declaration in the extension source makes Execute receive
    // that name.
    process = &p;
    // Registered with a shared_ptr that does not own: the App outlives it.
    p.RegisterExtension("v8/test",
                        "var bridge;if (!bridge) bridge = {};(function() {"
                        "  bridge.send = function(n, a) { native function send(); return send(n, a); };"
                        "  bridge.add = function(a, b) { native function add(); return add(a, b); };"
                        "  bridge.pid = function() { native function pid(); return pid(); };"
                        "})();",
                        std::shared_ptr<ExtensionHandler>(std::shared_ptr<void>(), this));
  }
  // Execute dispatches by native name. An unknown name, and send after it has sent, return an
  // empty value.
  JsValue Execute(const std::string& name, NativeCall& call) override {
    if (name == "add") {
      // Both arguments must be numbers. bridge.add('x') has an undefined second argument and
      // throws, and so does bridge.add().
      if (!call.arg(0).IsNumber() || !call.arg(1).IsNumber()) {
        call.Throw("Invalid method arguments");
        return {};
      }
      // The arguments are added as doubles, so 1.5 + 2 gives 3.5 and 40 + 2 gives 42.
      return call.context().Number(call.arg(0).ToDouble() + call.arg(1).ToDouble());
    }
    if (name == "pid") return call.context().Number(process->GetProcessId());
    if (name == "send") {
      // The browser is found through the calling script context. Without one, nothing is sent.
      auto browser = process->GetBrowserForContext(call.context());
      if (!browser) return {};
      // A second argument that is not an array sends an empty list.
      ProcessMessage message(call.arg(0).ToString(), call.arg(1).IsArray() ? ToList(call.arg(1)) : ListValue());
      browser->SendProcessMessage(ProcessId::Browser, message);
    }
    return {};
  }
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId, const ProcessMessage& m) override {
    auto context = browser->GetMainFrame()->GetScriptContext();
    // The name and the debug form of the arguments are written into the page global received,
    // where the round trip test reads them back.
    context.Global().Set("received", context.String(m.GetName() + " " + m.GetArgumentList().ToDebugString()));
    return true;
  }
  void OnContextReleased(std::shared_ptr<Browser>, std::shared_ptr<Frame> frame, platform::jsc::JsContext) override {
    // The URL of each frame whose context is released is recorded, in release order.
    released.push_back(frame->GetURL());
  }

  RenderProcess* process = nullptr;
  std::string process_type, login_data;
  std::vector<std::string> released;
};

class TestBrowserApp : public App, public BrowserProcessHandler {
 public:
  BrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
  void OnRegisterCustomSchemes(SchemeRegistrar& r) override {
    r.AddCustomScheme("korvane", {});
    // Only kvfs gets an explicit option set. korvane has no handler factory, so navigations to it
    // reach OnProtocolExecution.
    r.AddCustomScheme("kvfs", {true, true, false});
  }
  // Every render process sees this switch in OnBeforeCommandLineProcessing.
  void OnBeforeChildProcessLaunch(CommandLine& line) override { line.AppendSwitchWithValue("logindata", "who"); }
};

class TestClient : public Client, public LifeSpanHandler, public RequestHandler, public LoadHandler {
 public:
  explicit TestClient(SimEngine& e) : engine(e) {}
  LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  RequestHandler* GetRequestHandler() override { return this; }
  LoadHandler* GetLoadHandler() override { return this; }
  void OnAfterCreated(std::shared_ptr<Browser>) override { ++live; }
  void OnBeforeClose(std::shared_ptr<Browser>) override {
    // live counts OnAfterCreated calls minus OnBeforeClose calls, so zero means the last browser
    // has closed.
    if (--live == 0) engine.QuitMessageLoop();
  }
  void OnProtocolExecution(std::shared_ptr<Browser>, const std::string& url, bool&) override {
    protocol_urls.push_back(url);
  }
  void OnLoadEnd(std::shared_ptr<Browser>, std::shared_ptr<Frame> frame, int status) override {
    loaded.push_back(frame->GetName() + "=" + frame->GetURL() + ":" + std::to_string(status));
  }
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                const ProcessMessage& message) override {
    // In these tests only render-side script sends to the browser side.
    EXPECT_EQ(source, ProcessId::Renderer);
    messages.push_back(message);
    // Anything not taken here goes back to the page's render process.
    browser->SendProcessMessage(ProcessId::Renderer, message);
    return true;
  }

  SimEngine& engine;
  int live = 0;
  std::vector<std::string> protocol_urls, loaded;
  std::vector<ProcessMessage> messages;
};

class SimEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory = std::make_shared<MemoryFactory>();
    factory->files["/a.html"] = {"text/html",
                                 "<title>A</title><script>var page = 'a'; var sum = bridge.add(40, 2);</script>"
                                 "<script src=\"lib.js\"></script>"};
    factory->files["/lib.js"] = {"application/javascript", "var lib = page + '+lib';"};
    factory->files["/b.html"] = {"text/html", "<script>var page = 'b';</script>"};
    factory->files["/framed.html"] = {
        "text/html", "<iframe name=\"side\" src=\"side.html\"></iframe><script>var page='top'</script>"};
    factory->files["/side.html"] = {"text/html", "<script>var page = 'side';</script>"};
    // The engine calls this lambda once per render process. The raw pointers stay valid only while
    // those processes, which own the apps, are alive.
    engine = std::make_unique<SimEngine>([this] {
      auto app = std::make_shared<TestRenderApp>();
      render_apps.push_back(app.get());
      return app;
    });
    ASSERT_TRUE(engine->Initialize(CommandLine(), EngineSettings(), std::make_shared<TestBrowserApp>()));
    engine->RegisterSchemeHandlerFactory("kvfs", "webkvfs", factory);
    client = std::make_shared<TestClient>(*engine);
  }
  void TearDown() override { engine->Shutdown(); }

  std::shared_ptr<Browser> Open(const std::string& url) {
    auto browser = engine->CreateBrowser(WindowInfo(), client, url, BrowserSettings());
    EXPECT_TRUE(engine->RunUntilIdle());
    return browser;
  }
  // An empty name addresses the main frame, which is the default for most calls.
  std::string Eval(const std::shared_ptr<Browser>& browser, const std::string& code, const std::string& frame = "") {
    auto outcome = engine->EvaluateInFrame(browser->GetFrame(frame), code);
    return outcome.ok ? outcome.text : "error: " + outcome.error.Text();
  }

  std::shared_ptr<MemoryFactory> factory;
  std::unique_ptr<SimEngine> engine;
  std::shared_ptr<TestClient> client;
  std::vector<TestRenderApp*> render_apps;  // owned by their render processes
};

TEST_F(SimEngineTest, PageComesThroughTheSchemeHandlerAndRunsItsScripts) {
  auto browser = Open("kvfs://webkvfs/a.html");
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/a.html");
  // sum is 42 from bridge.add(40, 2) at load time. lib shows that lib.js ran after the inline
  // script had set page.
  EXPECT_EQ(Eval(browser, "lib + ' ' + sum + ' ' + location.href"), "a+lib 42 kvfs://webkvfs/a.html");
  EXPECT_EQ(client->loaded, std::vector<std::string>{"=kvfs://webkvfs/a.html:200"});
  EXPECT_FALSE(browser->IsLoading());
}

TEST_F(SimEngineTest, ExtensionNativesTakeArgumentsReturnValuesAndThrow) {
  auto browser = Open("kvfs://webkvfs/b.html");
  EXPECT_EQ(Eval(browser, "bridge.add(1.5, 2)"), "3.5");
  EXPECT_EQ(Eval(browser, "try { bridge.add('x'); } catch (e) { 'caught ' + e.message }"),
            "caught Invalid method arguments");
  auto outcome = engine->EvaluateInFrame(browser->GetMainFrame(), "bridge.add()");
  EXPECT_FALSE(outcome.ok);
  // Uncaught, the native's throw fails the evaluation and carries its message.
  EXPECT_EQ(outcome.error.message, "Invalid method arguments");
}

TEST_F(SimEngineTest, ProcessMessagesTravelRenderToBrowserAndBack) {
  auto browser = Open("kvfs://webkvfs/b.html");
  // Both {} and null arrive as null. 1 stays an Int and 2.5 a Double, as ToList decides.
  Eval(browser, "bridge.send('foo', [1, 'a', true, 2.5, [3], {}, null])");
  ASSERT_TRUE(engine->RunUntilIdle());
  ASSERT_EQ(client->messages.size(), 1u);
  const ListValue& args = client->messages[0].GetArgumentList();
  EXPECT_EQ(args.ToDebugString(), "[1, \"a\", true, 2.5, [3], null, null]");
  EXPECT_EQ(args.GetType(0), ValueType::Int);
  EXPECT_EQ(args.GetType(3), ValueType::Double);
  // The echo from TestClient reached the render side and was written into received.
  EXPECT_EQ(Eval(browser, "received"), "foo [1, \"a\", true, 2.5, [3], null, null]");
}

TEST_F(SimEngineTest, NamedFramesLoadRunScriptsAndReceiveScript) {
  auto browser = Open("kvfs://webkvfs/framed.html");
  ASSERT_TRUE(browser->GetFrame("side"));
  EXPECT_EQ(browser->GetFrame("side")->GetURL(), "kvfs://webkvfs/side.html");
  EXPECT_FALSE(browser->GetFrame("side")->IsMain());
  EXPECT_EQ(Eval(browser, "page"), "top");
  EXPECT_EQ(Eval(browser, "page", "side"), "side");
  // A javascript: URL runs its code in the side frame, with %20 decoded to spaces.
  browser->GetFrame("side")->LoadURL("javascript:var reply%20=%20'ab'");
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(Eval(browser, "reply", "side"), "ab");
  // The variable exists only in the side frame's context, not in the top page's.
  EXPECT_EQ(Eval(browser, "typeof reply"), "undefined");
  EXPECT_EQ(browser->GetFrame("missing"), nullptr);
}

TEST_F(SimEngineTest, GoBackReturnsToThePreviousPageAndRunsItAgain) {
  auto browser = Open("kvfs://webkvfs/a.html");
  EXPECT_FALSE(browser->CanGoBack());
  Eval(browser, "location.href = 'b.html'");
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/b.html");
  EXPECT_TRUE(browser->CanGoBack());
  Eval(browser, "history.back()");  // the render side asks the browser side
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/a.html");
  EXPECT_EQ(Eval(browser, "page"), "a");
  EXPECT_FALSE(browser->CanGoBack());
  EXPECT_TRUE(browser->CanGoForward());
  browser->GoForward();
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(Eval(browser, "page"), "b");
}

TEST_F(SimEngineTest, UnservedSchemesReachProtocolExecutionAndMissingPagesFail) {
  auto browser = Open("kvfs://webkvfs/b.html");
  // Both navigations are queued before the pump. korvane has no handler, and nothing.html is
  // absent from the factory, so Create returns null.
  Eval(browser, "location.href = 'korvane:getUser:12:a%20b'");
  browser->GetMainFrame()->LoadURL("kvfs://webkvfs/nothing.html");
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(client->protocol_urls, std::vector<std::string>{"korvane:getUser:12:a%20b"});
  // Neither navigation replaced the page.
  EXPECT_EQ(browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/b.html");
  EXPECT_EQ(Eval(browser, "page"), "b");
}

TEST_F(SimEngineTest, ClosingTheLastBrowserEndsTheMessageLoop) {
  auto first = Open("kvfs://webkvfs/a.html");
  auto second = Open("kvfs://webkvfs/b.html");
  first->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(engine->RunUntilIdle());
  // The asked close completes during the pump, which leaves one live browser.
  EXPECT_EQ(client->live, 1);
  EXPECT_EQ(engine->GetBrowsers().size(), 1u);
  EXPECT_FALSE(first->GetMainFrame()->IsValid());
  // The close is posted so it happens inside RunMessageLoop. OnBeforeClose then drops live to zero
  // and quits that loop.
  engine->PostUiTask([&] { second->GetHost()->CloseBrowser(false); });
  engine->RunMessageLoop();  // returns because the client quits it
  EXPECT_EQ(client->live, 0);
  EXPECT_TRUE(engine->GetBrowsers().empty());
  // Both pages live in one render process (same site); both contexts were
  // released there.
  ASSERT_EQ(render_apps.size(), 1u);
  // The engine is pumped once more before the render side's released list is read.
  ASSERT_TRUE(engine->RunUntilIdle());
  EXPECT_EQ(render_apps[0]->released, (std::vector<std::string>{"kvfs://webkvfs/a.html", "kvfs://webkvfs/b.html"}));
}

TEST_F(SimEngineTest, AsynchronousRequestsAnswerAfterSendReturns) {
  auto browser = Open("kvfs://webkvfs/b.html");
  const std::string request =
      "var seen = [];"
      "function fetchPage(url, abort) {"
      "  var x = new XMLHttpRequest();"
      "  x.onreadystatechange = function() { seen.push('state ' + x.readyState); };"
      "  x.onerror = function() { seen.push('error ' + x.status); };"
      "  x.onabort = function() { seen.push('abort'); };"
      "  x.addEventListener('load', function(e) {"
      "    seen.push('load ' + x.status + ' ' + (x.responseText.indexOf('other') > 0) + ' ' + (e.target === x)); });"
      "  x.open('GET', url); x.send(); seen.push('sent ' + x.readyState);"
      "  if (abort) x.abort();"
      "}";
  struct Case {
    const char* call;
    const char* seen_at_once;
    const char* seen;
  };
  const Case cases[] = {
      {"fetchPage('kvfs://elsewhere/b.html')", "sent 1", "sent 1,state 4,load 200 true true"},
      {"fetchPage('missing.html')", "sent 1", "sent 1,state 4,error 0"},
      // Aborted before its answer: the answer never comes.
      {"fetchPage('kvfs://elsewhere/b.html', true)", "sent 1,state 4,abort", "sent 1,state 4,abort"},
  };
  auto other = std::make_shared<MemoryFactory>();
  other->files["/b.html"] = {"text/html", "<script>var page = 'other';</script>"};
  engine->RegisterSchemeHandlerFactory("kvfs", "elsewhere", other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The script is evaluated again for each case, which resets seen to an empty list.
    Eval(browser, request);
    // The call and the read of seen run in one evaluation, before any pump.
    EXPECT_EQ(Eval(browser, std::string(c.call) + "; seen.join()"), c.seen_at_once);
    ASSERT_TRUE(engine->RunUntilIdle());
    EXPECT_EQ(Eval(browser, "seen.join()"), c.seen);
  }
  // A synchronous request is still answered inside send(), and throws when
  // it fails.
  EXPECT_EQ(Eval(browser,
                 "var x = new XMLHttpRequest(); x.open('GET', 'b.html', false); x.send();"
                 "x.readyState + ' ' + x.status + ' ' + (x.responseText.indexOf('var page') > 0)"),
            "4 200 true");
  // This reuses x from the previous evaluation. The failed synchronous send throws inside send(),
  // so 'no' is never reached.
  EXPECT_EQ(Eval(browser, "try { x.open('GET', 'missing.html', false); x.send(); 'no' } catch (e) { e.message }"),
            "NetworkError: request to missing.html failed");
}

TEST_F(SimEngineTest, EachSiteGetsItsOwnRenderProcessAndApp) {
  auto other = std::make_shared<MemoryFactory>();
  other->files["/b.html"] = {"text/html", "<script>var page = 'other';</script>"};
  engine->RegisterSchemeHandlerFactory("kvfs", "elsewhere", other);
  auto first = Open("kvfs://webkvfs/b.html");
  auto second = Open("kvfs://elsewhere/b.html");
  ASSERT_EQ(render_apps.size(), 2u);
  // The two pages are on different hosts, so they run in different render processes with different
  // ids.
  EXPECT_NE(engine->RenderProcessIdOf(*first), engine->RenderProcessIdOf(*second));
  EXPECT_NE(Eval(first, "bridge.pid()"), Eval(second, "bridge.pid()"));
  EXPECT_EQ(Eval(first, "page"), "b");
  EXPECT_EQ(Eval(second, "page"), "other");
  for (TestRenderApp* app : render_apps) {
    EXPECT_EQ(app->process_type, "renderer");
    EXPECT_EQ(app->login_data, "who");  // handed over by the launch switches
  }
}

TEST_F(SimEngineTest, CrashedRenderProcessIsReportedAndReplacedOnReload) {
  struct CrashClient : TestClient {
    using TestClient::TestClient;
    // The override records each status the engine reports for the browser's render process.
    void OnRenderProcessTerminated(std::shared_ptr<Browser>, TerminationStatus status) override {
      statuses.push_back(status);
    }
    std::vector<TerminationStatus> statuses;
  };
  auto crash_client = std::make_shared<CrashClient>(*engine);
  // The fixture client is replaced before Open so that the browser is created with the
  // CrashClient.
  client = crash_client;
  auto browser = Open("kvfs://webkvfs/b.html");
  const int before = engine->RenderProcessIdOf(*browser);
  engine->TerminateRenderProcess(browser, TerminationStatus::ProcessCrashed);
  // The crash is reported during TerminateRenderProcess itself, before any pump.
  EXPECT_EQ(crash_client->statuses, std::vector<TerminationStatus>{TerminationStatus::ProcessCrashed});
  browser->Reload();
  ASSERT_TRUE(engine->RunUntilIdle());
  // Reload starts a new render process, and the page runs there again.
  EXPECT_NE(engine->RenderProcessIdOf(*browser), before);
  EXPECT_EQ(Eval(browser, "page"), "b");
}

}  // namespace
