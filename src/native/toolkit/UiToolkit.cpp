/*
 * Connects the render port to the native windows. The constructor makes itself the port's event
 * sink, loads the XML_INIT skins and the Chinese translator; the destructor detaches and clears
 * the installed pointer if it is this one. Each port report carries a host window handle and a
 * node: the handler finds the registered HostWnd, maps the node to a Control, checks its kind or
 * row, updates the control where the report changes it and then raises a ControlEvent. Animations
 * run on timers of one message window, created on first use, keyed by ids from a counter.
 */
#include "native/toolkit/UiToolkit.h"

#include "native/toolkit/HostWnd.h"
#include "native/toolkit/ImageControl.h"
#include "native/toolkit/ListControl.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

using platform::toolkit::NodeId;
using platform::toolkit::NodeKind;

namespace {
// The installed toolkit; the constructor does not set it, only Install does.
UiToolkit* g_current = nullptr;
}  // namespace

UiToolkit::UiToolkit(platform::toolkit::RenderPort& port) : port_(port) {
  port_.attach(this);
  // A failure here is ignored and leaves the pool without these skins.
  loadSkins("UIDEF:XML_INIT");
  // Chinese until the language flag says otherwise.
  setLanguage(false);
}

UiToolkit::~UiToolkit() {
  if (animation_window_) platform::DestroyWindow(animation_window_);
  port_.attach(nullptr);
  if (g_current == this) g_current = nullptr;
}

UiToolkit* UiToolkit::Current() { return g_current; }
void UiToolkit::Install(UiToolkit* toolkit) { g_current = toolkit; }

bool UiToolkit::setLanguage(bool english) {
  auto doc = resources_.load(english ? kEnglishTranslator : kChineseTranslator);
  auto translator = std::make_unique<Translator>();
  // On failure the old translator is dropped too, so translate returns texts unchanged.
  if (!doc || !translator->load(*doc)) {
    translator_.reset();
    return false;
  }
  translator_ = std::move(translator);
  return true;
}

std::string UiToolkit::translate(const std::string& context, const std::string& text) const {
  return translator_ ? translator_->translate(context, text) : text;
}

bool UiToolkit::loadSkins(const std::string& resource_name, std::string* error) {
  auto doc = resources_.load(resource_name, error);
  return doc && skins_.load(*doc, error);
}

bool UiToolkit::startAnimation(ImageControl* image, int first_delay_ms) {
  // Stopping first keeps at most one timer per image.
  stopAnimation(image);
  if (!animation_window_) {
    animation_window_ = platform::CreateMessageWindow("VeltrionAnimation", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m != WM_TIMER) return platform::DefWindowProc(h, m, w, l);
      auto it = animations_.find(static_cast<UINT_PTR>(w));
      // A tick for an id no longer listed (the image was stopped) kills that timer.
      if (it == animations_.end()) {
        platform::KillTimer(h, static_cast<UINT_PTR>(w));
        return LRESULT{0};
      }
      // A positive delay re-arms the same id; zero or less ends the animation and drops its entry.
      int next_delay_ms = it->second->advanceFrame();
      if (next_delay_ms > 0) {
        platform::SetTimer(h, it->first, static_cast<UINT>(next_delay_ms));
      } else {
        platform::KillTimer(h, it->first);
        animations_.erase(it);
      }
      return LRESULT{0};
    });
    if (!animation_window_) return false;
  }
  // Ids come from an increasing counter, so a stopped animation's id is not handed out again.
  UINT_PTR id = next_animation_id_++;
  // If the timer cannot be set, nothing is recorded.
  if (platform::SetTimer(animation_window_, id, static_cast<UINT>(first_delay_ms)) == 0) return false;
  animations_[id] = image;
  return true;
}

void UiToolkit::stopAnimation(ImageControl* image) {
  for (auto it = animations_.begin(); it != animations_.end();) {
    if (it->second == image) {
      platform::KillTimer(animation_window_, it->first);
      it = animations_.erase(it);
    } else {
      ++it;
    }
  }
}

void UiToolkit::registerHost(HostWnd* host) { hosts_[host->hwnd()] = host; }
void UiToolkit::unregisterHost(HWND hwnd) { hosts_.erase(hwnd); }

HostWnd* UiToolkit::host(HWND hwnd) const {
  auto it = hosts_.find(hwnd);
  return it == hosts_.end() ? nullptr : it->second;
}

void UiToolkit::onClicked(HWND hwnd, NodeId node) {
  HostWnd* h = host(hwnd);
  Control* c = h ? h->controlOfNode(node) : nullptr;
  if (!c) return;
  h->raiseEvent(ControlEvent{ControlEvent::Type::Click, c, -1, false, {}});
}

void UiToolkit::onToggled(HWND hwnd, NodeId node, bool checked) {
  HostWnd* h = host(hwnd);
  Control* c = h ? h->controlOfNode(node) : nullptr;
  // Reports for controls other than check boxes and radio buttons are ignored.
  if (!c || (c->kind() != NodeKind::Check && c->kind() != NodeKind::Radio)) return;
  // A radio button is only ever switched on by the user; the others of
  // its group go off.
  if (c->kind() == NodeKind::Radio && !checked) return;
  c->setChecked(checked);
  h->raiseEvent(ControlEvent{ControlEvent::Type::Check, c, -1, checked, {}});
}

void UiToolkit::onRowClicked(HWND hwnd, NodeId list, int row) {
  HostWnd* h = host(hwnd);
  auto* l = h ? dynamic_cast<ListControl*>(h->controlOfNode(list)) : nullptr;
  // Row -1 is accepted along with any valid row index.
  if (!l || row < -1 || row >= l->itemCount()) return;
  h->raiseEvent(ControlEvent{ControlEvent::Type::ItemClick, l, row, false, {}});
}

void UiToolkit::onRowSelected(HWND hwnd, NodeId list, int row) {
  HostWnd* h = host(hwnd);
  auto* l = h ? dynamic_cast<ListControl*>(h->controlOfNode(list)) : nullptr;
  // A report of the row already selected raises nothing. The selection is stored before the event,
  // so handlers read the new index.
  if (!l || row < -1 || row >= l->itemCount() || l->selectedIndex() == row) return;
  l->setSelectedIndex(row);
  h->raiseEvent(ControlEvent{ControlEvent::Type::SelectionChange, l, row, false, {}});
}

void UiToolkit::onRowDoubleClicked(HWND hwnd, NodeId list, int row) {
  HostWnd* h = host(hwnd);
  auto* l = h ? dynamic_cast<ListControl*>(h->controlOfNode(list)) : nullptr;
  // Only a real row counts, so -1 is dropped here.
  if (!l || row < 0 || row >= l->itemCount()) return;
  h->raiseEvent(ControlEvent{ControlEvent::Type::ItemDoubleClick, l, row, false, {}});
}

void UiToolkit::onRowContextClicked(HWND hwnd, NodeId list, int row) {
  HostWnd* h = host(hwnd);
  auto* l = h ? dynamic_cast<ListControl*>(h->controlOfNode(list)) : nullptr;
  if (!l || row < 0 || row >= l->itemCount()) return;
  h->raiseEvent(ControlEvent{ControlEvent::Type::ItemRightClick, l, row, false, {}});
}

void UiToolkit::onTextEdited(HWND hwnd, NodeId node, const std::string& text) {
  HostWnd* h = host(hwnd);
  Control* c = h ? h->controlOfNode(node) : nullptr;
  if (!c || c->kind() != NodeKind::Edit) return;
  // The control's text is updated before the event carries the same text.
  c->setText(text);
  h->raiseEvent(ControlEvent{ControlEvent::Type::TextEdit, c, -1, false, text});
}

void UiToolkit::onMenuCommand(HWND owner, int command) {
  // Posted, not sent, so the owner handles the command from its message queue.
  platform::PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

// Dismissing a menu needs no action.
void UiToolkit::onMenuDismissed(HWND) {}

}  // namespace native
