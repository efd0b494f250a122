#pragma once
// The notification-area icons, drawn here rather than loaded: a round badge
// with a white "V" in the program's blue (normal), in amber with a white
// dot beside the V (something waits: the blinking state), and in grey
// (offline). Drawn at 32 x 32; the tray host scales them to its size.
//
// Thread rules: any thread (pure).
#include <cstdint>
#include <memory>

#include "platform/desktop/TrayIcon.h"

namespace native {

class TrayIconArt {
 public:
  static constexpr int kSize = 32;
  static constexpr std::uint32_t kNormalColour = 0xFF1E6FD9;
  static constexpr std::uint32_t kBlinkColour = 0xFFF0A020;
  static constexpr std::uint32_t kGreyColour = 0xFF8C8C8C;

  // The icon of a tray state (0 normal, 1 blinking, 4 grey); null for any
  // other state.
  static std::shared_ptr<const platform::TrayIconImage> Draw(int state);
};

}  // namespace native
