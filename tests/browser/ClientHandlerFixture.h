/*
 * Builds on BrowserWindowFixture. SetUp writes the test pages into the program folder's "ui"
 * folder, installs the recording services, box host and URL opener, and creates the modal manager
 * window. It then wires the page bridge and its start-window lookup, makes every registered window
 * use a ClientHandler, and only then starts the SimEngine and registers the kvfs handlers.
 * TearDown closes all windows first, drains and shuts down the engine, requires that no browser is
 * left alive, and then removes the installs in reverse order.
 */
#pragma once
// Browser windows made by the real registry on a sim desktop, each with a
// ClientHandler as its client, over a sim engine whose render processes run
// the page bridge and whose pages come from the "ui" folder through the
// kvfs scheme handlers. Everything a handler hands to the rest of the
// program is recorded: addresses opened in the default web browser,
// clipboard and upload calls, message boxes, quit requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BrowserWindowFixture.h"
#include "bridge/TrustedOrigins.h"
#include "bridge/browser/BrowserPageBridge.h"
#include "bridge/browser/JsBridge.h"
#include "bridge/browser/StartWindow.h"
#include "bridge/render/BridgeRenderHandler.h"
#include "browser/CModalWndManager.h"
#include "browser/ClientHandler.h"
#include "browser/ClientHandlerServices.h"
#include "browser/ModalBoxHost.h"
#include "platform/os/Paths.h"
#include "platform/sim/SimUrlOpener.h"
#include "platform/sim/engine/SimEngine.h"
#include "support/TestEnvironment.h"
#include "webfs/KvfsScheme.h"

namespace vt::test {

class RecordingHandlerServices : public ClientHandlerServices {
 public:
  // Records the owner and text of each copy and reports success.
  bool PutSelectionText(HWND owner, const std::string& text) override {
    copies.push_back({owner, text});
    return true;
  }
  // Each conversion request is recorded and answered with a new, empty bitmap.
  std::shared_ptr<ClipboardBitmap> ConvertClipboardBitmapForPaste(HWND owner) override {
    conversion_owners.push_back(owner);
    return std::make_shared<ClipboardBitmap>();
  }
  void SetDroppedUploadFiles(const std::vector<std::string>& files) override { dropped.push_back(files); }
  // Only a flag is set; lifecycle tests read it after the crash notice is confirmed with OK.
  void SetRestartFlag() override { restart_flag = true; }

  struct Copy {
    HWND owner;
    std::string text;
  };
  std::vector<Copy> copies;
  std::vector<HWND> conversion_owners;
  std::vector<std::vector<std::string>> dropped;
  bool restart_flag = false;
};

class RecordingBoxHost : public ModalBoxHost {
 public:
  // Requests are moved into the record so that tests can later call their on_done.
  bool ShowMessageBox(HWND owner, MessageBoxRequest request) override {
    owners.push_back(owner);
    boxes.push_back(std::move(request));
    return true;
  }
  bool ShowPromptBox(HWND owner, PromptBoxRequest request) override {
    owners.push_back(owner);
    prompts.push_back(std::move(request));
    return true;
  }
  std::vector<HWND> owners;
  std::vector<MessageBoxRequest> boxes;
  std::vector<PromptBoxRequest> prompts;
};

class BridgeRenderApp : public platform::engine::App {
 public:
  // Each simulated render process uses the page bridge's render handler.
  platform::engine::RenderProcessHandler* GetRenderProcessHandler() override { return &handler; }
  bridge::BridgeRenderHandler handler;
};

class ClientBrowserApp : public platform::engine::App {
 public:
  // korvane and kvfs are registered as custom schemes before the engine starts, and their option
  // values are passed as given.
  void OnRegisterCustomSchemes(platform::engine::SchemeRegistrar& registrar) override {
    registrar.AddCustomScheme("korvane", {});
    registrar.AddCustomScheme("kvfs", {true, true, false});
  }
};

class ClientHandlerFixture : public BrowserWindowFixture {
 protected:
  static constexpr int kDebugPort = 8088;

  void SetUp() override {
    BrowserWindowFixture::SetUp();
    // The loose "ui" folder of the program folder serves the pages.
    const std::filesystem::path ui = platform::ProgramFolder() / "ui";
    // start.html registers a callback for msg_js_bridge that pushes the first argument of each
    // call onto bridged.
    writeFile(ui / "start.html",
              "<script>var bridged = [];"
              "appMsg.setMessageCallback('msg_js_bridge', function(a) { bridged.push(a[0]); });</script>");
    writeFile(ui / "page.html", "<script>var page = 1;</script>");
    writeFile(ui / "syncdata.html", "<script>var syncdata = 1;</script>");

    platform::UrlOpener::Install(&opener);
    ClientHandlerServices::Install(&handler_services);
    ModalBoxHost::Install(&box_host);
    // Handlers raise boxes, such as the crash notice, through this manager, so it must exist
    // before any window opens.
    ASSERT_TRUE(CModalWndManager::Instance().Create());
    bridge::TrustedOrigins::Reload();
    bridge::JsBridge::Instance().Reset();
    PageBridge::SetFactory(bridge::BrowserPageBridge::Factory());
    // The start window's browser is looked up by its id in the registry each time it is needed.
    bridge::SetStartBrowserLocator([] { return CCefWndMgr::Instance().BrowserOf(bridge::kStartWindowId); });
    registry().SetClientFactory([] { return std::make_shared<ClientHandler>(); });
    // The crash notice is shown once per process, so it is reset before each test.
    ClientHandler::ResetCrashNoticeForTesting();

    // Each render process gets a new BridgeRenderApp.
    engine = std::make_unique<platform::sim::SimEngine>([] { return std::make_shared<BridgeRenderApp>(); });
    platform::engine::EngineSettings settings;
    settings.remote_debugging_port = kDebugPort;
    ASSERT_TRUE(engine->Initialize(platform::engine::CommandLine(), settings, std::make_shared<ClientBrowserApp>()));
    // Registration must return a non-null result for SetUp to succeed.
    ASSERT_NE(RegisterKvfsScheme([this](const std::string& scheme, const std::string& domain,
                                        std::shared_ptr<platform::engine::SchemeHandlerFactory> factory) {
                return engine->RegisterSchemeHandlerFactory(scheme, domain, std::move(factory));
              }),
              nullptr);
  }

  void TearDown() override {
    // The engine is drained and shut down only after every window is closed, and the live browser
    // count is checked after that.
    BrowserWindowFixture::TearDown();  // closes every window and its browser
    engine->RunUntilIdle();
    engine->Shutdown();
    EXPECT_EQ(ClientHandler::LiveBrowserCount(), 0);
    bridge::SetStartBrowserLocator(nullptr);
    bridge::JsBridge::Instance().Reset();
    PageBridge::SetFactory(nullptr);
    CModalWndManager::Instance().Destroy();
    ModalBoxHost::Install(nullptr);
    ClientHandlerServices::Install(nullptr);
    platform::UrlOpener::Install(nullptr);
  }

  // Opens a registered window showing `page` of the archive; answers its
  // handle.
  HWND OpenWindow(const std::string& id, const std::string& page, HWND owner = nullptr, const std::string& extra = "") {
    HWND hwnd =
        Create(R"({"id":")" + id + R"(","url":"kvfs://webkvfs/)" + page + R"(","width":400,"height":300)" + extra + "}",
               owner);
    Settle();
    return hwnd;
  }
  std::shared_ptr<ClientHandler> HandlerOf(const std::string& id) {
    CCefWindow* window = registry().Find(id);
    return window ? std::dynamic_pointer_cast<ClientHandler>(window->client()) : nullptr;
  }
  std::shared_ptr<platform::engine::Browser> BrowserOf(const std::string& id) { return registry().BrowserOf(id); }
  void CloseWindow(HWND hwnd) {
    // kProgramClose marks the close as the program's own; the registry tests show that such a
    // close does not lead to a quit request.
    platform::PostMessage(hwnd, WM_CLOSE, CCefWindow::kProgramClose, 0);
    sim.runUntilIdle();
  }
  void Settle() {
    sim.runUntilIdle();
    // Desktop, engine, then desktop again, so that messages each side posts for the other are
    // handled before the test looks.
    ASSERT_TRUE(engine->RunUntilIdle());
    sim.runUntilIdle();
  }
  std::string Eval(const std::shared_ptr<platform::engine::Browser>& browser, const std::string& code) {
    auto outcome = engine->EvaluateInFrame(browser->GetMainFrame(), code);
    // A failure comes back as text prefixed with "error: ", so a mismatch shows the engine's
    // message.
    return outcome.ok ? outcome.text : "error: " + outcome.error.message;
  }

  platform::sim::SimUrlOpener opener;
  RecordingHandlerServices handler_services;
  RecordingBoxHost box_host;
  std::unique_ptr<platform::sim::SimEngine> engine;
};

}  // namespace vt::test
