#pragma once
// The web archive storage: a zip file mapped read-only once, with an index
// of its entries (names and where their bytes are) built at open so that
// finding and opening an entry costs the same for any archive size. Names
// match without regard to ASCII case, and when two names differ only in
// case the first entry of the archive wins. Each opened stream reads its
// entry from the shared bytes on its own.
// Thread rules: Open and Close on the owning thread while no stream is being
// opened; OpenStream from any thread, concurrently, while open. Streams keep
// pointing into the mapping: close the storage only after they are gone
// (in practice it stays open until exit).
#include <minizip/unzip.h>

#include <cstddef>
#include <string>
#include <unordered_map>

#include "webfs/ArchivePassword.h"
#include "webfs/CBaseStorage.h"
#include "webfs/CMinizipStream.h"

class CMinizipRFS : public CBaseStorage {
 public:
  explicit CMinizipRFS(std::string password = ArchivePassword());
  ~CMinizipRFS() override;

  // flags must be 0. Maps the whole file read-only; failures answer the
  // status of the open error (an empty file: kOther).
  int Open(const std::string& path, int reserved, unsigned flags) override;
  // flags must be 0. `name` may start with one "/". Answers kNotOpen when the
  // storage is not open or the file is no zip archive, kEntryNotFound, or the
  // entry stream's status; on success the stream is in `stream_out`.
  int OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) override;
  int Close() override;
  int Commit() override;

  bool IsOpen() const { return base_ != nullptr; }
  std::size_t EntryCount() const { return index_.size(); }

 private:
  void BuildIndex();
  static std::string FoldCase(std::string name);

  std::string password_;
  std::string path_;
  const char* base_ = nullptr;
  std::size_t size_ = 0;
  bool is_zip_ = false;
  std::unordered_map<std::string, ZipEntryLocation> index_;
};
