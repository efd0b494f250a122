/*
 * Builds a native popup window from a layout document. create loads the layout through the current
 * toolkit's resources, LayoutBuilder turns its root element into a control tree, and the window is
 * created with windowProc as its procedure. WM_CREATE registers the host and realises the tree.
 * The WM_INITDIALOG sent right after creation lets onInitDialog run on the realised tree, and
 * WM_DESTROY releases the nodes again. User actions reach onEvent, which calls the handler
 * subscribed for the event type and the sender's name.
 */
#include "native/toolkit/HostWnd.h"

#include "native/toolkit/AttributeText.h"
#include "native/toolkit/UiToolkit.h"
#include "native/toolkit/Utf16Text.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

constexpr const char* kWindowClass = "VeltrionNativeWnd";

std::optional<SIZE> SizeAttribute(const XmlNode& node, const std::string& name) {
  // A missing attribute reads as empty text, which fails to parse, so an absent value and a bad
  // value both give nothing.
  auto v = AttributeText::Ints(node.attribute(name), 2);
  if (!v) return std::nullopt;
  return SIZE{(*v)[0], (*v)[1]};
}

bool Flag(const XmlNode& node, const std::string& name) {
  return AttributeText::Bool(node.attribute(name)).value_or(false);
}

}  // namespace

HostWnd::HostWnd(std::string layout_name) : layout_name_(std::move(layout_name)) {}

HostWnd::~HostWnd() {
  if (hwnd_) platform::DestroyWindow(hwnd_);
}

HWND HostWnd::create(HWND owner) {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) {
    last_error_ = "no toolkit";
    return nullptr;
  }
  auto doc = toolkit->resources().load(layout_name_, &last_error_);
  if (!doc) return nullptr;
  return createFromDocument(owner, *doc);
}

HWND HostWnd::createFromDocument(HWND owner, const XmlDocument& layout) {
  // A second call returns the existing window without rebuilding it.
  if (hwnd_) return hwnd_;
  toolkit_ = UiToolkit::Current();
  if (!toolkit_) {
    last_error_ = "no toolkit";
    return nullptr;
  }
  XmlNode top = layout.root();
  XmlNode root_element = top ? top.child("root") : XmlNode();
  if (!top || top.name() != "layout" || !root_element) {
    last_error_ = "not a window layout: " + layout_name_;
    return nullptr;
  }
  LayoutBuilder builder(&toolkit_->resources(), toolkit_->translator(), top.attribute("trContext"));
  std::string error;
  std::unique_ptr<Control> tree = builder.build(root_element, &error);
  if (!tree) {
    last_error_ = layout_name_ + ": " + error;
    return nullptr;
  }
  std::optional<SIZE> size = SizeAttribute(top, "size");
  // An absent size falls back to a default; only a size that is present but unparsable fails.
  if (!size && top.hasAttribute("size")) {
    last_error_ = layout_name_ + ": bad size";
    return nullptr;
  }
  // root_ and toolkit_ must be set before the window is created, because WM_CREATE arrives during
  // creation and realises root_.
  layout_ = layout;
  root_ = std::move(tree);
  min_size_ = SizeAttribute(top, "minsize");
  max_size_ = SizeAttribute(top, "maxsize");
  // Without size, a minsize of "400,250" gives 400 x 250; with neither attribute, the window is
  // 300 x 200.
  SIZE initial = size.value_or(min_size_.value_or(SIZE{300, 200}));

  DWORD style = WS_POPUP;
  DWORD ex_style = 0;
  if (Flag(top, "resizable")) style |= WS_THICKFRAME;
  if (Flag(top, "translucent")) ex_style |= WS_EX_LAYERED;
  if (Flag(top, "toolWindow")) ex_style |= WS_EX_TOOLWINDOW;
  if (Flag(top, "topmost")) ex_style |= WS_EX_TOPMOST;
  if (Flag(top, "appWnd")) ex_style |= WS_EX_APPWINDOW;

  HWND hwnd = platform::CreateWindowEx(ex_style, kWindowClass, builder.translate(top.attribute("title")), style, 0, 0,
                                       initial.cx, initial.cy, owner,
                                       [this](HWND h, UINT m, WPARAM w, LPARAM l) { return windowProc(h, m, w, l); });
  if (!hwnd) {
    last_error_ = "window not created";
    root_.reset();
    return nullptr;
  }
  platform::SendMessage(hwnd, WM_INITDIALOG, 0, 0);
  // hwnd_ was set by the WM_CREATE handler.
  return hwnd_;
}

std::string HostWnd::layoutAttribute(const std::string& name) const {
  XmlNode top = layout_.root();
  return top ? top.attribute(name) : std::string();
}

std::string HostWnd::translate(const std::string& text) const {
  const Translator* translator = toolkit_ ? toolkit_->translator() : nullptr;
  // Without a translator the text comes back unchanged.
  return translator ? translator->translate(layoutAttribute("trContext"), text) : text;
}

Control* HostWnd::findChildByName(const std::string& name) const {
  if (!root_) return nullptr;
  // Unlike Control::findChildByName, this also matches the root itself.
  return root_->name() == name ? root_.get() : root_->findChildByName(name);
}

Control* HostWnd::findChildById(int id) const {
  if (!root_) return nullptr;
  return root_->id() == id ? root_.get() : root_->findChildById(id);
}

Control* HostWnd::controlOfNode(platform::toolkit::NodeId node) const {
  return root_ ? root_->findByNode(node) : nullptr;
}

void HostWnd::subscribe(ControlEvent::Type type, const std::string& name, Handler handler) {
  // One handler is kept per event type and control name; subscribing again replaces it.
  handlers_[{type, name}] = std::move(handler);
}

SIZE HostWnd::sizeForText(const Control& text) const {
  XmlNode top = layout_.root();
  auto frame = AttributeText::Ints(top.attribute("frameSize"), 4).value_or(std::vector<int>{0, 0, 0, 0});
  SIZE minimum = min_size_.value_or(SIZE{0, 0});
  SIZE needed{0, 0};
  if (toolkit_) needed = toolkit_->port().measureText(text.text(), text.state().max_width_px);
  // frameSize is left, top, right, bottom around the text. Frame 10,20,10,30, a measured 200 x 40
  // and minsize 300,100 give max(220, 300) = 300 by max(90, 100) = 100.
  return SIZE{std::max(frame[0] + frame[2] + needed.cx, minimum.cx),
              std::max(frame[1] + frame[3] + needed.cy, minimum.cy)};
}

void HostWnd::centerOver(HWND other) {
  if (!hwnd_) return;
  RECT area = platform::GetWorkArea();
  // The work area is the fallback when other is null or no longer a window.
  if (other && platform::IsWindow(other)) platform::GetWindowRect(other, &area);
  RECT mine;
  platform::GetWindowRect(hwnd_, &mine);
  int x = area.left + (area.width() - mine.width()) / 2;
  int y = area.top + (area.height() - mine.height()) / 2;
  platform::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HostWnd::raiseEvent(const ControlEvent& event) { onEvent(event); }

void HostWnd::onEvent(const ControlEvent& event) {
  if (!event.sender) return;
  // Handlers are keyed by the sender's name, so an unnamed control only reaches a handler
  // subscribed under the empty name.
  auto it = handlers_.find({event.type, event.sender->name()});
  if (it == handlers_.end()) return;
  Handler handler = it->second;  // the handler may replace itself
  handler(event);
}

void HostWnd::onSkinChange(const std::string& skin) {
  if (skin.empty()) return;
  // Only the control named kCaptionFaceName takes the skin.
  if (Control* face = findChildByName(kCaptionFaceName)) face->setSkin(skin);
}

std::optional<LRESULT> HostWnd::onMessage(UINT, WPARAM, LPARAM) { return std::nullopt; }

LRESULT HostWnd::windowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    hwnd_ = hwnd;
    toolkit_->registerHost(this);
    root_->realize(*this, toolkit_->port(), 0, 0);
  }
  // The onMessage hook never sees creation or teardown here, so a subclass cannot swallow them;
  // WM_DESTROY still calls it below and ignores the answer.
  if (msg != WM_NCDESTROY && msg != WM_DESTROY && msg != WM_CREATE) {
    if (auto answer = onMessage(msg, wparam, lparam)) return *answer;
  }
  switch (msg) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Limits the user's resizing to minsize and maxsize when the layout gives them.
      if (min_size_) info->ptMinTrackSize = POINT{min_size_->cx, min_size_->cy};
      if (max_size_) info->ptMaxTrackSize = POINT{max_size_->cx, max_size_->cy};
      return 0;
    }
    case WM_INITDIALOG: onInitDialog(); return TRUE;
    case WM_TIMER: onTimer(static_cast<UINT_PTR>(wparam)); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A matched hot key is consumed and not passed on to DefWindowProc.
      if (auto id = hot_keys_.match(HotKeyTable::HeldModifiers(), static_cast<UINT>(wparam))) {
        onHotKey(*id);  // may destroy the window
        return 0;
      }
      break;
    case WM_COMMAND: onCommand(static_cast<int>(LOWORD(wparam))); return 0;
    case kSkinChangeMessage:
      // wparam carries a pointer to zero-terminated UTF-16 text.
      onSkinChange(Utf16Text::ZeroTerminatedToUtf8(reinterpret_cast<const char16_t*>(wparam)));
      return 0;
    case WM_DESTROY:
      onMessage(msg, wparam, lparam);
      // The port is told to release the host first; forgetNodes then clears the ids without
      // telling the port about each node.
      toolkit_->port().releaseHost(hwnd);
      if (root_) root_->forgetNodes();
      toolkit_->unregisterHost(hwnd);
      return 0;
    case WM_NCDESTROY:
      // Cleared so the destructor does not destroy the window a second time; nothing after
      // onFinalMessage touches members.
      hwnd_ = nullptr;
      onFinalMessage();  // may delete this
      return 0;
    default: break;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace native
