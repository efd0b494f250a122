// Download-history throughput of the database layer against the same
// statements prepared, bound, run and finalized directly on SQLite, in the
// same run, on files with the same schema and settings (write-ahead log,
// synchronous NORMAL). Three workloads: adding new fileIds (count, insert),
// adding fileIds already stored (count, update) and reading one history
// page of 500 rows. Figure: db_history_ratio, our throughput over SQLite's,
// the worst of the three (best of several interleaved rounds, CPU time).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/CUserDatabase.h"
#include "db/FileTableStatements.h"
#include "support/BestTimeReporter.h"

namespace fs = std::filesystem;

namespace {

// Rows seeded into each file by Prepare, and the span of ids BM_AddExisting cycles through, so
// every call there finds its row and takes the update branch.
constexpr int kStoredRows = 1000;

using namespace file_table;

// Set up by Prepare, which main calls after registration but before any benchmark runs. g_ours
// then points at a static inside Prepare, and g_raw stays open until main closes it.
fs::path g_folder;
CUserDatabase* g_ours = nullptr;
sqlite3* g_raw = nullptr;

// Only the fileId differs between records. Type is always 1, which is the value RawCount binds
// when it counts rows of the same type.
FileRecord Record(const std::string& fileId) {
  return FileRecord{fileId, "report-final.pdf", "/home/user/Downloads", "", "0", "1048576", "2024-03-05 09:07:01", 1, 0,
                    0};
}

std::string StoredId(int i) { return "https://files.example.com/d/" + std::to_string(i); }

// Returns true only if Open and both table initialisations return 0. It stops at the first nonzero
// result.
bool OpenOurs(CUserDatabase& holder, const fs::path& file) {
  holder.SetPath(file.string());
  return holder.Open() == 0 && holder.InitPersonTable() == 0 && holder.InitFileTable() == 0;
}

// --- the same work written directly on SQLite -------------------------------

void Bind(sqlite3_stmt* stmt, int param, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the string may be destroyed
  // once the bind returns.
  sqlite3_bind_text(stmt, param, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Prepares, steps and finalizes on every call, just as each write does. If the step yields no row,
// the count is 0, which RawAddOrUpdate treats as "not stored".
int RawCount(const FileRecord& r) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(g_raw, kCountOfType, -1, &stmt, nullptr);
  Bind(stmt, 1, r.fileId);
  sqlite3_bind_int(stmt, 2, r.type);
  int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  return count;
}

// A count of 0 or less inserts, with fileId as parameter 1. Otherwise it updates, and fileId moves
// to parameter 10 after the nine stored fields. Any step result other than SQLITE_DONE returns -29
// instead of 0.
int RawAddOrUpdate(const FileRecord& r) {
  sqlite3_stmt* stmt = nullptr;
  if (RawCount(r) <= 0) {
    sqlite3_prepare_v2(g_raw, kInsert, -1, &stmt, nullptr);
    Bind(stmt, 1, r.fileId);
    Bind(stmt, 2, r.fileName);
    Bind(stmt, 3, r.saveDir);
    Bind(stmt, 4, r.md5);
    Bind(stmt, 5, r.curSize);
    Bind(stmt, 6, r.fileSize);
    Bind(stmt, 7, r.time);
    sqlite3_bind_int(stmt, 8, r.type);
    sqlite3_bind_int(stmt, 9, r.favorite);
    sqlite3_bind_int(stmt, 10, r.deleted);
  } else {
    sqlite3_prepare_v2(g_raw, kUpdate, -1, &stmt, nullptr);
    Bind(stmt, 1, r.fileName);
    Bind(stmt, 2, r.saveDir);
    Bind(stmt, 3, r.md5);
    Bind(stmt, 4, r.curSize);
    Bind(stmt, 5, r.fileSize);
    Bind(stmt, 6, r.time);
    sqlite3_bind_int(stmt, 7, r.type);
    sqlite3_bind_int(stmt, 8, r.favorite);
    sqlite3_bind_int(stmt, 9, r.deleted);
    Bind(stmt, 10, r.fileId);
  }
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? 0 : -29;
}

// A NULL column gives an empty string. The length comes from sqlite3_column_bytes, not from a
// terminating zero.
std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Column 0 is skipped, and fields are read from columns 1 to 10. The three integers are parsed
// from text with atoi, so non-numeric text becomes 0. Returns the number of rows appended.
int RawQuery(std::vector<FileRecord>& list) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(g_raw, kSelectHistory, -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, 1, 0);
  sqlite3_bind_int(stmt, 2, 500);
  int count = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    FileRecord r;
    r.fileId = Text(stmt, 1);
    r.fileName = Text(stmt, 2);
    r.saveDir = Text(stmt, 3);
    r.md5 = Text(stmt, 4);
    r.curSize = Text(stmt, 5);
    r.fileSize = Text(stmt, 6);
    r.time = Text(stmt, 7);
    r.type = std::atoi(Text(stmt, 8).c_str());
    r.favorite = std::atoi(Text(stmt, 9).c_str());
    r.deleted = std::atoi(Text(stmt, 10).c_str());
    list.push_back(std::move(r));
    ++count;
  }
  sqlite3_finalize(stmt);
  return count;
}

// --- benchmarks --------------------------------------------------------------

void BM_AddNew_Ours(benchmark::State& state) {
  // Static, so the counter survives across all ten registrations of this function and every
  // iteration inserts an id not yet in the file. The Raw variant keeps its own counter for its own
  // file.
  static long next = 0;
  for (auto _ : state) {
    if (g_ours->AddOrUpdateFile(Record("https://new.example.com/o/" + std::to_string(next++))) != 0) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_AddNew_Raw(benchmark::State& state) {
  static long next = 0;
  for (auto _ : state) {
    if (RawAddOrUpdate(Record("https://new.example.com/o/" + std::to_string(next++))) != 0) {
      state.SkipWithError("write failed");
    }
  }
}

// i restarts at 0 on each run. The modulo wraps it onto the seeded ids, for example iteration 1003
// updates StoredId(3).
void BM_AddExisting_Ours(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (g_ours->AddOrUpdateFile(Record(StoredId(i++ % kStoredRows))) != 0) state.SkipWithError("write failed");
  }
}

void BM_AddExisting_Raw(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (RawAddOrUpdate(Record(StoredId(i++ % kStoredRows))) != 0) state.SkipWithError("write failed");
  }
}

void BM_Query500_Ours(benchmark::State& state) {
  // clear keeps the vector's capacity, so after the first iteration the loop mostly reuses the
  // same buffer.
  std::vector<FileRecord> list;
  for (auto _ : state) {
    list.clear();
    if (g_ours->QueryFiles(list) != 500) state.SkipWithError("short read");
  }
}

void BM_Query500_Raw(benchmark::State& state) {
  std::vector<FileRecord> list;
  for (auto _ : state) {
    list.clear();
    if (RawQuery(list) != 500) state.SkipWithError("short read");
  }
}

// Rounds of ours and SQLite's runs, alternating, so that a busy moment of the
// machine falls on both sides alike; each side keeps its best round.
constexpr int kRounds = 10;

// Registers 10 rounds of 3 pairs, 60 benchmarks in total, in a fixed order. Even rounds put ours
// first and odd rounds put SQLite first. Each benchmark runs for at least 0.1 s.
void RegisterInterleaved() {
  struct Pair {
    const char* ours_name;
    void (*ours)(benchmark::State&);
    const char* raw_name;
    void (*raw)(benchmark::State&);
  };
  const Pair pairs[] = {
      {"BM_AddNew_Ours", BM_AddNew_Ours, "BM_AddNew_Raw", BM_AddNew_Raw},
      {"BM_AddExisting_Ours", BM_AddExisting_Ours, "BM_AddExisting_Raw", BM_AddExisting_Raw},
      {"BM_Query500_Ours", BM_Query500_Ours, "BM_Query500_Raw", BM_Query500_Raw},
  };
  for (int round = 0; round < kRounds; ++round) {
    for (const Pair& pair : pairs) {
      // Alternate which side goes first.
      const bool ours_first = round % 2 == 0;
      benchmark::RegisterBenchmark(ours_first ? pair.ours_name : pair.raw_name, ours_first ? pair.ours : pair.raw)
          ->MinTime(0.1);
      benchmark::RegisterBenchmark(ours_first ? pair.raw_name : pair.ours_name, ours_first ? pair.raw : pair.ours)
          ->MinTime(0.1);
    }
  }
}

// The folder is named after the process id, and remove_all clears anything left from an earlier
// process with the same id.
bool Prepare() {
  g_folder = fs::temp_directory_path() / ("veltrion-bench-db-" + std::to_string(::getpid()));
  fs::remove_all(g_folder);
  fs::create_directories(g_folder);
  // Both files get their schema from the layer, so they are alike.
  static CUserDatabase ours;
  CUserDatabase raw_schema;
  if (!OpenOurs(ours, g_folder / "ours.dat") || !OpenOurs(raw_schema, g_folder / "raw.dat")) return false;
  // raw_schema only creates the tables. It is closed before the file is reopened directly on
  // SQLite.
  raw_schema.Close();
  if (sqlite3_open((g_folder / "raw.dat").c_str(), &g_raw) != SQLITE_OK) return false;
  sqlite3_busy_timeout(g_raw, 60000);
  // The busy timeout lets a locked file be retried for up to 60 s before a statement fails.
  sqlite3_exec(g_raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  g_ours = &ours;
  // Both files receive the same kStoredRows rows. The first failed write aborts preparation.
  for (int i = 0; i < kStoredRows; ++i) {
    if (g_ours->AddOrUpdateFile(Record(StoredId(i))) != 0 || RawAddOrUpdate(Record(StoredId(i))) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before Initialize, so a filter given on the command line applies to all 60
  // benchmarks.
  RegisterInterleaved();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Runs only after the arguments are accepted, so a bad argument creates no files.
  if (!Prepare()) {
    std::fprintf(stderr, "cannot prepare the benchmark databases in %s\n", g_folder.c_str());
    return 1;
  }
  vt::bench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double add_new = reporter.ThroughputRatio("BM_AddNew_Ours", "BM_AddNew_Raw");
  const double add_existing = reporter.ThroughputRatio("BM_AddExisting_Ours", "BM_AddExisting_Raw");
  const double query = reporter.ThroughputRatio("BM_Query500_Ours", "BM_Query500_Raw");
  // Both connections close before the folder is removed.
  g_ours->Close();
  sqlite3_close(g_raw);
  fs::remove_all(g_folder);

  std::printf("\n# db history ratios: add new %.3f, add existing %.3f, query 500 %.3f\n", add_new, add_existing, query);
  // With all three ratios available, the figure is the smallest. For example, 0.95, 1.10 and 0.88
  // print 0.88.
  if (add_new < 0 || add_existing < 0 || query < 0) return 0;  // filtered run: no figure
  std::printf("db_history_ratio: %.2f\n", std::min({add_new, add_existing, query}));
  return 0;
}
