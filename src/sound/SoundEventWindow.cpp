/*
 * Creates a message-only window whose procedure sends the player-finished message and WM_TIMER to
 * the owner's handlers. Posters let other threads send a player number to that window.
 */
#include "sound/SoundEventWindow.h"

SoundEventWindow::SoundEventWindow(FinishedHandler on_finished, TimerHandler on_timer)
    : on_finished_(std::move(on_finished)), on_timer_(std::move(on_timer)) {
  hwnd_ = platform::CreateMessageWindow("VeltrionSoundEvents",
                                        [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                          // The player number travels in wparam; with no handler
                                          // set the message is still consumed.
                                          if (msg == kPlayerFinishedMessage) {
                                            if (on_finished_) on_finished_(static_cast<std::uint64_t>(wparam));
                                            return 0;
                                          }
                                          if (msg == WM_TIMER) {
                                            if (on_timer_) on_timer_(static_cast<UINT_PTR>(wparam));
                                            return 0;
                                          }
                                          return platform::DefWindowProc(hwnd, msg, wparam, lparam);
                                        });
}

SoundEventWindow::~SoundEventWindow() {
  // Without a desktop hwnd_ stays null, so there is no window to destroy.
  if (hwnd_) platform::DestroyWindow(hwnd_);
}

std::function<void()> SoundEventWindow::Poster(std::uint64_t player) const {
  // Captures only the handle, not this, so a poster that outlives the object posts to a destroyed
  // window.
  HWND hwnd = hwnd_;
  return [hwnd, player] { platform::PostMessage(hwnd, kPlayerFinishedMessage, static_cast<WPARAM>(player), 0); };
}
