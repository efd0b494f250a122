#pragma once
// The system clipboard as this program sees it: an ordered list of formats,
// each a name with its bytes. The gtk backend realises it on the X11
// CLIPBOARD selection (formats are selection targets), the sim backend
// keeps the list in memory (platform::sim::SimClipboard). Until a backend
// installs one, the clipboard cannot be opened.
//
// Thread rules: Formats, Read and Replace from any thread; an implementation
// never blocks the user-interface thread on another program. Install while
// no call runs (start-up, test set-up); an installed clipboard must outlive
// its installation.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ClipboardEntry {
  std::string format;
  std::string bytes;
};

// Format names shared by both backends: the X11 and freedesktop names.
namespace clipboard_format {
inline constexpr const char* kText = "UTF8_STRING";
inline constexpr const char* kPng = "image/png";
inline constexpr const char* kUriList = "text/uri-list";
inline constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
}  // namespace clipboard_format

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // The installed clipboard, or one that cannot be opened.
  static Clipboard& Current();
  // Null puts the closed one back.
  static void Install(Clipboard* clipboard);

  // The format names in the owner's order (empty when nothing is on the
  // clipboard); nullopt when the clipboard cannot be opened.
  virtual std::optional<std::vector<std::string>> Formats() = 0;
  // The bytes of `format`; nullopt when absent or the clipboard cannot be
  // opened. Any text format reads as UTF-8 text.
  virtual std::optional<std::string> Read(const std::string& format) = 0;
  // Replaces the whole content with `entries` (in that order); false when
  // the clipboard cannot be opened.
  virtual bool Replace(const std::vector<ClipboardEntry>& entries) = 0;
};

}  // namespace platform
