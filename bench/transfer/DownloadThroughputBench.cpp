// download_throughput_ratio: a 200 MiB file from the loopback test server
// to disk through libnetfetch.so, against `curl -o` of the same file in
// the same run (curl's best time over ours: above 1 means faster than curl).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "support/TransferTestServer.h"
#include "transfer/NetfetchRunner.h"
#include "transfer/TransferBench.h"

namespace fs = std::filesystem;
using namespace vt::bench;

int main() {
  constexpr int kRounds = 3;
  const auto body = RandomBody(200 * kMiB);
  vt::test::TransferTestServer server;
  NetfetchRunner netfetch;
  ScratchFolder scratch;
  if (!server.ok() || !netfetch.ok() || scratch.path().empty()) {
    std::fprintf(stderr, "download bench: server, library or folder missing\n");
    return 1;
  }
  server.serveFile("/big.bin", body, {.etag = "\"big\""});
  const std::string url = server.url("/big.bin");
  const fs::path ours = scratch.path() / "ours.bin", theirs = scratch.path() / "curl.bin";

  double best_ours = std::numeric_limits<double>::max(), best_curl = best_ours;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(ours);
    fs::remove(theirs);
    // Alternating who goes first, so neither always meets a warmer cache.
    auto run_ours = [&] {
      int state = 0;
      best_ours = std::min(best_ours, SecondsOf([&] { state = netfetch.Download(url, scratch.path(), "ours.bin"); }));
      if (state != NETFETCH_STATE_FINISHED || fs::file_size(ours) != body->size()) {
        std::fprintf(stderr, "download bench: netfetch ended in state %d\n", state);
        std::exit(1);
      }
    };
    auto run_curl = [&] {
      bool ok = false;
      best_curl = std::min(best_curl, SecondsOf([&] { ok = RunQuietly({"curl", "-sS", "-o", theirs, url}); }));
      if (!ok || fs::file_size(theirs) != body->size()) {
        std::fprintf(stderr, "download bench: curl failed\n");
        std::exit(1);
      }
    };
    if (round % 2 == 0) {
      run_ours();
      run_curl();
    } else {
      run_curl();
      run_ours();
    }
  }
  std::printf("# 200 MiB best of %d: netfetch %.3f s, curl -o %.3f s\n", kRounds, best_ours, best_curl);
  std::printf("download_throughput_ratio: %.3f\n", best_curl / best_ours);
  return 0;
}
