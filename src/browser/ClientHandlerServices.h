#pragma once
// What the window client handlers need from services that other parts of
// the program own: the clipboard (copying a page's selection, turning a
// copied picture into the one form a page can paste), the list of files
// dropped for upload, and the platform manager's restart flag. Their owners
// install an implementation at start-up; until then the base class answers
// as if the clipboard could not be opened and logs what it drops, so
// windows work in headless runs and tests.
//
// Thread rules: every call on the user-interface thread. Install before the
// first window (or while no handler callback runs); the installed object
// must outlive every handler.
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

// A picture put on the clipboard by ConvertClipboardBitmapForPaste. The
// handler that asked keeps it until its next conversion; dropping it frees
// the picture.
class ClipboardBitmap {
 public:
  virtual ~ClipboardBitmap() = default;
};

class ClientHandlerServices {
 public:
  virtual ~ClientHandlerServices() = default;

  static ClientHandlerServices& Current();
  // Null puts the defaults back.
  static void Install(ClientHandlerServices* services);

  // ---- clipboard ----
  // Opens the clipboard for `owner`, empties it and puts `text` on it as
  // text. False when the clipboard could not be opened.
  virtual bool PutSelectionText(HWND owner, const std::string& text);
  // Opens the clipboard for `owner`; at the first device-independent
  // picture among its formats, converts it into a screen-compatible picture
  // of the same size, empties the clipboard and puts the converted picture
  // on it as the only format. Answers the converted picture, or null when
  // the clipboard could not be opened or holds no picture (then nothing
  // changed).
  virtual std::shared_ptr<ClipboardBitmap> ConvertClipboardBitmapForPaste(HWND owner);

  // ---- uploads ----
  // The files dragged onto a page replace the dropped-files list of the
  // pending uploads, which then counts as the current selection.
  virtual void SetDroppedUploadFiles(const std::vector<std::string>& files);

  // ---- platform manager ----
  // The next orderly quit ends with the updater's restart of the program.
  virtual void SetRestartFlag();

  // ---- loading ----
  // A window's main frame finished loading `url` (status as the engine
  // gives it).
  virtual void OnPageLoaded(const std::string& /*url*/, int /*http_status_code*/) {}
};
