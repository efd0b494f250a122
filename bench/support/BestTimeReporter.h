#pragma once
// A console reporter that also keeps the best (lowest) CPU time per
// iteration of every benchmark function over all repetitions, so that a
// bench binary can print its ratio figures after the run (see bench/run for
// the figure line convention).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vt::bench {

class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double cpu = run.GetAdjustedCPUTime();
      auto found = best_.find(name);
      if (found == best_.end() || cpu < found->second) best_[name] = cpu;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Throughput of `ours` over `baseline` (baseline time over ours); -1 when
  // either did not run (a filtered run).
  double ThroughputRatio(const std::string& ours, const std::string& baseline) const {
    auto o = best_.find(ours);
    auto b = best_.find(baseline);
    if (o == best_.end() || b == best_.end() || o->second <= 0) return -1;
    return b->second / o->second;
  }

 private:
  std::map<std::string, double> best_;
};

// benchmark::Initialize with random interleaving of the repetitions, which
// spreads outside load over both sides of a ratio alike. False when the
// command line holds arguments the library does not know (reported).
inline bool InitializeInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace vt::bench
