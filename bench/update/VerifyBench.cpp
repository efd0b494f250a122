// Checking a 100 MiB package as the updater does (read once into private
// memory, its signature over those bytes, its entries and signed manifest)
// against `openssl dgst -sha256` of the same file, in the same run, both
// from the page cache. Figure: update_verify_ratio, our wall time over
// openssl's (best of several interleaved repetitions each; lower is
// better).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/VerifiedPackage.h"

namespace {

// 100 << 20 is 104,857,600 bytes. MakePackage writes exactly this many, and both benchmarks report
// this many bytes processed per iteration.
constexpr std::size_t kPackageBytes = 100u << 20;

// Set once by MakePackage before any benchmark runs, and only read afterwards.
std::filesystem::path g_package;
std::string g_public_pem;

// The best wall time per benchmark: openssl runs in a child process,
// whose CPU time the benchmark's own clock does not see.
class BestRealTimeReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the lowest per-iteration real time per function name across all repetitions, then prints
  // the runs as the plain console reporter would.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repetitions add aggregate rows (mean, median, deviation), which are skipped so that a
      // small standard deviation is never taken as the best time. Runs stopped with an error broke
      // off early, so they are skipped as well.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double real = run.GetAdjustedRealTime();
      auto found = best_.find(run.run_name.function_name);
      if (found == best_.end() || real < found->second) best_[run.run_name.function_name] = real;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns -1 when the name never reported a usable run. main prints the ratio only when both
  // values are positive.
  double Best(const std::string& name) const {
    auto found = best_.find(name);
    return found == best_.end() ? -1 : found->second;
  }

 private:
  std::map<std::string, double> best_;
};

std::string PemOf(EVP_PKEY* key, bool private_part) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (private_part)
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PUBKEY(bio, key);
  // The data pointer belongs to the BIO, so the text is copied into the string before the BIO is
  // freed.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// A real package of one 100 MiB file (random, so nothing compresses it).
bool MakePackage(const std::filesystem::path& folder) {
  g_package = folder / "app-2.vtpkg";
  std::vector<char> bytes(kPackageBytes);
  // A fixed seed gives the same bytes on every run.
  std::mt19937_64 random(42);
  // 100 MiB is a multiple of 8, so eight bytes per draw fill the buffer exactly, in 13,107,200
  // draws.
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  std::filesystem::create_directories(folder / "tree");
  std::ofstream(folder / "tree" / "data.bin", std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::string error;
  if (!PackageArchive::Write(folder / "tree", g_package, "application", "2", error)) return false;
  // The tree is removed once it is packed, leaving only the package and, after signing, its
  // signature.
  std::filesystem::remove_all(folder / "tree");
  // A fresh key pair is made on each run. Only the public PEM is kept, for the verifier; the
  // private PEM is used once, to sign.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) return false;
  g_public_pem = PemOf(key, false);
  const std::string private_pem = PemOf(key, true);
  EVP_PKEY_free(key);
  // The signature goes to the path SignaturePathOf gives, which is the same path BM_Verify_Ours
  // passes to Open.
  return PackageSigner::Sign(private_pem, g_package, PackageVerifier::SignaturePathOf(g_package));
}

void BM_Verify_Ours(benchmark::State& state) {
  // Built outside the timed loop, so reading the public key is not part of the measured time.
  const PackageVerifier verifier(g_public_pem);
  for (auto _ : state) {
    std::string error;
    // Each iteration opens and checks the whole package again. A failure ends the run with an
    // error, and the reporter then ignores that run.
    if (!VerifiedPackage::Open(g_package, PackageVerifier::SignaturePathOf(g_package), verifier, error)) {
      state.SkipWithError("the package did not verify");
      break;
    }
  }
  // With three iterations, a run reports 314,572,800 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void BM_Verify_OpensslDgst(benchmark::State& state) {
  platform::SpawnOptions options;
  // PATH is searched for openssl, and its digest line is discarded so it does not mix with the
  // report.
  options.search_path = true;
  options.stdout_file = "/dev/null";
  for (auto _ : state) {
    // A new process is started per iteration, so the baseline's time includes starting openssl as
    // well as hashing.
    std::unique_ptr<platform::Process> child =
        platform::Process::Spawn({"openssl", "dgst", "-sha256", g_package.string()}, options);
    if (!child || child->Wait().code != 0) {
      state.SkipWithError("openssl dgst failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

// Real time is used because openssl works in a child process. Both benchmarks run 7 repetitions of
// 3 iterations, in milliseconds, so their best values share a unit.
BENCHMARK(BM_Verify_Ours)->Repetitions(7)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_OpensslDgst)->Repetitions(7)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-update-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  if (!MakePackage(folder)) {
    std::fprintf(stderr, "cannot make the package\n");
    return 1;
  }
  // A copy of argv with the interleaving flag added. The flag's string must live until Initialize
  // has read it, since args holds only its pointer.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  // Initialize takes the flags it recognizes out of args and lowers count. Anything left over is
  // reported, and the program returns 1.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  BestRealTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Best("BM_Verify_Ours");
  const double baseline = reporter.Best("BM_Verify_OpensslDgst");
  // For example, a best of 180 ms for ours and 120 ms for openssl prints 1.500.
  if (ours > 0 && baseline > 0) std::printf("update_verify_ratio: %.3f\n", ours / baseline);
  std::filesystem::remove_all(folder);
  return 0;
}
