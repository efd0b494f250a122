// COMMAND messages through the dispatcher (the text taken from the message,
// the sender's window looked up, the JSON parsed, the codes routed and run:
// a flash of the sender's window and a no-op) against a bare parse of the
// same text with one reused reader of the same settings. Figure
// command_dispatch_ratio: our time per message over the bare parse's.
// Figure command_dispatch_commented_ratio: the same for the text with a
// comment in front, which the quick reader leaves to the general parser.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bridge/browser/CommandDispatcher.h"
#include "browser/CCefWndMgr.h"
#include "platform/engine/App.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/engine/SimEngine.h"
#include "support/BestTimeReporter.h"

namespace fs = std::filesystem;
using namespace platform::engine;

namespace {

const std::string kText = R"([{"code":109,"param":{"id":""}},{"code":202,"param":{"reason":"bench"}}])";
const std::string kCommentedText = "/* flash */ " + kText;

// A sim desktop and engine with the sender's window and its browser.
struct Setup {
  platform::sim::SimDesktop sim;
  platform::sim::SimEngine engine{[] { return std::make_shared<App>(); }};
  std::shared_ptr<Browser> browser;
  Setup() {
    engine.Initialize(CommandLine(), EngineSettings(), std::make_shared<App>());
    CCefWndMgr& registry = CCefWndMgr::Instance();
    registry.ResetForTesting();
    Json::Value description(Json::objectValue);
    description["id"] = "main";
    description["url"] = "about:blank";
    description["width"] = 800;
    description["height"] = 600;
    registry.create_cef_wnd(nullptr, description);
    engine.RunUntilIdle();
    browser = registry.BrowserOf("main");
  }
  ~Setup() {
    CCefWndMgr::Instance().CloseAll();
    sim.runUntilIdle();
    engine.RunUntilIdle();
    CCefWndMgr::Instance().DestroyManagerWindow();
    browser.reset();
    engine.Shutdown();
  }
};

Setup* g_setup = nullptr;

void DispatchLoop(benchmark::State& state, const std::string& text) {
  CommandDispatcher& dispatcher = CommandDispatcher::Instance();
  ListValue arguments;
  arguments.SetString(0, text);
  const ProcessMessage message("COMMAND", arguments);
  std::shared_ptr<Browser> browser = g_setup->browser;
  for (auto _ : state) {
    bool handled = dispatcher.OnCommandMessage(browser, ProcessId::Renderer, message);
    benchmark::DoNotOptimize(handled);
  }
  if (!dispatcher.OnCommandMessage(browser, ProcessId::Renderer, message)) state.SkipWithError("not handled");
}

// The baseline: the JSON library's own parser alone, set up as the full
// reader's is (comments allowed and not kept, the same nesting limit).
std::unique_ptr<Json::CharReader> BareParser() {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["stackLimit"] = CommandTextReader::kMaxNesting;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

void BareParseLoop(benchmark::State& state, const std::string& text) {
  const std::unique_ptr<Json::CharReader> reader = BareParser();
  for (auto _ : state) {
    Json::Value root;
    bool ok = reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(root);
  }
}

void BM_CommandDispatch_Ours(benchmark::State& state) { DispatchLoop(state, kText); }
void BM_CommandDispatch_BareParse(benchmark::State& state) { BareParseLoop(state, kText); }
void BM_CommandDispatch_OursCommented(benchmark::State& state) { DispatchLoop(state, kCommentedText); }
void BM_CommandDispatch_BareParseCommented(benchmark::State& state) { BareParseLoop(state, kCommentedText); }

BENCHMARK(BM_CommandDispatch_Ours)->Repetitions(10)->MinTime(0.3);
BENCHMARK(BM_CommandDispatch_BareParse)->Repetitions(10)->MinTime(0.3);
BENCHMARK(BM_CommandDispatch_OursCommented)->Repetitions(10)->MinTime(0.3);
BENCHMARK(BM_CommandDispatch_BareParseCommented)->Repetitions(10)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = fs::temp_directory_path() / ("veltrion-bench-command-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Anything logged goes to a scratch program folder.
  ::setenv("VELTRION_PROGRAM_DIR", folder.c_str(), 1);

  if (!vt::bench::InitializeInterleaved(argc, argv)) return 1;
  vt::bench::BestTimeReporter reporter;
  {
    Setup setup;
    if (!setup.browser) {
      std::fprintf(stderr, "no browser for the sender's window\n");
      return 1;
    }
    g_setup = &setup;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_setup = nullptr;
  }
  benchmark::Shutdown();
  fs::remove_all(folder);

  // ThroughputRatio(a, b) is b's time over a's: here ours over the parse.
  const double ratio = reporter.ThroughputRatio("BM_CommandDispatch_BareParse", "BM_CommandDispatch_Ours");
  if (ratio >= 0) std::printf("command_dispatch_ratio: %.2f\n", ratio);  // none in a filtered run
  const double commented =
      reporter.ThroughputRatio("BM_CommandDispatch_BareParseCommented", "BM_CommandDispatch_OursCommented");
  if (commented >= 0) std::printf("command_dispatch_commented_ratio: %.2f\n", commented);
  return 0;
}
