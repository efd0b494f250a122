#pragma once
// A native window built from a layout resource: a window of the desktop
// core whose content is the layout's control tree, realised through the
// render port. Window classes derive from it and handle the initialisation
// message, control events, timers, commands and their own messages.
//
// The layout's document element carries the window's attributes:
//   <layout title="系统设置" trContext="settings" size="660,380"
//           minsize="300,150" maxsize="..." resizable="0" translucent="1"
//           toolWindow="0" topmost="0" appWnd="1" frameSize="l,t,r,b">
//     <root> ...controls... </root>
//   </layout>
// Styles: always a pop-up; resizable adds a sizing frame (tracking limits
// from minsize and maxsize); translucent a layered window (composited);
// toolWindow no taskbar button; topmost the topmost band.
//
// Messages: WM_INITDIALOG after creation (the dialog-initialisation
// message), message 1112 (kSkinChangeMessage: wParam a zero-terminated
// UTF-16 caption skin name) sets the skin of the caption "wnd_bkg_face",
// WM_COMMAND carries menu commands.
//
// Thread rules: the thread that creates the window, which must be the
// thread of the installed UiToolkit's port.
// Lifetime: the object outlives its window; after the window's final
// message (onFinalMessage) a self-owned window may delete itself.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/toolkit/Control.h"
#include "native/toolkit/ControlEvent.h"
#include "native/toolkit/HotKeyTable.h"
#include "native/toolkit/LayoutBuilder.h"
#include "native/toolkit/XmlDocument.h"
#include "platform/desktop/Messages.h"

namespace native {

inline constexpr UINT WM_INITDIALOG = 0x0110;
// Sent to registered native windows when the caption skin changes.
inline constexpr UINT kSkinChangeMessage = WM_USER + 88;
// Every skinned window's caption.
inline constexpr const char* kCaptionFaceName = "wnd_bkg_face";

class UiToolkit;

class HostWnd {
 public:
  explicit HostWnd(std::string layout_name);
  virtual ~HostWnd();
  HostWnd(const HostWnd&) = delete;
  HostWnd& operator=(const HostWnd&) = delete;

  // Loads the layout, creates the window (hidden, at the layout's size,
  // owned by `owner`), realises the controls and sends WM_INITDIALOG.
  // Null when there is no toolkit, the layout is missing or broken (see
  // lastError), or the window could not be made.
  HWND create(HWND owner);
  // Like create, from a document instead of the named resource.
  HWND createFromDocument(HWND owner, const XmlDocument& layout);
  HWND hwnd() const { return hwnd_; }
  const std::string& layoutName() const { return layout_name_; }
  const std::string& lastError() const { return last_error_; }

  // The layout document as it was when the window was made.
  const XmlDocument& layout() const { return layout_; }
  std::string layoutAttribute(const std::string& name) const;
  // A text in the window's language (translator context of the layout).
  std::string translate(const std::string& text) const;

  Control* root() const { return root_.get(); }
  Control* findChildByName(const std::string& name) const;
  Control* findChildById(int id) const;
  template <class T>
  T* findChildByName(const std::string& name) const {
    return dynamic_cast<T*>(findChildByName(name));
  }
  Control* controlOfNode(platform::toolkit::NodeId node) const;

  // Handlers by control name, run by the default onEvent.
  using Handler = std::function<void(const ControlEvent&)>;
  void subscribe(ControlEvent::Type type, const std::string& name, Handler handler);

  // The width and height that fit `text` inside the layout's frameSize
  // (left, top, right, bottom) without going below its minsize.
  SIZE sizeForText(const Control& text) const;
  // Centres the window over `other` (the screen's work area when null).
  void centerOver(HWND other);

  // Called by the toolkit when a control of this window raises an event.
  void raiseEvent(const ControlEvent& event);

  // Keys this window answers while it has the keyboard (see HotKeyTable):
  // a key press matching an entry reaches onHotKey instead of the window.
  bool registerHotKey(int id, UINT modifiers, UINT virtual_key) { return hot_keys_.add(id, modifiers, virtual_key); }
  void unregisterHotKey(int id) { hot_keys_.remove(id); }

 protected:
  // WM_INITDIALOG. The controls are realised already.
  virtual void onInitDialog() {}
  // Default: the handler subscribed for the sender's name, if any.
  virtual void onEvent(const ControlEvent& event);
  virtual void onTimer(UINT_PTR /*id*/) {}
  virtual void onCommand(int /*command*/) {}
  // A key of registerHotKey was pressed in this window.
  virtual void onHotKey(int /*id*/) {}
  // Message 1112 with the caption skin name; default: set the caption's
  // skin unless the name is empty.
  virtual void onSkinChange(const std::string& skin);
  // Any message; answer a value to stop the default handling.
  virtual std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // The window is gone (WM_NCDESTROY): hwnd() is null now.
  virtual void onFinalMessage() {}

 private:
  LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  std::string layout_name_;
  std::string last_error_;
  XmlDocument layout_;
  std::unique_ptr<Control> root_;
  HWND hwnd_ = nullptr;
  UiToolkit* toolkit_ = nullptr;
  std::optional<SIZE> min_size_;
  std::optional<SIZE> max_size_;
  std::map<std::pair<ControlEvent::Type, std::string>, Handler> handlers_;
  HotKeyTable hot_keys_;
};

}  // namespace native
