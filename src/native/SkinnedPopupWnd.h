#pragma once
// The frame shared by the small skinned pop-ups (about and update windows):
// a pop-up whose caption "wnd_bkg_face" follows CSkinManager's skin, with
// "btn_close" and "btn_mini" in its caption, opened restored, centred and
// active, and closed by unregistering from CSkinManager and destroying the
// window. Subclasses fill their controls in onFrameReady, handle their
// other buttons in onClick and get a last word before closing in
// onClosing.
//
// Thread rules: the user-interface thread of the installed UiToolkit.
// Lifetime: the object outlives its window; a window opened by
// openSelfOwned deletes its object after its final message.
#include "native/toolkit/HostWnd.h"

namespace native {

class SkinnedPopupWnd : public HostWnd {
 public:
  explicit SkinnedPopupWnd(std::string layout_name);
  ~SkinnedPopupWnd() override;

  // Creates the window (owned by `owner`), shows it restored, centres it on
  // `owner` (the screen when null) and activates it; from then on the
  // window owns this object. False when it could not be made: the caller
  // still owns the object.
  bool openSelfOwned(HWND owner);

  // Runs onClosing, unregisters from CSkinManager and destroys the window;
  // a second call does nothing.
  void close();

 protected:
  // The caption's skin is applied and the window is a pop-up by now.
  virtual void onFrameReady() {}
  // A click on any control but "btn_close" and "btn_mini". May delete
  // this (through close) when the window is self-owned.
  virtual void onClick(Control& /*sender*/) {}
  // The user (or the window's own code) closes the window, not the owner
  // of the object: the window is still there.
  virtual void onClosing() {}

  void onInitDialog() final;
  void onEvent(const ControlEvent& event) final;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() final;

 private:
  bool self_owned_ = false;
  bool closing_ = false;
};

}  // namespace native
