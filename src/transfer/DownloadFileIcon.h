#pragma once
// The icon a download row shows for its file, told from the file's name
// alone (the file may not exist yet, or any more): the kind of file, which
// colours the icon, and up to four letters of its extension printed on it.
// The picture itself is the toolkit's file icon skin.
//
// Thread rules: any thread for the pure functions; Show on the
// user-interface thread.
#include <string>

#include "platform/toolkit/FileIconSkin.h"

namespace native {
class Control;
}

namespace transfer {

class DownloadFileIcon {
 public:
  static constexpr std::size_t kMaxLetters = 4;

  static platform::toolkit::FileIconKind KindOf(const std::string& file_name);
  // The extension in capitals when it is a short run of letters and
  // digits ("report.PDF" -> "PDF"); empty for none, a leading-dot name or
  // a longer or odd one.
  static std::string LettersOf(const std::string& file_name);
  // Puts the file's icon on the row's image control (null: nothing).
  static void Show(native::Control* image, const std::string& file_name);
};

}  // namespace transfer
