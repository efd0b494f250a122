#pragma once
// Writes a web archive: a zip file whose entries are deflated (or stored)
// and encrypted with the traditional zip encryption, in the standard form
// every zip tool reads. minizip writes the container; the entry data is
// compressed and encrypted here and handed over raw.
// Thread rules: one thread; one writer per file.
#include <minizip/zip.h>

#include <string>

class CWebArchiveWriter {
 public:
  struct EntryOptions {
    bool deflated = true;
    bool encrypted = true;  // ignored when the writer has no password
  };

  // An empty password writes unencrypted entries.
  explicit CWebArchiveWriter(std::string password);
  ~CWebArchiveWriter();  // abandons an archive that was not closed
  CWebArchiveWriter(const CWebArchiveWriter&) = delete;
  CWebArchiveWriter& operator=(const CWebArchiveWriter&) = delete;

  bool Open(const std::string& path);
  bool Add(const std::string& name, const std::string& bytes, EntryOptions options);
  bool Add(const std::string& name, const std::string& bytes) { return Add(name, bytes, EntryOptions{}); }
  // Writes the central directory; false when anything failed.
  bool Close();

 private:
  std::string password_;
  zipFile zip_ = nullptr;
};
