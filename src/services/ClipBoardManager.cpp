/*
 * Wraps the system clipboard for the services layer: it ranks the offered formats into one kind,
 * reads and writes text, files and a length-prefixed private format, and rewrites file and picture
 * contents into a fixed set of formats. Public methods take one recursive mutex, which lets
 * Describe call Normalise while holding it; the Locked helpers expect the caller to hold it.
 */
#include "services/ClipBoardManager.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/OfferedFiles.h"
#include "platform/desktop/Clipboard.h"
#include "services/FileUriList.h"

namespace {

namespace fmt = platform::clipboard_format;

// Paths longer than the service's path buffer would arrive truncated, so
// they name some other file: they are left out.
constexpr std::size_t kPathBufferChars = 2048;

// Accepts the X11 text targets and any text/plain type with parameters, such as
// text/plain;charset=utf-8.
bool IsTextFormat(const std::string& name) {
  return name == fmt::kText || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" || name == "text/plain" ||
         name.rfind("text/plain;", 0) == 0;
}

bool IsBitmapFormat(const std::string& name) { return name.rfind("image/", 0) == 0; }

bool IsFilesFormat(const std::string& name) { return name == fmt::kUriList || name == fmt::kCopiedFiles; }

// Lowest byte first: 258 gives the bytes 02 01 00 00.
std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

ClipBoardManager& ClipBoardManager::Instance() {
  static ClipBoardManager* manager = new ClipBoardManager();  // lives until process exit
  return *manager;
}

// The private format sets kPrivate wherever it appears; files, bitmap and text only raise the
// kind, so among those the highest constant wins regardless of list order, and no known format
// gives kNothing.
int ClipBoardManager::ClassifyFormats(const std::vector<std::string>& formats) {
  int kind = kNothing;
  for (const std::string& name : formats) {
    if (name == kPrivateFormat) {
      kind = kPrivate;
    } else if (IsFilesFormat(name)) {
      if (kind < kFiles) kind = kFiles;
    } else if (IsBitmapFormat(name)) {
      if (kind < kBitmap) kind = kBitmap;
    } else if (IsTextFormat(name)) {
      if (kind < kText) kind = kText;
    }
  }
  return kind;
}

// Prefixes the text with its byte count: "ab" becomes 02 00 00 00 'a' 'b'.
std::string ClipBoardManager::EncodePrivate(const std::string& text) {
  return LittleEndian32(static_cast<std::uint32_t>(text.size())) + text;
}

std::optional<std::string> ClipBoardManager::DecodePrivate(const std::string& bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t count = 0;
  // Rebuilds the little-endian count from the last prefix byte down: 05 00 00 00 followed by
  // "hello" gives 5.
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(bytes[i]);
  // Another program can put anything under our format's name: a count
  // beyond the bytes it sent is refused rather than read past.
  if (count == 0 || count > bytes.size() - 4) return std::nullopt;
  // Only the counted bytes are returned and trailing extra bytes are ignored; a zero count, an
  // empty text, was refused above.
  return bytes.substr(4, count);
}

int ClipBoardManager::Classify() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return ClassifyLocked();
}

int ClipBoardManager::ClassifyLocked() {
  const std::optional<std::vector<std::string>> formats = platform::Clipboard::Current().Formats();
  // A clipboard that cannot list its formats counts as holding nothing.
  return formats ? ClassifyFormats(*formats) : kNothing;
}

std::optional<std::string> ClipBoardManager::ReadText() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return platform::Clipboard::Current().Read(fmt::kText);
}

std::optional<std::string> ClipBoardManager::ReadPrivate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::optional<std::string> bytes = platform::Clipboard::Current().Read(kPrivateFormat);
  return bytes ? DecodePrivate(*bytes) : std::nullopt;
}

bool ClipBoardManager::WritePrivate(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return platform::Clipboard::Current().Replace({{kPrivateFormat, EncodePrivate(text)}});
}

std::vector<std::string> ClipBoardManager::ListFiles() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> files = ListFilesLocked();
  // The person copied them: pages may read them back.
  OfferedFiles::Instance().AddFiles(files);
  return files;
}

std::vector<std::string> ClipBoardManager::ListFilesLocked() {
  platform::Clipboard& clipboard = platform::Clipboard::Current();
  std::vector<std::string> uris;
  // The URI list is preferred; the copied-files format is read only when no URI list can be read.
  if (std::optional<std::string> list = clipboard.Read(fmt::kUriList)) {
    uris = FileUriList::UrisOf(*list, false);
  } else if (std::optional<std::string> copied = clipboard.Read(fmt::kCopiedFiles)) {
    uris = FileUriList::UrisOf(*copied, true);
  }
  std::vector<std::string> files;
  for (const std::string& uri : uris) {
    const std::string path = FileUriList::PathOfFileUri(uri);
    // Skips URIs that give no local path and paths at or over the buffer limit.
    if (path.empty() || path.size() >= kPathBufferChars) continue;
    std::error_code error;
    if (std::filesystem::exists(path, error)) files.push_back(path);
  }
  return files;
}

bool ClipBoardManager::Normalise(int kind) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::Clipboard& clipboard = platform::Clipboard::Current();
  // Keeps the PNG in bitmap_ and replaces the clipboard with that PNG alone, so other picture
  // formats are discarded.
  if (kind == kBitmap) {
    if (std::optional<std::string> png = clipboard.Read(fmt::kPng); png && !png->empty()) {
      bitmap_ = *png;
      clipboard.Replace({{fmt::kPng, bitmap_}});
    }
  } else if (kind == kFiles) {
    // Rebuilds both file formats from the files that exist, so missing ones vanish from the
    // clipboard; unlike ListFiles this does not offer them to pages.
    const std::vector<std::string> files = ListFilesLocked();
    if (!files.empty()) {
      std::string uri_list;
      std::string copied = "copy";
      for (const std::string& file : files) {
        const std::string uri = FileUriList::FileUriOfPath(file);
        uri_list += uri + "\r\n";
        copied += "\n" + uri;
      }
      clipboard.Replace(
          {{fmt::kUriList, uri_list}, {fmt::kCopiedFiles, copied}, {kDropFilesMarker, LittleEndian32(1)}});
    }
  }
  // The result depends only on the kind, not on whether anything was rewritten: true for kinds
  // from kText to kPrivate.
  return kind >= kText && kind <= kPrivate;
}

Json::Value ClipBoardManager::Describe() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int kind = ClassifyLocked();
  std::string value;
  if (kind == kText) {
    value = platform::Clipboard::Current().Read(fmt::kText).value_or("");
  } else if (kind == kFiles) {
    // Files are normalised rather than read, and their value stays empty, as it does for bitmaps
    // and kNothing; Normalise relocks the recursive mutex.
    Normalise(kind);
  } else if (kind == kPrivate) {
    const std::optional<std::string> bytes = platform::Clipboard::Current().Read(kPrivateFormat);
    if (bytes) value = DecodePrivate(*bytes).value_or("");
  }
  Json::Value answer(Json::objectValue);
  answer["type"] = kind;
  answer["value"] = value;
  return answer;
}

std::string ClipBoardManager::bitmap() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return bitmap_;
}

bool ClipBoardManager::PutText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The same text goes under both the plain text format and the explicit UTF-8 text/plain type.
  return platform::Clipboard::Current().Replace({{fmt::kText, text}, {"text/plain;charset=utf-8", text}});
}

std::optional<std::string> ClipBoardManager::ConvertPictureForPaste() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::Clipboard& clipboard = platform::Clipboard::Current();
  const std::optional<std::vector<std::string>> formats = clipboard.Formats();
  if (!formats) return std::nullopt;
  for (const std::string& format : *formats) {
    if (!IsBitmapFormat(format)) continue;
    // The first picture decides; only PNG is read, the form every X11
    // program offering a picture provides.
    std::optional<std::string> png = clipboard.Read(fmt::kPng);
    // A missing or empty PNG ends the search at once, even when other picture types follow in the
    // list.
    if (!png || png->empty()) return std::nullopt;
    if (!clipboard.Replace({{fmt::kPng, *png}})) return std::nullopt;
    return png;
  }
  return std::nullopt;
}
