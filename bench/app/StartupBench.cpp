// Start-up and memory of the client on the real desktop, against a minimal
// WebKitGTK program measured in the same run:
//
//   startup_start_page_ms   launch to the first script of the hidden start
//                           page
//   startup_main_panel_ms   launch to the first paint of the main panel: the
//                           screen shows its page (the header's colour read
//                           back from the X server inside its window)
//   startup_ratio           main panel painted / the minimal program's page
//                           painted (webkit_minimal_page: one window, one
//                           view, the same main panel page from a custom
//                           scheme), both read off the screen the same way
//   browser_rss_mib         resident memory of the client's browser process
//                           with the start window and the main panel open
//
// Both programs run on the demo web client with a small probe in its pages
// that reports Date.now() to a loopback server (the start page's first
// script); paints are seen on the screen. The client runs as a person runs
// it: installed in a folder of its own with its extension beside it. One warm-up pair, then kRuns pairs, interleaved;
// medians. Without a display the bench runs itself again under xvfb-run.
#include <json/value.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DesktopInput.h"
#include "app/ProbeServer.h"
#include "app/X11Windows.h"
#include "platform/os/Process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kTimeoutMs = 60000;
constexpr int kSettleMs = 1000;
// The demo pages' header colour (--accent), and how often the screen is read.
constexpr vt::test::Rgb kHeaderColour{0x25, 0x63, 0xeb};
constexpr int kPaintPollMs = 4;

// Inserted as the first script of a page: reports when it runs and when
// the page is first shown.
constexpr const char* kProbe = R"(<script>(function () {
  var page = location.pathname.replace(/^.*\//, '').replace(/\.html$/, '');
  function report(kind) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', 'http://127.0.0.1:@PORT@/event', true);
    xhr.send(JSON.stringify({ page: page, kind: kind, t: Date.now() }));
  }
  report('script');
  function shown() {
    requestAnimationFrame(function () { requestAnimationFrame(function () { report('shown'); }); });
  }
  window.addEventListener('load', function () {
    if (document.visibilityState === 'visible') return shown();
    document.addEventListener('visibilitychange', function wait() {
      if (document.visibilityState !== 'visible') return;
      document.removeEventListener('visibilitychange', wait);
      shown();
    });
  });
})();</script>)";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The demo web client with the probe first in each page.
bool PrepareWebClient(const fs::path& folder, int port) {
  std::error_code error;
  fs::copy(VT_UI_SOURCE_DIR, folder, fs::copy_options::recursive, error);
  if (error) return false;
  std::string probe = kProbe;
  probe.replace(probe.find("@PORT@"), 6, std::to_string(port));
  for (const char* page : {"start.html", "main.html"}) {
    std::string html = ReadText(folder / page);
    const std::size_t head = html.find("<head>");
    if (head == std::string::npos) return false;
    html.insert(head + 6, "\n" + probe);
    if (!WriteText(folder / page, html)) return false;
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ResidentMib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

struct Run {
  bool ok = false;
  double first_script_ms = 0;
  double shown_ms = 0;
  double rss_mib = 0;
};

class StartupBench {
 public:
  bool Prepare() {
    char pattern[] = "/tmp/veltrion-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    scratch_ = pattern;
    for (const char* dir : {"program", "home", "data", "config", "cache", "runtime"}) {
      fs::create_directories(scratch_ / dir);
    }
    fs::permissions(scratch_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Both programs keep their data in the scratch folder, warm after the
    // first pair, as a person's would be.
    setenv("HOME", (scratch_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch_ / "runtime").c_str(), 1);
    setenv("VELTRION_KOBJ_PREFIX", ("bench" + std::to_string(getpid())).c_str(), 1);
    unsetenv("VELTRION_BACKEND");
    unsetenv("VELTRION_REMOTE_DEBUGGING");

    if (!probe_.Start() || !PrepareWebClient(scratch_ / "ui", probe_.port())) return false;
    // Installed as it ships: the executable with "webext/" beside it.
    std::error_code error;
    fs::create_directories(scratch_ / "program" / "webext");
    fs::copy_file(VELTRION_APP_PATH, scratch_ / "program" / "veltrion", error);
    for (const auto& entry : fs::directory_iterator(VT_WEBEXT_DIR)) {
      if (entry.path().extension() == ".so") {
        fs::copy_file(entry.path(), scratch_ / "program" / "webext" / entry.path().filename(), error);
      }
    }
    if (error) return false;
    screen_ = std::make_unique<vt::test::DesktopInput>(std::getenv("DISPLAY"));
    if (!screen_->connected()) return false;
    // The client reads its pages from the packed archive, as it ships.
    platform::SpawnOptions quiet;  // its report line would read as a figure
    quiet.stdout_file = (scratch_ / "pack.txt").string();
    auto pack = platform::Process::Spawn(
        {VT_PACK_TOOL_PATH, (scratch_ / "ui").string(), (scratch_ / "program" / "webkvfs.dat").string()}, quiet);
    return pack && pack->Wait().code == 0;
  }

  void CleanUp() {
    probe_.Stop();
    std::error_code error;
    if (!scratch_.empty()) fs::remove_all(scratch_, error);
  }

  Run Client() {
    platform::SpawnOptions options;
    options.environment["VELTRION_PROGRAM_DIR"] = std::nullopt;
    options.environment["VELTRION_WEBEXT_DIR"] = std::nullopt;
    options.stderr_file = (scratch_ / "client-stderr.txt").string();
    return Measure({(scratch_ / "program" / "veltrion").string()}, options, "start", "Veltrion", true);
  }

  Run Baseline() {
    platform::SpawnOptions options;
    options.stderr_file = (scratch_ / "baseline-stderr.txt").string();
    return Measure({VT_MINIMAL_PAGE_PATH, (scratch_ / "ui").string(), "main.html"}, options, "main", "baseline", false);
  }

 private:
  Json::Value WaitFor(const std::string& page, const std::string& kind) {
    return probe_.WaitFor(
        [&](const Json::Value& r) { return r["page"].asString() == page && r["kind"].asString() == kind; }, kTimeoutMs);
  }

  // When the screen first shows the page's header inside the window titled
  // `title` of `pid` (-1 on a time-out).
  std::int64_t WaitForPaintMs(pid_t pid, const std::string& title) {
    const std::int64_t deadline_ms = NowMs() + kTimeoutMs;
    while (NowMs() < deadline_ms) {
      if (auto window = vt::test::FindViewableWindow(pid, title); window && window->width > 40) {
        // A few points across the header band, where the page paints its colour.
        bool painted = true;
        for (int x : {window->x + 8, window->x + window->width / 2, window->x + window->width - 8}) {
          painted = painted && screen_->PixelAt(x, window->y + 4).Near(kHeaderColour, 4);
        }
        if (painted) return NowMs();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPaintPollMs));
    }
    return -1;
  }

  Run Measure(const std::vector<std::string>& argv, const platform::SpawnOptions& options,
              const std::string& first_page, const std::string& title, bool measure_memory) {
    Run run;
    probe_.Clear();
    const std::int64_t launched_ms = NowMs();
    auto process = platform::Process::Spawn(argv, options);
    if (!process) return run;
    const std::int64_t painted_ms = WaitForPaintMs(process->pid(), title);
    const Json::Value script = WaitFor(first_page, "script");
    if (!script.isNull() && painted_ms >= 0) {
      run.ok = true;
      run.first_script_ms = static_cast<double>(script["t"].asInt64() - launched_ms);
      run.shown_ms = static_cast<double>(painted_ms - launched_ms);
      if (measure_memory) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        run.rss_mib = ResidentMib(process->pid());
      }
    }
    process->Kill(SIGTERM);
    if (!process->WaitFor(kTimeoutMs)) {
      process->Kill(SIGKILL);
      process->Wait();
      run.ok = false;
    }
    return run;
  }

  fs::path scratch_;
  vt::test::ProbeServer probe_;
  std::unique_ptr<vt::test::DesktopInput> screen_;
};

// Under xvfb-run when there is no display; answers only when it did not
// run itself again.
void EnsureDisplay(char** argv) {
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return;
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                          const_cast<char*>("-screen 0 1920x1080x24")};
  for (char** arg = argv; *arg; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::fprintf(stderr, "bench_app_startup: no display and xvfb-run could not be started\n");
  std::exit(1);
}

}  // namespace

int main(int, char** argv) {
  EnsureDisplay(argv);
  StartupBench bench;
  if (!bench.Prepare()) {
    std::fprintf(stderr, "bench_app_startup: could not prepare the web client\n");
    bench.CleanUp();
    return 1;
  }
  std::vector<double> start_page, main_panel, baseline_script, baseline_shown, rss;
  for (int i = 0; i <= kRuns; ++i) {
    const Run base = bench.Baseline();
    const Run client = bench.Client();
    if (!base.ok || !client.ok) {
      std::fprintf(stderr, "bench_app_startup: run %d did not come up (baseline %d, client %d)\n", i, base.ok,
                   client.ok);
      bench.CleanUp();
      return 1;
    }
    std::printf(
        "# run %d: client start page %.0f ms, main panel painted %.0f ms, %.1f MiB; minimal page script "
        "%.0f ms, painted %.0f ms%s\n",
        i, client.first_script_ms, client.shown_ms, client.rss_mib, base.first_script_ms, base.shown_ms,
        i == 0 ? " (warm-up)" : "");
    if (i == 0) continue;
    start_page.push_back(client.first_script_ms);
    main_panel.push_back(client.shown_ms);
    baseline_script.push_back(base.first_script_ms);
    baseline_shown.push_back(base.shown_ms);
    rss.push_back(client.rss_mib);
  }
  bench.CleanUp();
  std::printf("# medians of %d runs; minimal WebKitGTK page: first script %.0f ms, painted %.0f ms\n", kRuns,
              Median(baseline_script), Median(baseline_shown));
  std::printf("startup_start_page_ms: %.0f ms\n", Median(start_page));
  std::printf("startup_main_panel_ms: %.0f ms\n", Median(main_panel));
  std::printf("startup_ratio: %.2f\n", Median(main_panel) / Median(baseline_shown));
  std::printf("browser_rss_mib: %.1f MiB\n", Median(rss));
  return 0;
}
