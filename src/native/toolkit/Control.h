#pragma once
// One control of a native window's control tree: what a layout element
// becomes. The tree lives here, in the toolkit core; when its host window
// is realised every control gets a node in the render port, and each
// change of a property is pushed to that node at once.
//
// Controls are found by name or by numeric id; ids repeat from list row to
// list row, so a row's controls are found below the row.
//
// Thread rules: the thread that owns the host window.
// Lifetime: a control is owned by its parent (the root by its HostWnd);
// pointers to controls stay valid until the control is removed from the
// tree or the host window is destroyed.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/NodeState.h"

namespace platform::toolkit {
class RenderPort;
}

namespace native {

class HostWnd;

class Control {
 public:
  using NodeKind = platform::toolkit::NodeKind;
  using NodeId = platform::toolkit::NodeId;
  using NodeState = platform::toolkit::NodeState;

  Control(NodeKind kind, std::string element);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The layout element this control was built from ("button", "caption").
  const std::string& element() const { return element_; }
  NodeKind kind() const { return state_.kind; }
  const NodeState& state() const { return state_; }

  // ---- tree ----
  Control* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }
  std::size_t childCount() const { return children_.size(); }
  Control* child(std::size_t index) const;
  int indexOf(const Control* child) const;
  // Inserts at `index` (-1 or past the end: last); realised at once when
  // this control is.
  Control* insertChild(std::unique_ptr<Control> child, int index = -1);
  // Removes a direct child (and its node); null when it is not one.
  std::unique_ptr<Control> takeChild(Control* child);
  // Depth first below this control (not the control itself).
  Control* findChildByName(const std::string& name) const;
  Control* findChildById(int id) const;
  template <class T>
  T* findChildByName(const std::string& name) const {
    return dynamic_cast<T*>(findChildByName(name));
  }
  // The control realised as `node`, here or below.
  Control* findByNode(NodeId node);

  // ---- properties ----
  const std::string& name() const { return state_.name; }
  int id() const { return state_.id; }
  void setId(int id);
  const std::string& text() const { return state_.text; }
  void setText(const std::string& text);
  const std::string& tip() const { return state_.tip; }
  void setTip(const std::string& tip);
  // The control's own flag; whether the user sees it depends on the
  // ancestors too (isShown).
  bool isVisible() const { return state_.visible; }
  void setVisible(bool visible);
  bool isShown() const;
  bool isEnabled() const { return state_.enabled; }
  void setEnabled(bool enabled);
  bool isChecked() const { return state_.checked; }
  // A radio button that becomes checked unchecks the others of its group.
  void setChecked(bool checked);
  const std::string& skin() const { return state_.skin; }
  void setSkin(const std::string& skin);
  const std::string& textColour() const { return state_.text_colour; }
  void setTextColour(const std::string& colour);
  void setBackgroundColour(const std::string& colour);
  int stateIndex() const { return state_.state_index; }
  void setStateIndex(int index);
  int value() const { return state_.value; }
  // Kept within the range.
  void setValue(int value);
  void setRange(int minimum, int maximum);

  // Gives the control the keyboard focus (when realised).
  void setFocus();

  // Sets a property by its layout attribute name ("text", "visible",
  // "skin", "colorText", "margin" ...), as a layout would. Unknown names
  // are kept as extra attributes. False when the value does not parse.
  bool setAttribute(const std::string& name, const std::string& value);
  // Any attribute given by the layout or setAttribute, as text.
  std::string attribute(const std::string& name) const;

  // ---- realisation ----
  HostWnd* host() const { return host_; }
  NodeId nodeId() const { return node_; }
  bool isRealized() const { return node_ != 0; }
  // Creates this control's node (and its children's) under `parent_node`.
  void realize(HostWnd& host, platform::toolkit::RenderPort& port, NodeId parent_node, int index);
  // Forgets the nodes without telling the port (the host was released).
  void forgetNodes();

 protected:
  NodeState& mutableState() { return state_; }
  // Pushes the state to the node, when realised.
  void changed();
  // For subclasses that keep attributes of their own.
  // Hooks: the node was made / is gone; the skin changed.
  virtual void onRealized() {}
  virtual void onForgotten() {}
  virtual void onSkinChanged() {}
  // Nothing when the name is not the subclass's; else whether it parsed.
  virtual std::optional<bool> setOwnAttribute(const std::string& name, const std::string& value);

 private:
  void removeNode();

  std::string element_;
  NodeState state_;
  Control* parent_ = nullptr;
  std::vector<std::unique_ptr<Control>> children_;
  std::map<std::string, std::string> attributes_;
  HostWnd* host_ = nullptr;
  platform::toolkit::RenderPort* port_ = nullptr;
  NodeId node_ = 0;
};

}  // namespace native
