// Imports arbitrary bytes as a page's person-to-group list into a real
// account database in a private temporary folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db/CUserDatabase.h"

namespace {

CUserDatabase& Database() {
  static CUserDatabase* database = [] {
    char folder[] = "/tmp/veltrion-fuzz-db-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    auto* holder = new CUserDatabase();
    holder->SetPath(std::string(folder) + "/userdb.dat");
    if (holder->Open() != 0 || holder->InitPersonTable() != 0) std::abort();
    // Speed only: the fuzzer has no use for a durable file.
    holder->ExecSimple("PRAGMA synchronous=OFF");
    holder->ExecSimple("PRAGMA journal_mode=MEMORY");
    return holder;
  }();
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Database().ImportPersonIds(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
