/*
 * Keeps a control's properties in one NodeState and its children as owned pointers. Once realize
 * gives the control a node id, each setter that changes the state pushes the whole state to the
 * render port through changed(). Realisation walks the subtree top down, so each node is created
 * under an existing parent. takeChild removes a subtree's node, while forgetNodes only clears ids
 * when the host is gone. Node id 0 means not realised.
 */
#include "native/toolkit/Control.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "native/toolkit/AttributeText.h"
#include "native/toolkit/HostWnd.h"
#include "platform/toolkit/RenderPort.h"

namespace native {

using platform::toolkit::Align;
using platform::toolkit::NodeId;

namespace {

NodeId NextNodeId() {
  // One counter for every control in the process, starting at 1 because node id 0 marks an
  // unrealised control.
  static std::atomic<NodeId> next{1};
  return next++;
}

}  // namespace

Control::Control(NodeKind kind, std::string element) : element_(std::move(element)) { state_.kind = kind; }

Control::~Control() = default;

Control* Control::child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }

int Control::indexOf(const Control* child) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return static_cast<int>(i);
  }
  return -1;
}

Control* Control::insertChild(std::unique_ptr<Control> child, int index) {
  if (!child) return nullptr;
  // Out-of-range indexes append: with three children, index 7 or -1 inserts at 3.
  if (index < 0 || index > static_cast<int>(children_.size())) index = static_cast<int>(children_.size());
  child->parent_ = this;
  Control* raw = child.get();
  children_.insert(children_.begin() + index, std::move(child));
  // A child added to a live tree gets its node at the same position at once; otherwise it is
  // realised later with its parent.
  if (isRealized()) raw->realize(*host_, *port_, node_, index);
  return raw;
}

std::unique_ptr<Control> Control::takeChild(Control* child) {
  int index = indexOf(child);
  if (index < 0) return nullptr;
  std::unique_ptr<Control> out = std::move(children_[index]);
  children_.erase(children_.begin() + index);
  out->removeNode();
  out->parent_ = nullptr;
  return out;
}

Control* Control::findChildByName(const std::string& name) const {
  // Pre-order: a child is tested before its own descendants, and an earlier sibling's whole
  // subtree before a later sibling.
  for (const auto& c : children_) {
    if (c->name() == name) return c.get();
    if (Control* found = c->findChildByName(name)) return found;
  }
  return nullptr;
}

Control* Control::findChildById(int id) const {
  for (const auto& c : children_) {
    if (c->id() == id) return c.get();
    if (Control* found = c->findChildById(id)) return found;
  }
  return nullptr;
}

Control* Control::findByNode(NodeId node) {
  if (node_ == node) return this;
  for (const auto& c : children_) {
    if (Control* found = c->findByNode(node)) return found;
  }
  return nullptr;
}

void Control::setId(int id) {
  state_.id = id;
  changed();
}

void Control::setText(const std::string& text) {
  // Unchanged values return early so the port is not updated needlessly; setId and setTip push
  // even when the value is equal.
  if (state_.text == text) return;
  state_.text = text;
  changed();
}

void Control::setTip(const std::string& tip) {
  state_.tip = tip;
  changed();
}

void Control::setVisible(bool visible) {
  if (state_.visible == visible) return;
  state_.visible = visible;
  changed();
}

bool Control::isShown() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->state_.visible) return false;
    const Control* p = c->parent_;
    // Only the selected page of a Stack is shown: with selected 1, the child at index 0 is hidden
    // whatever its own flag says.
    if (p && p->kind() == NodeKind::Stack && p->indexOf(c) != p->state_.selected) return false;
  }
  return true;
}

void Control::setEnabled(bool enabled) {
  if (state_.enabled == enabled) return;
  state_.enabled = enabled;
  changed();
}

void Control::setChecked(bool checked) {
  if (checked && kind() == NodeKind::Radio) {
    // The group: radios of the same group name under the same host window;
    // without a name, the radio siblings.
    Control* scope = parent_;
    // For a named group the scope climbs to the topmost ancestor and every descendant is queued
    // below. For an unnamed group only the parent's direct children are scanned, because nothing
    // is queued.
    if (!state_.group.empty()) {
      while (scope && scope->parent_) scope = scope->parent_;
    }
    std::vector<Control*> pending;
    if (scope) pending.push_back(scope);
    while (!pending.empty()) {
      Control* c = pending.back();
      pending.pop_back();
      for (const auto& k : c->children_) {
        // Each radio unchecked this way pushes its own update; this control is skipped so that its
        // state is set below.
        if (k.get() != this && k->kind() == NodeKind::Radio && k->state_.group == state_.group && k->state_.checked) {
          k->state_.checked = false;
          k->changed();
        }
        if (!state_.group.empty()) pending.push_back(k.get());
      }
    }
  }
  // Unchecking, or checking any non-radio control, touches only this control's own flag.
  if (state_.checked == checked) return;
  state_.checked = checked;
  changed();
}

void Control::setSkin(const std::string& skin) {
  if (state_.skin == skin) return;
  state_.skin = skin;
  changed();
  onSkinChanged();
}

void Control::setTextColour(const std::string& colour) {
  state_.text_colour = colour;
  changed();
}

void Control::setBackgroundColour(const std::string& colour) {
  state_.background_colour = colour;
  changed();
}

void Control::setStateIndex(int index) {
  state_.state_index = index;
  changed();
}

void Control::setValue(int value) {
  // std::clamp needs low <= high, hence the max; with range 0..100, a value of 150 becomes 100.
  state_.value = std::clamp(value, state_.minimum, std::max(state_.minimum, state_.maximum));
  changed();
}

void Control::setRange(int minimum, int maximum) {
  state_.minimum = minimum;
  // An inverted range collapses to its minimum: setRange(10, 5) gives 10..10 and moves the value
  // to 10.
  state_.maximum = std::max(minimum, maximum);
  state_.value = std::clamp(state_.value, state_.minimum, state_.maximum);
  changed();
}

void Control::setFocus() {
  if (isRealized()) port_->focusNode(host_->hwnd(), node_);
}

std::optional<bool> Control::setOwnAttribute(const std::string&, const std::string&) { return std::nullopt; }

bool Control::setAttribute(const std::string& name, const std::string& value) {
  NodeState& s = state_;
  bool ok = true;
  // On a parse failure the field keeps its old value and ok turns false.
  auto as_int = [&](int& out) {
    auto v = AttributeText::Int(value);
    if (v) out = *v;
    ok = v.has_value();
  };
  auto as_bool = [&](bool& out) {
    auto v = AttributeText::Bool(value);
    if (v) out = *v;
    ok = v.has_value();
  };
  if (name == "name") {
    s.name = value;
  } else if (name == "id") {
    as_int(s.id);
  } else if (name == "text") {
    s.text = value;
  } else if (name == "tip") {
    s.tip = value;
  } else if (name == "visible") {
    as_bool(s.visible);
  } else if (name == "enable") {
    as_bool(s.enabled);
  } else if (name == "checked") {
    as_bool(s.checked);
  } else if (name == "skin") {
    s.skin = value;
  } else if (name == "colorText") {
    ok = AttributeText::IsColour(value);
    if (ok) s.text_colour = value;
  } else if (name == "colorBkgnd") {
    ok = AttributeText::IsColour(value);
    if (ok) s.background_colour = value;
  } else if (name == "iconIndex") {
    as_int(s.state_index);
  } else if (name == "width") {
    as_int(s.width_px);
  } else if (name == "height") {
    as_int(s.height_px);
  } else if (name == "size") {
    auto v = AttributeText::Ints(value, 2);
    ok = v.has_value();
    if (ok) s.width_px = (*v)[0], s.height_px = (*v)[1];
  } else if (name == "margin") {
    // One value for every side, or left,top,right,bottom.
    auto one = AttributeText::Int(value);
    auto four = AttributeText::Ints(value, 4);
    // Int is tried first, so "5" sets all four sides to 5, while "1,2,3,4" sets left, top, right
    // and bottom.
    if (one) {
      s.margins = {*one, *one, *one, *one};
    } else if (four) {
      s.margins = {(*four)[0], (*four)[1], (*four)[2], (*four)[3]};
    } else {
      ok = false;
    }
  } else if (name == "spacing") {
    as_int(s.spacing_px);
  } else if (name == "halign" || name == "valign") {
    auto a = AttributeText::Alignment(value);
    ok = a.has_value();
    if (ok) (name == "halign" ? s.halign : s.valign) = *a;
  } else if (name == "expand") {
    as_bool(s.expand);
  } else if (name == "multiLines") {
    as_bool(s.multi_line);
  } else if (name == "readOnly") {
    as_bool(s.read_only);
  } else if (name == "maxWidth") {
    as_int(s.max_width_px);
  } else if (name == "cueText") {
    s.cue_text = value;
  } else if (name == "group") {
    s.group = value;
  } else if (name == "min") {
    as_int(s.minimum);
  } else if (name == "max") {
    as_int(s.maximum);
  } else if (name == "value") {
    as_int(s.value);
  } else if (name == "itemHeight") {
    as_int(s.item_height_px);
  } else if (name == "dragWindow") {
    as_bool(s.drags_window);
  } else if (name == "headerHeight") {
    as_int(s.header_height_px);
  } else if (auto own = setOwnAttribute(name, value)) {
    ok = *own;
  } else {
    // Unknown names are only stored; nothing is pushed to the port.
    attributes_[name] = value;
    return true;
  }
  // A failed value is neither recorded nor pushed. Known attributes write the state directly, so
  // "checked" does not uncheck a radio's group and "skin" does not call onSkinChanged.
  if (!ok) return false;
  attributes_[name] = value;
  changed();
  return true;
}

std::string Control::attribute(const std::string& name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? std::string() : it->second;
}

void Control::realize(HostWnd& host, platform::toolkit::RenderPort& port, NodeId parent_node, int index) {
  host_ = &host;
  port_ = &port;
  node_ = NextNodeId();
  // The node gets the full current state, so changes made before realisation need no separate
  // push.
  port.createNode(host.hwnd(), node_, parent_node, index, state_);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    children_[i]->realize(host, port, node_, static_cast<int>(i));
  }
  onRealized();
}

void Control::forgetNodes() {
  // onForgotten is called only for controls that had a node; host_ is left set.
  if (node_ != 0) onForgotten();
  node_ = 0;
  port_ = nullptr;
  for (auto& c : children_) c->forgetNodes();
}

void Control::removeNode() {
  if (!isRealized()) return;
  // Only this control's node is removed through the port; forgetNodes then clears the ids of the
  // whole subtree.
  port_->removeNode(host_->hwnd(), node_);
  forgetNodes();
}

void Control::changed() {
  if (isRealized()) port_->updateNode(host_->hwnd(), node_, state_);
}

}  // namespace native
