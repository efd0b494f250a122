#pragma once
// The loose-file storage over the "ui" folder. A stream name is appended to
// the root as plain text (names arrive as URL paths: "/start.html"). Only
// files inside the root are served: a name whose ".." segments leave the
// root, or whose target resolves (through symbolic links) outside it, is
// refused with kAccessDenied.
// Thread rules: Open on the owning thread before any OpenStream; OpenStream
// from any thread, concurrently.
#include <filesystem>
#include <string>

#include "webfs/CBaseStorage.h"

class CDataStorage : public CBaseStorage {
 public:
  // Remembers `path` as the root; always 0.
  int Open(const std::string& path, int reserved, unsigned flags) override;
  // Releases any stream in `stream_out`, then opens root + name with the
  // flags of CSimpleFileStream::Open. Answers -1 for an empty path and
  // kAccessDenied for a name that leaves the root; otherwise 0, also when
  // the file did not open (the stream slot then stays empty, and the request
  // fails when it is read).
  int OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) override;
  int Close() override;

 private:
  bool StaysInsideRoot(const std::string& path) const;

  std::string root_;
  std::filesystem::path lexical_root_;
  std::filesystem::path resolved_root_;
};
