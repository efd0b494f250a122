#pragma once
// How a person opens the about window on the real desktop: a right click on
// our icon in the tray (the trayer host at the screen's bottom right), then
// the menu's first item, "关于(检查更新)". A page's update check (code 205)
// runs quietly and opens nothing.
#include <optional>
#include <vector>

#include "app/DesktopInput.h"
#include "app/TrayerHost.h"
#include "app/X11Windows.h"
#include "support/WaitUntil.h"

namespace vt::test {

// True once the menu item was chosen; the caller waits for the window.
inline bool ChooseAboutFromTray(DesktopInput& input, int timeout_ms) {
  constexpr Rgb kIconBlue{0x1E, 0x6F, 0xD9};  // our icon's badge (native/TrayIconArt)
  constexpr int kMinIconPixels = 60;
  constexpr int kMenuItemHeight = 26;
  constexpr int kMenuRowsBeforeSignIn = 2;  // "关于(检查更新)" and "退出"
  const int width = TrayerHost::kWidth, height = TrayerHost::kHeight;
  int icon_x = 0, icon_y = 0;
  const bool icon = WaitUntil(
      [&] {
        const int left = input.ScreenWidth() - width, top = input.ScreenHeight() - height;
        const std::vector<Rgb> pixels = input.PixelsIn(left, top, width, height);
        long count = 0, sum_x = 0, sum_y = 0;
        for (int y = 0; y < height && !pixels.empty(); ++y) {
          for (int x = 0; x < width; ++x) {
            if (!pixels[static_cast<size_t>(y) * width + x].Near(kIconBlue, 12)) continue;
            ++count;
            sum_x += x;
            sum_y += y;
          }
        }
        if (count < kMinIconPixels) return false;
        icon_x = left + static_cast<int>(sum_x / count);
        icon_y = top + static_cast<int>(sum_y / count);
        return true;
      },
      timeout_ms);
  if (!icon) return false;
  input.Click(icon_x, icon_y, 3);
  std::optional<X11Window> menu;
  const bool opened = WaitUntil(
      [&] {
        for (const X11Window& popup : ViewablePopups()) {
          if (popup.height >= 2 * kMenuItemHeight && popup.x <= icon_x + 40 && popup.x + popup.width >= icon_x - 400) {
            menu = popup;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  if (!opened) return false;
  // As a person picks it: the pointer goes there first, then clicks.
  const int x = menu->x + menu->width / 2;
  const int y = menu->y + menu->height / (2 * kMenuRowsBeforeSignIn);
  input.GlideTo(x - 20, y, x, y);
  input.Click(x, y);
  return true;
}

}  // namespace vt::test
