// Serving the web archive through the "kvfs" handler.
//
// kvfs_throughput_ratio: a realistic web client archive (script bundles,
// style sheets, pages, images and fonts; deflated and encrypted like
// webkvfs.dat) served entry by entry through the handler's read loop in
// the engine's 64 KiB reads, against the bare work every server of those
// bytes must do in the same run: decrypt, inflate and CRC each entry
// straight from the archive bytes. Ours over the baseline's throughput.
//
// kvfs_open_5000_vs_500_ratio: the time to open one entry (handler made,
// request processed, headers answered) in an archive of 5,000 entries over
// the time in one of 500; opening must not grow with the archive.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/ResourceHandler.h"
#include "support/BestTimeReporter.h"
#include "webfs/CMimeTypes.h"
#include "webfs/CMinizipRFS.h"
#include "webfs/CWebArchiveWriter.h"
#include "webfs/CZipCipher.h"
#include "webfs/CefSchemeHandlerFactoryImpl.h"
#include "webfs/KvfsScheme.h"

namespace fs = std::filesystem;

namespace {

// The same password goes to the archive writer, the baseline's cipher and the served storage, so
// all three read the same encrypted entries.
constexpr const char* kPassword = "plumcartwheelorbit7730512";
// Used both as the handler's read buffer and as the baseline's inflate output buffer, so both
// sides work in chunks of the same size.
constexpr int kEngineReadBytes = 64 * 1024;

// --- archives -----------------------------------------------------------------

// Text that compresses like minified script and style sheets (about 4:1):
// words of a small vocabulary with punctuation, drawn at random.
std::string ScriptLike(std::size_t bytes, std::mt19937& random) {
  static const char* const kWords[] = {"function",
                                       "return",
                                       "var",
                                       "this",
                                       "prototype",
                                       "length",
                                       "null",
                                       "undefined",
                                       "document",
                                       "window",
                                       "addEventListener",
                                       "querySelector",
                                       "className",
                                       "style",
                                       "display",
                                       "none",
                                       "block",
                                       "px",
                                       "0",
                                       "1",
                                       "e",
                                       "t",
                                       "n",
                                       "r",
                                       "i",
                                       "o",
                                       "a",
                                       "s",
                                       "=",
                                       "==",
                                       "!==",
                                       "&&",
                                       "||",
                                       "(",
                                       ")",
                                       "{",
                                       "}",
                                       ";",
                                       ",",
                                       ".",
                                       "appMsg",
                                       "sendMessage",
                                       "callback",
                                       "JSON",
                                       "parse",
                                       "stringify",
                                       "push",
                                       "splice",
                                       "forEach",
                                       "map"};
  // This one distribution also decides numbers and spaces. Of its 50 values, 8 (0, 7, ..., 49)
  // append a number, and 17 (0, 3, ..., 48) leave out the space.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> number(0, 99999);
  std::string text;
  // The loop stops only once the size reaches bytes, so it can overshoot by one word, a number and
  // a space.
  text.reserve(bytes + 16);
  while (text.size() < bytes) {
    text += kWords[pick(random)];
    if (pick(random) % 7 == 0) text += std::to_string(number(random));
    text += pick(random) % 3 == 0 ? "" : " ";
  }
  // Cuts any overshoot, so every entry is exactly the requested size.
  text.resize(bytes);
  return text;
}

// Already-compressed bytes (images, fonts): nothing for deflate to gain.
std::string ImageLike(std::size_t bytes, std::mt19937& random) {
  std::string data(bytes, '\0');
  // Each byte is the low byte of a separate draw, which leaves deflate nothing to gain.
  for (char& c : data) c = static_cast<char>(random() & 0xFF);
  return data;
}

struct ArchiveEntry {
  std::string name;
  std::string bytes;
};

// A web client: a few large bundles, many small modules and pages, style
// sheets, images and fonts. About 6 MB unpacked.
std::vector<ArchiveEntry> WebClientEntries() {
  // One generator is shared by all entries in the order they are built, so reordering the loops
  // changes every entry's contents.
  std::mt19937 random(20240305);
  std::vector<ArchiveEntry> entries;
  // In all: 198 entries of 6,560,000 bytes, 2,480,000 of them image- or font-like.
  for (int i = 0; i < 4; ++i) entries.push_back({"js/bundle" + std::to_string(i) + ".js", ScriptLike(600000, random)});
  for (int i = 0; i < 60; ++i) entries.push_back({"js/mod/m" + std::to_string(i) + ".js", ScriptLike(20000, random)});
  for (int i = 0; i < 20; ++i) entries.push_back({"css/s" + std::to_string(i) + ".css", ScriptLike(15000, random)});
  for (int i = 0; i < 30; ++i) entries.push_back({"page" + std::to_string(i) + ".html", ScriptLike(6000, random)});
  for (int i = 0; i < 80; ++i) entries.push_back({"img/i" + std::to_string(i) + ".png", ImageLike(25000, random)});
  for (int i = 0; i < 4; ++i) entries.push_back({"font/f" + std::to_string(i) + ".woff2", ImageLike(120000, random)});
  return entries;
}

bool WriteArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
  CWebArchiveWriter writer(kPassword);
  // Stops at the first Add that fails. The archive is complete only once Close succeeds, and its
  // result is returned.
  if (!writer.Open(path.string())) return false;
  for (const ArchiveEntry& entry : entries) {
    if (!writer.Add(entry.name, entry.bytes)) return false;
  }
  return writer.Close();
}

// An archive of `count` small pages.
bool WriteManyEntries(const fs::path& path, int count) {
  std::mt19937 random(7);
  std::vector<ArchiveEntry> entries;
  // Names run from p/page0 to p/page{count-1}, each entry 3000 bytes. With the same seed and
  // order, the first 500 entries of the 5,000-entry archive match the 500-entry archive byte for
  // byte, so page250 is the same entry in both.
  for (int i = 0; i < count; ++i) entries.push_back({"p/page" + std::to_string(i) + ".html", ScriptLike(3000, random)});
  return WriteArchive(path, entries);
}

// --- the baseline: decrypt, inflate, CRC straight from the archive bytes -------

struct RawEntry {
  // An absolute offset into g_archive_bytes.
  std::size_t data_offset = 0;  // the encryption header, then the deflated data
  // The stored size, encryption header included; ServeRaw skips the header itself before
  // inflating.
  std::size_t data_bytes = 0;
  // The CRC and size the archive records for the unpacked entry, which ServeRaw checks against its
  // own result.
  std::uint32_t crc = 0;
  std::size_t size = 0;
};

std::string g_archive_bytes;
std::vector<RawEntry> g_raw_entries;

bool IndexRawEntries(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole archive is read into memory once, so the timed baseline never touches the file.
  g_archive_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unzFile reader = unzOpen64(path.c_str());
  if (!reader) return false;
  for (int rc = unzGoToFirstFile(reader); rc == UNZ_OK; rc = unzGoToNextFile(reader)) {
    unz_file_info64 info{};
    int method = 0, level = 0;
    if (unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile2(reader, &method, &level, 1) != UNZ_OK) {
      unzClose(reader);
      return false;
    }
    // One record per entry, in archive order, taken from the open entry's stream position and its
    // directory information.
    g_raw_entries.push_back({static_cast<std::size_t>(unzGetCurrentFileZStreamPos64(reader)),
                             static_cast<std::size_t>(info.compressed_size), static_cast<std::uint32_t>(info.crc),
                             static_cast<std::size_t>(info.uncompressed_size)});
    unzCloseCurrentFile(reader);
  }
  unzClose(reader);
  // An empty archive counts as failure, since the baseline would measure nothing.
  return !g_raw_entries.empty();
}

// One entry the bare way; false when the CRC does not match.
bool ServeRaw(const RawEntry& entry, std::vector<unsigned char>& input, std::vector<unsigned char>& output) {
  // The input vector is reused across calls, so its capacity grows once and later assigns only
  // copy bytes.
  input.assign(g_archive_bytes.begin() + static_cast<std::ptrdiff_t>(entry.data_offset),
               g_archive_bytes.begin() + static_cast<std::ptrdiff_t>(entry.data_offset + entry.data_bytes));
  // The cipher is built inside the timed work, so its setup is part of the baseline's cost.
  CZipCipher cipher(kPassword);
  // The header and the data are decrypted in place, in one call.
  cipher.Decrypt(input.data(), static_cast<std::int64_t>(input.size()));
  z_stream inflater{};
  // A negative window size means raw deflate with no zlib header, which is how zip stores entries.
  inflateInit2(&inflater, -MAX_WBITS);
  inflater.next_in = input.data() + CZipCipher::kHeaderBytes;
  inflater.avail_in = static_cast<uInt>(input.size() - CZipCipher::kHeaderBytes);
  std::uint32_t crc = 0;
  std::size_t total = 0;
  int rc = Z_OK;
  // inflate returns Z_OK while it makes progress and Z_STREAM_END at the end. Any other code ends
  // the loop and fails the final check. A 600,000-byte bundle takes ten passes of at most 65,536
  // bytes.
  while (rc == Z_OK) {
    inflater.next_out = output.data();
    inflater.avail_out = static_cast<uInt>(output.size());
    rc = inflate(&inflater, Z_NO_FLUSH);
    const std::size_t produced = output.size() - inflater.avail_out;
    // The CRC is updated over each chunk as it comes out, so the whole entry is never held at
    // once.
    crc = static_cast<std::uint32_t>(crc32(crc, output.data(), static_cast<uInt>(produced)));
    total += produced;
  }
  inflateEnd(&inflater);
  // The entry counts as served only if the stream ended, the CRC matches and the unpacked size
  // matches.
  return rc == Z_STREAM_END && crc == entry.crc && total == entry.size;
}

// --- ours: the handler's read loop ------------------------------------------------

struct ServedArchive {
  // The storage is made with the password when the ServedArchive is built, and is opened later by
  // OpenServed.
  AtPtr<CMinizipRFS> storage = AtPtr<CMinizipRFS>::Make(kPassword);
  std::unique_ptr<CefSchemeHandlerFactoryImpl> factory;
  // Filled only for the client archive; the open benchmarks build their own URL.
  std::vector<std::string> urls;
};

// Set only when Prepare succeeds. Every benchmark dereferences these, so benchmarks must run after
// Prepare.
ServedArchive* g_client = nullptr;
ServedArchive* g_small = nullptr;  // 500 entries
ServedArchive* g_large = nullptr;  // 5,000 entries

bool OpenServed(ServedArchive& served, const fs::path& path, const std::vector<std::string>& names) {
  // A non-zero result from Open is treated as failure.
  if (served.storage->Open(path.string(), 0, 0) != 0) return false;
  // The factory shares the storage, so every handler it creates reads the same open archive.
  served.factory = std::make_unique<CefSchemeHandlerFactoryImpl>(AtPtr<IAtStorage>(served.storage));
  served.factory->RegisterKind(kKvfsScheme, kKvfsDomain, CefSchemeHandlerFactoryImpl::kWebResources);
  for (const std::string& name : names) served.urls.push_back(std::string("kvfs://webkvfs/") + name);
  return true;
}

// One request as the engine makes it; the bytes served, or -1.
std::int64_t Serve(ServedArchive& served, const std::string& url, std::vector<char>& buffer, bool read_body) {
  platform::engine::Request request;
  request.url = url;
  // A new handler for every request, as the engine would make one.
  auto handler = served.factory->Create(nullptr, nullptr, kKvfsScheme, request);
  if (!handler || !handler->ProcessRequest(request, nullptr)) return -1;
  platform::engine::Response response;
  std::int64_t length = 0;
  std::string redirect;
  handler->GetResponseHeaders(response, length, redirect);
  // The opening benchmarks stop here: the handler is made, the request processed and the headers
  // answered, but no body is read.
  if (!read_body) return length;
  std::int64_t total = 0;
  int got = 0;
  while (handler->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), got, nullptr)) total += got;
  // A body counts only if the bytes read equal the length the headers announced.
  return total == length ? total : -1;
}

void BM_Throughput_Ours(benchmark::State& state) {
  std::vector<char> buffer(kEngineReadBytes);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration serves every client entry once, in archive order.
    for (const std::string& url : g_client->urls) {
      const std::int64_t served = Serve(*g_client, url, buffer, true);
      if (served < 0) state.SkipWithError("an entry was not served whole");
      bytes += served;
    }
  }
  // The bytes are summed over all iterations, so the benchmark library reports a rate in bytes per
  // second that can be compared with the baseline's.
  state.SetBytesProcessed(bytes);
}

void BM_Throughput_Bare(benchmark::State& state) {
  std::vector<unsigned char> input;
  std::vector<unsigned char> output(kEngineReadBytes);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const RawEntry& entry : g_raw_entries) {
      if (!ServeRaw(entry, input, output)) state.SkipWithError("CRC mismatch");
      // Counts each entry's unpacked size, so both sides count the same bytes for the same
      // entries.
      bytes += static_cast<std::int64_t>(entry.size);
    }
  }
  state.SetBytesProcessed(bytes);
}

void OpenOneEntry(benchmark::State& state, ServedArchive& served) {
  // Left empty, since Serve reads no body when read_body is false.
  std::vector<char> buffer;
  // An entry from the middle of the archive, the same name in both.
  const std::string url = "kvfs://webkvfs/p/page250.html";
  for (auto _ : state) {
    // Zero is also treated as failure; every page entry is 3000 bytes long.
    if (Serve(served, url, buffer, false) <= 0) state.SkipWithError("entry not opened");
  }
}

void BM_Open_500(benchmark::State& state) { OpenOneEntry(state, *g_small); }
void BM_Open_5000(benchmark::State& state) { OpenOneEntry(state, *g_large); }

constexpr int kRounds = 8;

void RegisterInterleaved() {
  struct Pair {
    const char* first_name;
    void (*first)(benchmark::State&);
    const char* second_name;
    void (*second)(benchmark::State&);
  };
  const Pair pairs[] = {{"BM_Throughput_Ours", BM_Throughput_Ours, "BM_Throughput_Bare", BM_Throughput_Bare},
                        {"BM_Open_5000", BM_Open_5000, "BM_Open_500", BM_Open_500}};
  // Eight rounds, each with two pairs of two, make 32 registrations, so each name is registered
  // eight times with a minimum of 0.2 s each.
  for (int round = 0; round < kRounds; ++round) {
    for (const Pair& pair : pairs) {
      // Alternating the order spreads a busy moment of the machine over both.
      const bool in_order = round % 2 == 0;
      benchmark::RegisterBenchmark(in_order ? pair.first_name : pair.second_name, in_order ? pair.first : pair.second)
          ->MinTime(0.2);
      benchmark::RegisterBenchmark(in_order ? pair.second_name : pair.first_name, in_order ? pair.second : pair.first)
          ->MinTime(0.2);
    }
  }
}

fs::path g_folder;

bool Prepare() {
  // The folder is named by process id, so separate runs at the same time do not share it. Any
  // leftover folder of that name is removed first.
  g_folder = fs::temp_directory_path() / ("veltrion-bench-kvfs-" + std::to_string(::getpid()));
  fs::remove_all(g_folder);
  fs::create_directories(g_folder);
  const std::vector<ArchiveEntry> client = WebClientEntries();
  std::vector<std::string> names;
  for (const ArchiveEntry& entry : client) names.push_back(entry.name);
  // Static, so the archives outlive Prepare and the globals can point to them for the rest of the
  // program.
  static ServedArchive client_archive, small_archive, large_archive;
  if (!WriteArchive(g_folder / "client.dat", client) || !WriteManyEntries(g_folder / "500.dat", 500) ||
      !WriteManyEntries(g_folder / "5000.dat", 5000)) {
    return false;
  }
  // Only the client archive is indexed for the baseline, and only it gets URLs.
  if (!IndexRawEntries(g_folder / "client.dat") || !OpenServed(client_archive, g_folder / "client.dat", names) ||
      !OpenServed(small_archive, g_folder / "500.dat", {}) || !OpenServed(large_archive, g_folder / "5000.dat", {})) {
    return false;
  }
  g_client = &client_archive;
  g_small = &small_archive;
  g_large = &large_archive;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before Initialize so that benchmark filters given on the command line apply
  // to these names.
  RegisterInterleaved();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Prepare runs only after the arguments are accepted, so bad flags cost no archive building.
  if (!Prepare()) {
    std::fprintf(stderr, "cannot prepare the benchmark archives in %s\n", g_folder.c_str());
    return 1;
  }
  vt::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_folder);

  const double throughput = reporter.ThroughputRatio("BM_Throughput_Ours", "BM_Throughput_Bare");
  // Time in the large archive over time in the small one.
  const double open_small_over_large = reporter.ThroughputRatio("BM_Open_5000", "BM_Open_500");
  if (throughput >= 0) std::printf("kvfs_throughput_ratio: %.2f\n", throughput);
  // Printed only for a positive value, as its reciprocal; for example, 0.8 prints 1.25.
  if (open_small_over_large > 0) std::printf("kvfs_open_5000_vs_500_ratio: %.2f\n", 1.0 / open_small_over_large);
  return 0;
}
