#pragma once
// The browser process's start-up on the sim desktop and the sim engine,
// driven by hand: Start() runs the real start-up (the pages come from the
// "ui" folder of the test's program folder), Settle() lets the engine and
// the desktop run until nothing is pending, Advance() moves the virtual
// clock. The loop of Run() does the same until the engine is asked to quit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/CCefWndMgr.h"
#include "browser/CModalWndManager.h"
#include "app/startup/BrowserProcessStartup.h"
#include "app/startup/CPlatformMgr.h"
#include "platform/os/Paths.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/engine/SimEngine.h"
#include "support/TestEnvironment.h"

namespace startup_test {

// Counts the engine's quit requests (the last browser has closed).
class CountingSimEngine : public platform::sim::SimEngine {
 public:
  using SimEngine::SimEngine;
  void QuitMessageLoop() override {
    ++quit_requests;
    SimEngine::QuitMessageLoop();
  }
  int quit_requests = 0;
};

class TestBackend : public PlatformBackend {
 public:
  bool StartDesktop() override {
    if (fail_desktop) return false;
    sim = std::make_unique<platform::sim::SimDesktop>();
    // Singletons of earlier tests in this process belong to another desktop.
    CModalWndManager::Instance().Destroy();
    CCefWndMgr::Instance().ResetForTesting();
    CPlatformMgr::Instance().ResetForTesting();
    return true;
  }
  std::unique_ptr<platform::engine::Engine> CreateEngine(platform::engine::AppFactory factory) override {
    if (fail_engine) return nullptr;
    auto made = std::make_unique<CountingSimEngine>(std::move(factory));
    engine = made.get();
    return made;
  }
  // The loop on the virtual clock: 10 ms steps until the engine is asked to
  // quit (bounded, so a broken quit fails instead of hanging).
  void RunMessageLoop(platform::engine::Engine&) override {
    for (int i = 0; i < 2000 && engine->quit_requests == 0; ++i) {
      engine->RunUntilIdle();
      sim->runUntilIdle();
      sim->advance(10);
    }
  }
  void StopDesktop() override {
    CModalWndManager::Instance().Destroy();
    CPlatformMgr::Instance().ResetForTesting();
    engine = nullptr;
    sim.reset();
  }

  bool fail_desktop = false;
  bool fail_engine = false;
  std::unique_ptr<platform::sim::SimDesktop> sim;
  CountingSimEngine* engine = nullptr;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { WritePage("/start.html", "<script>var started = true;</script>"); }

  static void WritePage(const std::string& path, const std::string& html) {
    vt::test::writeFile(platform::ProgramFolder() / ("ui" + path), html);
  }

  // Makes the start-up (once) and runs it.
  BrowserProcessStartup::StartOutcome Start(std::vector<std::string> arguments = {}, bool english = false) {
    MakeStartup(english);
    const auto outcome = startup->Start(platform::engine::CommandLine(), arguments);
    if (outcome == BrowserProcessStartup::StartOutcome::kRunning) Settle();
    return outcome;
  }

  void MakeStartup(bool english = false) {
    startup = std::make_unique<BrowserProcessStartup>(backend, std::move(parts), nullptr, std::move(updater), english);
    startup->SetStepObserver([this](const std::string& step) { steps.push_back(step); });
  }

  void Settle() {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(backend.engine->RunUntilIdle());
      backend.sim->runUntilIdle();
    }
  }

  void Advance(std::int64_t ms) {
    backend.sim->advance(ms);
    Settle();
  }

  std::shared_ptr<platform::engine::Browser> BrowserOf(const std::string& id) {
    return CCefWndMgr::Instance().BrowserOf(id);
  }

  // Evaluates script in the main frame of window `id`; String(result).
  std::string Eval(const std::string& id, const std::string& code) {
    auto browser = BrowserOf(id);
    if (!browser) return "no browser";
    auto outcome = backend.engine->EvaluateInFrame(browser->GetMainFrame(), code);
    return outcome.ok ? outcome.text : "error: " + outcome.error.message;
  }

  HWND OpenWindow(const std::string& id, const std::string& url = "kvfs://webkvfs/page.html") {
    Json::Value description(Json::objectValue);
    description["id"] = id;
    description["url"] = url;
    description["width"] = 400;
    description["height"] = 300;
    description["visible"] = true;
    EXPECT_EQ(CCefWndMgr::Instance().create_cef_wnd(nullptr, description), 0);
    Settle();
    return CCefWndMgr::Instance().FindHandle(id);
  }

  void TearDown() override {
    // Windows a test left open close the way the quit closes them, so that
    // they free themselves before the desktop goes.
    if (backend.sim && backend.engine) {
      CCefWndMgr::Instance().CloseAll();
      Settle();
    }
    if (startup) startup->TearDown();
  }

  TestBackend backend;
  StartupParts parts;
  std::unique_ptr<UpdaterHolder> updater;
  std::unique_ptr<BrowserProcessStartup> startup;
  std::vector<std::string> steps;
};

}  // namespace startup_test
