#pragma once
// The program's entry in the desktop's notification area. The gtk backend
// realises it as a freedesktop system-tray icon (XEmbed) or, on panels that
// show items over D-Bus only, a StatusNotifierItem (which has no hover
// report: no WM_MOUSEMOVE there; platform::gtk::DesktopTrayIcon), the sim backend
// keeps it in memory (platform::sim::SimTrayIcon). Until a backend installs
// one there is no notification area: adding fails and nothing is docked.
//
// The entry reports the pointer the way the icon's owner expects it: the
// callback message of the entry is posted to its window with the mouse
// message in lParam (WM_MOUSEMOVE while the pointer rests on the icon,
// WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP).
//
// Thread rules: the user-interface thread. Install while no call runs; an
// installed tray must outlive its installation.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

// Premultiplied-free 0xAARRGGBB pixels, row by row.
struct TrayIconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

struct TrayIconEntry {
  HWND window = nullptr;
  UINT callback_message = 0;
  std::string tooltip;
  // Null shows an empty (blank) icon.
  std::shared_ptr<const TrayIconImage> image;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // The installed tray, or one without a notification area.
  static TrayIcon& Current();
  // Null puts the absent one back.
  static void Install(TrayIcon* tray);

  // False when the entry exists already or there is no notification area.
  virtual bool Add(const TrayIconEntry& entry) = 0;
  // False when there is no entry.
  virtual bool Modify(const TrayIconEntry& entry) = 0;
  virtual bool Delete() = 0;
  // The entry exists and a tray host shows it: the user can reach the
  // program through it.
  virtual bool IsDocked() const = 0;
};

}  // namespace platform
