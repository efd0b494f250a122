#pragma once
// The drop shadow of a browser window: a translucent tool window owned by
// the browser window, kept directly below it in z-order and larger by fixed
// margins (11 left, 10 top, 11 right, 12 bottom). For a resizable window it
// is also the resize frame: sizing the shadow sizes the window.
//
// The browser window passes each of its messages to OnOwnerMessage before
// handling it, which keeps the shadow in step with moves, activation, size
// and visibility. A window that fills the work area has no visible shadow.
// While the window is disabled (a modal child is open) the user cannot move
// or size it through the shadow.
//
// Layout of the shadow host: "LAYOUT:XML_NORMALSHADOW", translucent,
// resizable, margin 25 on every side, one child filling it drawn with the
// skin "_skin.normalshadow"; drawing is the backend's business.
//
// Only where translucent windows are composited (a compositing manager
// runs) is there a shadow window at all; elsewhere the object keeps its
// state and does nothing, and the window's own edges size it. The shadow
// lets every click through, so sizing is always by the window's edges.
//
// Thread rules: user-interface thread only. Owned (shared) by its browser
// window, which destroys it before destroying itself.
#include "platform/desktop/Messages.h"

class CShadow {
 public:
  static constexpr int kMarginLeft = 11;
  static constexpr int kMarginTop = 10;
  static constexpr int kMarginRight = 11;
  static constexpr int kMarginBottom = 12;
  static constexpr const char* kLayout = "LAYOUT:XML_NORMALSHADOW";
  static constexpr const char* kSkin = "_skin.normalshadow";
  static constexpr int kLayoutMargin = 25;

  CShadow() = default;
  ~CShadow();
  CShadow(const CShadow&) = delete;
  CShadow& operator=(const CShadow&) = delete;

  // Creates the shadow window owned by `window` and places it (none
  // without compositing). False when the native window could not be created.
  bool Create(HWND window, bool resizable);
  void Destroy();
  HWND hwnd() const { return hwnd_; }

  // The window's tracking limits; the shadow's own are these plus margins.
  void SetLimits(int min_width, int min_height, int max_width, int max_height);

  // Shows the shadow at its place (unless the window fills the work area
  // or is not visible), or hides it.
  void Show(bool show);
  // Places the shadow below the window, grown by the margins.
  void Reposition();

  void OnOwnerMessage(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool WindowFillsWorkArea() const;

  HWND hwnd_ = nullptr;
  HWND window_ = nullptr;
  bool resizable_ = false;
  int min_width_ = 0, min_height_ = 0, max_width_ = 0, max_height_ = 0;
  bool in_user_move_ = false;
  bool frozen_ = false;  // the user's move started while the window was disabled
  bool placing_ = false;
};
