// Arbitrary bytes as a clipboard file list, in the "text/uri-list" form and
// in the file managers' copied-files form. Every path taken out is absolute
// and carries no zero byte, and writing it back as an address reads back
// the same path. The paths then go where dropped and copied files go.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/OfferedFiles.h"
#include "services/FileUriList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool copied_form : {false, true}) {
    std::vector<std::string> paths;
    for (const std::string& uri : FileUriList::UrisOf(text, copied_form)) {
      const std::string path = FileUriList::PathOfFileUri(uri);
      if (path.empty()) continue;
      if (path[0] != '/' || path.find('\0') != std::string::npos) std::abort();
      if (FileUriList::PathOfFileUri(FileUriList::FileUriOfPath(path)) != path) std::abort();
      paths.push_back(path);
    }
    OfferedFiles::Instance().AddFiles(paths);
    for (const std::string& path : paths) (void)OfferedFiles::Instance().Allows(path);
  }
  OfferedFiles::Instance().ResetForTesting();
  return 0;
}
