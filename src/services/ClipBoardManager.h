#pragma once
// The clipboard service behind the pages' copy and paste: the page's own
// rich content in the private format "veltrion_js_data", and the kinds of
// content it recognises (text, a picture, files, private content) in the
// clipboard owner's format order. All access goes through the installed
// platform::Clipboard.
//
// Thread rules: any thread; one process-wide mutex serialises every
// operation from its first clipboard access to its last.
#include <json/value.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ClipBoardManager {
 public:
  enum Kind { kNothing = 0, kText = 1, kBitmap = 2, kFiles = 3, kPrivate = 4 };

  static constexpr const char* kPrivateFormat = "veltrion_js_data";
  static constexpr const char* kDropFilesMarker = "veltrion_dropfiles";

  static ClipBoardManager& Instance();

  // The kind by the formats in the owner's order: private content wins over
  // everything, then files, then a picture, then text. kNothing when the
  // clipboard cannot be opened or is empty.
  int Classify();
  std::optional<std::string> ReadText();
  // The private content's bytes; nullopt when absent, empty, or when its
  // count claims more bytes than the clipboard holds.
  std::optional<std::string> ReadPrivate();
  // Replaces the whole clipboard with the private format holding `text`.
  bool WritePrivate(const std::string& text);
  // The listed files that exist, in clipboard order.
  std::vector<std::string> ListFiles();
  // Re-puts a picture (kBitmap) or a file list (kFiles) in this service's
  // form; true for the kinds 1 to 4.
  bool Normalise(int kind);
  // {"type": kind, "value": text}: the text for kText, the private content
  // for kPrivate; for kFiles the file list is normalised first.
  Json::Value Describe();

  // The last picture taken from the clipboard (PNG bytes; empty at start).
  std::string bitmap() const;

  // ---- the browser windows' copy and paste ----
  // Replaces the clipboard with `text` in two forms: the system's text
  // format and plain text in UTF-8, so that every other program finds a
  // form it reads. False when the clipboard cannot be opened.
  bool PutText(const std::string& text);
  // Before a paste: when the clipboard holds a picture, it becomes the
  // clipboard's only content (as PNG), so the page pastes the picture and
  // not the text that came with it. Answers the picture's bytes; nullopt
  // when there is no picture (nothing changed).
  std::optional<std::string> ConvertPictureForPaste();

  // Pure helpers, exposed for the tests of the format rules.
  static int ClassifyFormats(const std::vector<std::string>& formats);
  static std::string EncodePrivate(const std::string& text);
  static std::optional<std::string> DecodePrivate(const std::string& bytes);

 private:
  ClipBoardManager() = default;

  int ClassifyLocked();
  std::vector<std::string> ListFilesLocked();

  mutable std::recursive_mutex mutex_;
  std::string bitmap_;
};
