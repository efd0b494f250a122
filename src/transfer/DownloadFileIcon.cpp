/*
 * Classifies a file name by its extension for a download row's icon: LettersOf extracts a short
 * alphanumeric extension and capitalises it, KindOf looks those letters up in three fixed lists,
 * and Show puts the resulting kind and letters on an image control.
 */
#include "transfer/DownloadFileIcon.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "native/toolkit/Control.h"

namespace transfer {

namespace {

using platform::toolkit::FileIconKind;

constexpr std::array<std::string_view, 12> kPictures = {"PNG", "JPG", "JPEG", "GIF", "BMP",  "WEBP",
                                                        "SVG", "TIF", "TIFF", "ICO", "HEIC", "PSD"};
constexpr std::array<std::string_view, 16> kDocuments = {"PDF", "DOC", "DOCX", "XLS", "XLSX", "PPT", "PPTX", "TXT",
                                                         "RTF", "ODT", "ODS",  "ODP", "MD",   "CSV", "WPS",  "EPUB"};
constexpr std::array<std::string_view, 10> kArchives = {"ZIP", "RAR", "7Z", "TAR", "GZ",
                                                        "TGZ", "BZ2", "XZ", "ZST", "CAB"};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& list, const std::string& letters) {
  // Exact comparison against capitals; an empty string matches nothing, so a name without an
  // extension gives kOther.
  return std::find(list.begin(), list.end(), letters) != list.end();
}

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string DownloadFileIcon::LettersOf(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A dot at index 0, as in ".bashrc", or a slash after the last dot, as in "a.b/c", gives no
  // extension.
  if (dot == std::string::npos || dot == 0 || file_name.find('/', dot) != std::string::npos) return {};
  std::string letters = file_name.substr(dot + 1);
  // "x.html" keeps "HTML"; "x.jpeg2" (five characters) and "x.tar-gz" (a dash) give empty.
  if (letters.empty() || letters.size() > kMaxLetters || !std::all_of(letters.begin(), letters.end(), IsAsciiAlnum)) {
    return {};
  }
  std::transform(letters.begin(), letters.end(), letters.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return letters;
}

FileIconKind DownloadFileIcon::KindOf(const std::string& file_name) {
  const std::string letters = LettersOf(file_name);
  if (Among(kPictures, letters)) return FileIconKind::kPicture;
  if (Among(kDocuments, letters)) return FileIconKind::kDocument;
  if (Among(kArchives, letters)) return FileIconKind::kArchive;
  return FileIconKind::kOther;
}

void DownloadFileIcon::Show(native::Control* image, const std::string& file_name) {
  if (!image) return;
  // The enum's integer value becomes the state index, so reordering FileIconKind changes which
  // state is shown.
  image->setStateIndex(static_cast<int>(KindOf(file_name)));
  image->setText(LettersOf(file_name));
}

}  // namespace transfer
