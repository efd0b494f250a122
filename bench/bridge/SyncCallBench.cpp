// A waiting call's round trip between two real processes, against a bare
// futex ping-pong carrying the same payload, measured in the same run.
//
// Both use the same request transport (the serialised message copied into
// a shared mailbox and a futex event set), so the difference is our
// layer: the cross-process call lock, the generation, serialisation, the
// browser-side dispatch, the answer slot and the sync event.
// Figures: sync_call_p50_ratio, sync_call_p99_ratio (ours / baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/render/SyncCallClient.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/Process.h"
#include "platform/os/SharedMemoryRegion.h"
#include "support/StubBrowser.h"

namespace {

using namespace platform::engine;
using Clock = std::chrono::steady_clock;

// Measures two round trips, each against its own child process: a copy of this executable started
// with a mode and a tag. Both sides of a pair open the same mailbox region and two named events by
// that tag. In the baseline, the parent copies a serialised request into the mailbox, sets the
// request event and waits for the reply event. The child writes a fixed answer into the mailbox
// before setting the reply event. In our path, SyncCallClient::Call sends the request through
// MailboxBrowser, and the answerer child parses it and hands it to BridgeMessageDispatcher. A
// "quit" text in the mailbox ends either child. Samples go into globals in microseconds, and main
// reports the p50 and p99 ratios.
struct Mailbox {
  std::uint32_t length;
  char bytes[4096];
  platform::SlotAnswer answer;  // the baseline's reply payload
};

struct Shared {
  std::shared_ptr<platform::SharedMemoryRegion> region;
  std::unique_ptr<platform::NamedEvent> request;
  std::unique_ptr<platform::NamedEvent> reply;
  Mailbox* box() const { return static_cast<Mailbox*>(region->payload()); }
  static Shared Open(const std::string& tag) {
    Shared s;
    // Both processes pass the same name and size, so they map the same memory. The lambda does
    // nothing to the payload.
    s.region = platform::SharedMemoryRegion::Open("bench_sync_box_" + tag, sizeof(Mailbox), 0x42424f58, [](void*) {});
    s.request = platform::NamedEvent::Open("bench_sync_req_" + tag);
    s.reply = platform::NamedEvent::Open("bench_sync_rep_" + tag);
    return s;
  }
};

// The render side's view of its browser: messages go into the mailbox.
class MailboxBrowser : public vt::test::StubBrowser {
 public:
  explicit MailboxBrowser(Shared* shared)
      : StubBrowser(1, std::make_shared<vt::test::StubFrame>("kvfs://webkvfs/main.html")), shared_(shared) {}
  bool SendProcessMessage(ProcessId, const ProcessMessage& message) override {
    // The answerer's browser is built without a mailbox, so anything sent through it is refused
    // without touching shared memory.
    if (!shared_) return false;
    const std::string bytes = message.Serialize();
    // A message longer than the 4096-byte buffer is refused rather than copied past its end.
    if (bytes.size() > sizeof(Mailbox::bytes)) return false;
    // The bytes and the length are written before the event is set, so the woken child reads a
    // complete message.
    std::memcpy(shared_->box()->bytes, bytes.data(), bytes.size());
    shared_->box()->length = static_cast<std::uint32_t>(bytes.size());
    shared_->request->Set();
    return true;
  }

 private:
  Shared* shared_;
};

class Services : public bridge::BridgeServices {
 public:
  // Only "main" exists, so Request() gets a true answer, which the benchmark checks through
  // answer->flag.
  bool WindowExists(const std::string& id) override { return id == "main"; }
};

ProcessMessage Request() {
  ProcessMessage message("IsWindowExist");
  message.GetArgumentList().SetString(0, "main");
  return message;
}

// Child: the browser side of our waiting call.
int RunAnswerer(const std::string& tag) {
  Shared shared = Shared::Open(tag);
  bridge::SetBridgeServices(std::make_shared<Services>());
  auto browser = std::make_shared<MailboxBrowser>(nullptr);
  bridge::BridgeMessageDispatcher dispatcher;
  for (;;) {
    shared.request->Wait(-1);
    // Resetting right after waking means the next Wait blocks until the next request.
    shared.request->Reset();
    auto message = ProcessMessage::Parse(std::string(shared.box()->bytes, shared.box()->length));
    // A message that fails to parse also ends the child.
    if (!message || message->GetName() == "quit") return 0;
    dispatcher.OnProcessMessageReceived(browser, ProcessId::Renderer, *message);
  }
}

// Child: the baseline's echo, same payload both ways.
int RunPingPong(const std::string& tag) {
  Shared shared = Shared::Open(tag);
  std::string bytes;
  for (;;) {
    shared.request->Wait(-1);
    shared.request->Reset();
    bytes.assign(shared.box()->bytes, shared.box()->length);
    // The baseline's quit is the raw text "quit", not a serialised message.
    if (bytes == "quit") return 0;
    // The answer is stored before the reply event is set, so the parent reads it only after it is
    // written.
    shared.box()->answer = platform::SlotAnswer{true, {}, 1};
    shared.reply->Set();
  }
}

std::vector<double> g_ours_us, g_baseline_us;
std::string g_self;

// Re-runs this executable with the mode and tag, which main checks before starting the benchmark
// library.
std::unique_ptr<platform::Process> StartChild(const char* mode, const std::string& tag) {
  return platform::Process::Spawn({g_self, mode, tag});
}

void BM_SyncCallRoundTrip(benchmark::State& state) {
  // The pid in the tag keeps concurrent runs from opening each other's objects. The "ours" and
  // "base" prefixes keep the two benchmarks apart.
  const std::string tag = "ours" + std::to_string(::getpid());
  Shared shared = Shared::Open(tag);
  auto child = StartChild("--answerer", tag);
  auto client = bridge::SyncCallClient::Open();
  MailboxBrowser browser(&shared);
  for (auto _ : state) {
    const auto start = Clock::now();
    auto answer = client->Call(browser, Request());
    const auto end = Clock::now();
    // A failed call is flagged, but its time is still recorded as a sample.
    if (!answer || !answer->flag) state.SkipWithError("no answer");
    g_ours_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  // Sent through the same mailbox, so the answerer's parse sees "quit" and returns, and Wait reaps
  // it.
  browser.SendProcessMessage(ProcessId::Browser, ProcessMessage("quit"));
  child->Wait();
}

void BM_FutexPingPong(benchmark::State& state) {
  const std::string tag = "base" + std::to_string(::getpid());
  Shared shared = Shared::Open(tag);
  auto child = StartChild("--pingpong", tag);
  const std::string bytes = Request().Serialize();
  for (auto _ : state) {
    const auto start = Clock::now();
    std::memcpy(shared.box()->bytes, bytes.data(), bytes.size());
    shared.box()->length = static_cast<std::uint32_t>(bytes.size());
    shared.request->Set();
    // The wait's result is not checked. A missed reply shows as a sample of about 5000 ms.
    shared.reply->Wait(5000);
    shared.reply->Reset();
    // Copying the answer inside the timed span counts the read of the reply payload.
    platform::SlotAnswer answer = shared.box()->answer;
    const auto end = Clock::now();
    benchmark::DoNotOptimize(answer);
    g_baseline_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::memcpy(shared.box()->bytes, "quit", 4);
  shared.box()->length = 4;
  shared.request->Set();
  child->Wait();
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Nearest rank with rounding. For 20000 samples, p 0.99 gives 0.99*19999+0.5 = 19799.51, so
  // index 19799. p 0.5 gives index 10000. The min clamps p 1 to the last sample.
  const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(p * (samples.size() - 1) + 0.5));
  return samples[index];
}

}  // namespace

BENCHMARK(BM_FutexPingPong)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncCallRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The child modes are handled before benchmark::Initialize, so their arguments never reach the
  // library.
  if (argc == 3 && std::string(argv[1]) == "--answerer") return RunAnswerer(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--pingpong") return RunPingPong(argv[2]);
  // The absolute path of this executable, which StartChild needs to start the children.
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If a filter skipped either benchmark, no ratios are printed, which also avoids dividing by a
  // Percentile of 0.
  if (g_ours_us.empty() || g_baseline_us.empty()) return 0;
  const double ours50 = Percentile(g_ours_us, 0.50), base50 = Percentile(g_baseline_us, 0.50);
  const double ours99 = Percentile(g_ours_us, 0.99), base99 = Percentile(g_baseline_us, 0.99);
  std::printf("# waiting call p50 %.2f us p99 %.2f us; futex ping-pong p50 %.2f us p99 %.2f us\n", ours50, ours99,
              base50, base99);
  std::printf("sync_call_p50_ratio: %.3f\n", ours50 / base50);
  std::printf("sync_call_p99_ratio: %.3f\n", ours99 / base99);
  return 0;
}
