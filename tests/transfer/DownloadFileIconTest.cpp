// The download row's file icon is told from the name alone.
#include <gtest/gtest.h>

#include "transfer/DownloadFileIcon.h"

namespace {

using platform::toolkit::FileIconKind;
using transfer::DownloadFileIcon;

TEST(DownloadFileIconTest, KindAndLettersComeFromAShortPlainExtension) {
  struct Case {
    const char* name;
    FileIconKind kind;
    const char* letters;
  };
  const Case cases[] = {
      {"photo.JPG", FileIconKind::kPicture, "JPG"},
      {"scan.webp", FileIconKind::kPicture, "WEBP"},
      {"report.pdf", FileIconKind::kDocument, "PDF"},
      {"budget.2026.xlsx", FileIconKind::kDocument, "XLSX"},
      {"backup.tar.gz", FileIconKind::kArchive, "GZ"},
      {"setup.7z", FileIconKind::kArchive, "7Z"},
      {"tool.bin", FileIconKind::kOther, "BIN"},
      // No extension, a hidden file's leading dot, a dot at the end, a long
      // or odd extension, a dot inside a folder name: plain page.
      {"README", FileIconKind::kOther, ""},
      {".bashrc", FileIconKind::kOther, ""},
      {"trailing.", FileIconKind::kOther, ""},
      {"data.torrent", FileIconKind::kOther, ""},
      {"名字.文档", FileIconKind::kOther, ""},
      {"v1.2/notes", FileIconKind::kOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DownloadFileIcon::KindOf(c.name), c.kind);
    EXPECT_EQ(DownloadFileIcon::LettersOf(c.name), c.letters);
  }
}

}  // namespace
