#pragma once
// Brings the end of a sound from GStreamer's thread to the thread that owns
// the players: a message-only window whose procedure hands each posted
// player number to the owner's handler. Its timers (SetTimer on hwnd())
// reach the owner's timer handler.
//
// Thread rules: construct and destroy on the owner's thread (the
// user-interface thread); PostFinished from any thread. A number posted
// after destruction is dropped by the desktop (the window is gone).
#include <cstdint>
#include <functional>

#include "platform/desktop/DesktopApi.h"

class SoundEventWindow {
 public:
  static constexpr UINT kPlayerFinishedMessage = WM_APP + 0x51;
  using FinishedHandler = std::function<void(std::uint64_t player)>;
  using TimerHandler = std::function<void(UINT_PTR timer_id)>;

  explicit SoundEventWindow(FinishedHandler on_finished, TimerHandler on_timer = {});
  ~SoundEventWindow();
  SoundEventWindow(const SoundEventWindow&) = delete;
  SoundEventWindow& operator=(const SoundEventWindow&) = delete;

  // Null without a desktop.
  HWND hwnd() const { return hwnd_; }
  // A callable for SoundStream that posts `player` to this window.
  std::function<void()> Poster(std::uint64_t player) const;

 private:
  FinishedHandler on_finished_;
  TimerHandler on_timer_;
  HWND hwnd_ = nullptr;
};
