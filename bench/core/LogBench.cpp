// Lines per second of the general log against the plainest hand-written
// logger, measured in the same run: open the file for appending, format the
// local time and one line in the same "[ %s ]    %s\n" shape, close it.
// Figure: log_line_ratio, our throughput over the baseline's (best CPU time
// of several interleaved repetitions each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/Log.h"
#include "support/BestTimeReporter.h"

namespace fs = std::filesystem;

namespace {

fs::path g_folder;
std::string g_baseline_path;

void BM_LogLine_Ours(benchmark::State& state) {
  int uid = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        LogToFile_Ex("MainLogic", "AudioMeeting::JoinGroup <GrpID: %s> uid %d", "grp-4711", ++uid));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LogLine_Baseline(benchmark::State& state) {
  int uid = 0;
  for (auto _ : state) {
    char message[4096];
    std::snprintf(message, sizeof message, "AudioMeeting::JoinGroup <GrpID: %s> uid %d", "grp-4711", ++uid);
    FILE* file = std::fopen(g_baseline_path.c_str(), "a");
    if (file == nullptr) {
      state.SkipWithError("cannot open the baseline file");
      break;
    }
    std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::fprintf(file, "[ %s ]    %s\n", stamp, message);
    std::fclose(file);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LogLine_Ours)->Repetitions(5)->MinTime(0.3);
BENCHMARK(BM_LogLine_Baseline)->Repetitions(5)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
  g_folder = fs::temp_directory_path() / ("veltrion-bench-log-" + std::to_string(::getpid()));
  fs::remove_all(g_folder);
  fs::create_directories(g_folder / "program");
  fs::create_directories(g_folder / "run");
  fs::permissions(g_folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  // Logs go to a scratch program folder, never beside the bench binary.
  ::setenv("VELTRION_PROGRAM_DIR", (g_folder / "program").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (g_folder / "run").c_str(), 1);
  g_baseline_path = (g_folder / "baseline.log").string();

  if (!vt::bench::InitializeInterleaved(argc, argv)) return 1;
  vt::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_folder);

  const double ratio = reporter.ThroughputRatio("BM_LogLine_Ours", "BM_LogLine_Baseline");
  if (ratio < 0) return 0;  // filtered run: no figure
  std::printf("log_line_ratio: %.2f\n", ratio);
  return 0;
}
