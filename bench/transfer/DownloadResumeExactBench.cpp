// download_resume_exact: a download run by a child process that is killed
// with SIGKILL at a random point and then resumed by a fresh child, 200
// times; the figure is how many finished files have the served file's
// SHA-256 ("200/200"). The kill points are spread over the body: each
// trial draws how much of the file may arrive first (a little past the
// end too, so kills between the last byte and the rename happen as well).
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/TransferTestServer.h"
#include "transfer/NetfetchRunner.h"
#include "transfer/TransferBench.h"

namespace fs = std::filesystem;
using namespace vt::bench;

namespace {

constexpr int kTrials = 200;
constexpr const char* kName = "file.bin";

std::string Sha256(const std::string& bytes) {
  gchar* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(digest);
  g_free(digest);
  return out;
}

std::string ReadAll(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return {};
  std::string bytes(size, '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

pid_t StartChild(const std::string& url, const fs::path& folder) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "bench_transfer_download_resume_exact", "--child", url.c_str(), folder.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

bool WaitChild(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    NetfetchRunner netfetch;
    return netfetch.ok() && netfetch.Download(argv[2], argv[3], kName) == NETFETCH_STATE_FINISHED ? 0 : 1;
  }
  const auto body = RandomBody(4 * kMiB, 11);
  const std::string expected = Sha256(*body);
  vt::test::TransferTestServer server;
  ScratchFolder scratch;
  if (!server.ok() || scratch.path().empty()) {
    std::fprintf(stderr, "resume bench: server or folder missing\n");
    return 1;
  }
  server.serveFile("/file.bin", body, {.etag = "\"resume\""});
  const std::string url = server.url("/file.bin");

  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> kill_at_fraction(0.0, 1.05);
  int matching = 0, cut_mid_body = 0, resumed_with_range = 0;
  double killed_s = 0, resume_s = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int trial = 0; trial < kTrials; ++trial) {
    const fs::path folder = scratch.path() / ("trial" + std::to_string(trial));
    fs::create_directories(folder);
    const fs::path part = folder / (std::string(kName) + ".part");
    const auto kill_at_bytes = static_cast<std::uintmax_t>(kill_at_fraction(random) * body->size());
    const auto child_started = std::chrono::steady_clock::now();
    const pid_t child = StartChild(url, folder);
    // Watch the part grow (5 s at most) and kill once it holds enough.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      const auto size = fs::file_size(part, error);
      if ((!error && size >= kill_at_bytes) || waitpid(child, nullptr, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    killed_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - child_started).count();
    std::error_code error;
    const auto kept = fs::file_size(part, error);
    const bool mid_body = !error && kept > 0 && kept < body->size();
    cut_mid_body += mid_body ? 1 : 0;
    server.clearRequests();
    bool finished = false;
    resume_s += SecondsOf([&] { finished = WaitChild(StartChild(url, folder)); });
    const auto requests = server.requests();
    if (mid_body && !requests.empty() && !requests.back().header("Range").empty()) ++resumed_with_range;
    if (finished && Sha256(ReadAll(folder / kName)) == expected) ++matching;
    fs::remove_all(folder, error);
  }
  const double total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("# %d kills in %.1f s: %d cut a body, %d of those resumed with a range\n", kTrials, total_s, cut_mid_body,
              resumed_with_range);
  std::printf("# %.1f s in the killed runs, %.1f s in the resuming runs\n", killed_s, resume_s);
  std::printf("download_resume_exact: %d/%d\n", matching, kTrials);
  return matching == kTrials ? 0 : 1;
}
