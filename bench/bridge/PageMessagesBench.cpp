// Page-to-browser messages per second: appMsg.sendMessage in a sim page,
// through the engine's transport, into the browser-side dispatch.
// Figure: page_messages_per_s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/render/BridgeRenderHandler.h"
#include "platform/engine/Url.h"
#include "platform/sim/engine/SimEngine.h"

namespace {

using namespace platform::engine;

class PageHandler : public ResourceHandler {
 public:
  bool ProcessRequest(const Request&, std::shared_ptr<ResourceCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(Response& response, std::int64_t& length, std::string&) override {
    response.mime_type = "text/html";
    length = static_cast<std::int64_t>(body_.size());
  }
  bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, std::shared_ptr<ResourceCallback>) override {
    // Serves the rest of the 30-byte body in one read when the buffer allows, e.g. 4096 requested
    // gives 30, then 0. The zero read returns false, which ends the response. pos_ only grows by
    // what remains, so the subtraction cannot wrap.
    bytes_read = static_cast<int>(std::min<std::size_t>(bytes_to_read, body_.size() - pos_));
    std::memcpy(out, body_.data() + pos_, static_cast<std::size_t>(bytes_read));
    pos_ += static_cast<std::size_t>(bytes_read);
    return bytes_read > 0;
  }
  void Cancel() override {}

 private:
  std::string body_ = "<script>var page = 1;</script>";
  std::size_t pos_ = 0;
};

class PageFactory : public SchemeHandlerFactory {
 public:
  // A new handler for each request, so every load starts reading at pos_ 0.
  std::shared_ptr<ResourceHandler> Create(Browser*, Frame*, const std::string&, const Request&) override {
    return std::make_shared<PageHandler>();
  }
};

class RenderApp : public App {
 public:
  RenderProcessHandler* GetRenderProcessHandler() override { return &handler; }
  bridge::BridgeRenderHandler handler;
};

class CountingClient : public Client {
 public:
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                const ProcessMessage& message) override {
    // Counted before dispatch, so a message the dispatcher does not handle still counts toward the
    // iteration's target.
    ++received;
    return dispatcher.OnProcessMessageReceived(browser, source, message);
  }
  bridge::BridgeMessageDispatcher dispatcher;
  long received = 0;
};

double g_messages_per_s = 0;

void BM_PageMessages(benchmark::State& state) {
  platform::sim::SimEngine engine([] { return std::make_shared<RenderApp>(); });
  engine.Initialize(CommandLine(), EngineSettings(), std::make_shared<App>());
  engine.RegisterSchemeHandlerFactory("kvfs", "webkvfs", std::make_shared<PageFactory>());
  auto client = std::make_shared<CountingClient>();
  auto browser = engine.CreateBrowser(WindowInfo(), client, "kvfs://webkvfs/page.html", BrowserSettings());
  // Lets the page load and its script run before any timing starts.
  engine.RunUntilIdle();
  const long batch = 2000;
  long total = 0;
  double seconds = 0;
  for (auto _ : state) {
    // The target is relative to the current count, so each iteration waits for exactly its own
    // batch.
    const long target = client->received + batch;
    const auto start = std::chrono::steady_clock::now();
    engine.EvaluateInFrame(browser->GetMainFrame(),
                           "for (var i = 0; i < " + std::to_string(batch) +
                               "; ++i) appMsg.sendMessage('log', ['page message ' + i, i, 2.5]);");
    engine.RunUntil([&] { return client->received >= target; });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += batch;
  }
  state.SetItemsProcessed(total);
  // For example, 20 iterations of 2000 messages taking 0.5 s in all gives 80000 messages/s. It
  // stays 0 if nothing was timed.
  g_messages_per_s = seconds > 0 ? total / seconds : 0;
  engine.Shutdown();
}

}  // namespace

BENCHMARK(BM_PageMessages)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Prints nothing when a filter skipped the benchmark.
  if (g_messages_per_s > 0) std::printf("page_messages_per_s: %.0f messages/s\n", g_messages_per_s);
  return 0;
}
