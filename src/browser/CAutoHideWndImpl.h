#pragma once
// Docking at the top screen edge: a window whose top reaches the edge slides
// up when the mouse leaves it, keeping a thin strip on screen, and slides
// back down when the mouse touches that strip.
//
// Timers of the window (ids fixed, the window procedure passes them here):
//   100  watch, every 100 ms: starts hiding or showing
//   101  hiding slide, every 15 ms: ten steps up, then topmost
//   102  showing slide, every 15 ms: down in steps of a tenth of the height
// The window procedure passes every message to OnMessage first; sizing,
// minimising, hiding and moving with the mouse suspend the behaviour, an
// activation change resumes it.
//
// Thread rules: user-interface thread only (the window's thread). Owned by
// the window object; `shadow` callbacks run synchronously.
#include <functional>

#include "platform/desktop/Messages.h"

class CAutoHideWndImpl {
 public:
  static constexpr UINT_PTR kWatchTimer = 100;
  static constexpr UINT_PTR kHideTimer = 101;
  static constexpr UINT_PTR kShowTimer = 102;
  static constexpr UINT kWatchPeriodMs = 100;
  static constexpr UINT kSlidePeriodMs = 15;
  static constexpr int kSteps = 10;

  // show_shadow(true/false) shows or hides the window's drop shadow.
  explicit CAutoHideWndImpl(std::function<void(bool)> show_shadow);

  void Attach(HWND hwnd) { hwnd_ = hwnd; }

  // Switching on starts the watch; switching off stops everything and puts
  // a window that is hidden above the edge back on screen.
  void SetAutoHide(bool on);
  // The unhide request: a hidden, idle window slides down and is activated.
  void Unhide(bool activate);

  // Sees every message of the window first; true when it consumed it (the
  // three timers).
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  bool enabled() const { return enabled_; }
  bool watching() const { return watching_; }
  bool hidden() const { return hidden_; }
  bool hiding() const { return hiding_; }
  bool showing() const { return showing_; }
  int step() const { return step_; }
  int strip() const { return strip_; }

 private:
  void StartWatch();
  void Stop();
  void OnWatchTick();
  void OnHideTick();
  void OnShowTick();
  void FinishShowing();
  bool Animating() const { return hiding_ || showing_; }

  std::function<void(bool)> show_shadow_;
  HWND hwnd_ = nullptr;

  bool watching_ = false;
  bool enabled_ = false;
  int strip_ = 1;
  int step_ = 1;
  bool hidden_ = false;
  bool hiding_ = false;
  bool showing_ = false;
  bool suspended_by_size_ = false;
  bool suspended_by_minimise_ = false;
  bool unhidden_on_request_ = false;
  bool activate_after_unhide_ = false;

  // What the user is doing between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE.
  bool user_moved_ = false;
  bool shadow_hidden_ = false;
};
