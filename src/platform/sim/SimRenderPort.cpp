/*
 * Mirrors the toolkit's node trees in memory: nodes keyed by id with a parent and an ordered child
 * list, one root per host window, a focused node per host and at most one open popup menu. Tests
 * find nodes by name or id and act on them. Each action checks that the node is shown and enabled,
 * then reports to the attached RenderEvents as the user's input. Node state itself changes only
 * through createNode and updateNode. Text is measured with fixed per-character metrics.
 */
#include "platform/sim/SimRenderPort.h"

#include <algorithm>

namespace platform::sim {

using toolkit::NodeId;
using toolkit::NodeKind;
using toolkit::NodeState;

namespace {

// Characters, not bytes: a Chinese character is as wide as a Latin one in
// the sim's metrics.
int CharacterCount(const std::string& text) {
  int count = 0;
  for (unsigned char c : text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "é"
    // counts once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

void SimRenderPort::attach(toolkit::RenderEvents* events) { events_ = events; }

void SimRenderPort::createNode(HWND host, NodeId node, NodeId parent, int index, const NodeState& state) {
  Node record;
  record.host = host;
  record.parent = parent;
  record.state = state;
  // Creating an id again replaces its record, which starts with an empty child list.
  nodes_[node] = record;
  if (parent == 0) {
    // Parent 0 marks a root; a later root for the same host takes its place in roots_.
    roots_[host] = node;
    return;
  }
  auto it = nodes_.find(parent);
  // When the parent is unknown, the node is stored but sits in no child list.
  if (it == nodes_.end()) return;
  auto& children = it->second.children;
  // Out-of-range positions are clamped: with 3 children, index 7 appends and index -1 inserts
  // first.
  index = std::clamp(index, 0, static_cast<int>(children.size()));
  children.insert(children.begin() + index, node);
}

void SimRenderPort::updateNode(HWND, NodeId node, const NodeState& state) {
  auto it = nodes_.find(node);
  if (it != nodes_.end()) it->second.state = state;
}

void SimRenderPort::removeSubtree(NodeId id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  // Children are removed before their parent. The parent's own entry in its parent's list is left
  // for removeNode.
  std::vector<NodeId> children = it->second.children;
  for (NodeId child : children) removeSubtree(child);
  nodes_.erase(id);
}

void SimRenderPort::removeNode(HWND host, NodeId node) {
  auto it = nodes_.find(node);
  if (it == nodes_.end()) return;
  NodeId parent = it->second.parent;
  removeSubtree(node);
  if (auto p = nodes_.find(parent); p != nodes_.end()) {
    auto& siblings = p->second.children;
    // Drops the node from its parent's list. It leaves roots_ only if it is still that host's
    // root.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  }
  if (auto r = roots_.find(host); r != roots_.end() && r->second == node) roots_.erase(r);
}

void SimRenderPort::releaseHost(HWND host) {
  auto r = roots_.find(host);
  if (r == roots_.end()) return;
  removeSubtree(r->second);
  roots_.erase(r);
  focus_.erase(host);
  // The host's menu is closed without an onMenuDismissed.
  if (open_menu_ && open_menu_->owner == host) open_menu_.reset();
}

void SimRenderPort::focusNode(HWND host, NodeId node) {
  // Focus on an unknown node is ignored.
  if (nodes_.count(node)) focus_[host] = node;
}

NodeId SimRenderPort::focused(HWND host) const {
  auto it = focus_.find(host);
  // Reads 0 when the focused node has since been removed, because removal does not clear focus_.
  return it != focus_.end() && nodes_.count(it->second) ? it->second : 0;
}

SIZE SimRenderPort::measureText(const std::string& text, int max_width_px) const {
  if (text.empty()) return SIZE{0, 0};
  int widest = 0;
  int lines = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    // Each '\n' starts a line. "ab\n" is two lines, the second empty with width 0, while "" alone
    // is 0 by 0.
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int width = CharacterCount(line) * kCharWidthPx;
    int line_count = 1;
    // Wrapping counts characters, with no word breaks. A line of 25 characters with room for 10
    // becomes 3 lines, 10 characters wide. A max of 0 or less never wraps.
    if (max_width_px > 0 && width > max_width_px) {
      // At least one character per line, even when the width is narrower than one.
      int per_line = std::max(1, max_width_px / kCharWidthPx);
      int chars = CharacterCount(line);
      line_count = (chars + per_line - 1) / per_line;
      width = per_line * kCharWidthPx;
    }
    widest = std::max(widest, width);
    lines += line_count;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return SIZE{widest, lines * kLineHeightPx};
}

void SimRenderPort::popupMenu(HWND owner, const toolkit::MenuContent& menu, POINT screen) {
  // A new popup first dismisses the open one, reporting onMenuDismissed, so only one is ever open.
  // Without events the old one is replaced silently. Every popup is appended to the history.
  if (open_menu_ && events_) {
    HWND previous = open_menu_->owner;
    open_menu_.reset();
    events_->onMenuDismissed(previous);
  }
  open_menu_ = PoppedMenu{owner, menu, screen};
  menu_history_.push_back(*open_menu_);
}

const SimRenderPort::Node* SimRenderPort::node(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

NodeId SimRenderPort::root(HWND host) const {
  auto it = roots_.find(host);
  return it == roots_.end() ? 0 : it->second;
}

NodeId SimRenderPort::findIf(HWND host, NodeId under, const std::function<bool(const NodeState&)>& match) const {
  // The search starts at under, or at the host's root when under is 0. under itself never matches,
  // only its descendants, while the root can match.
  NodeId start = under != 0 ? under : root(host);
  const Node* n = node(start);
  if (!n) return 0;
  std::vector<NodeId> pending{start};
  while (!pending.empty()) {
    NodeId id = pending.front();
    // Taking from the front and inserting children at the front gives pre-order: for a root R with
    // children A (holding B) and C, the order is R, A, B, C.
    pending.erase(pending.begin());
    const Node* current = node(id);
    if (!current) continue;
    if (id != under && match(current->state)) return id;
    // Depth first, in child order.
    pending.insert(pending.begin(), current->children.begin(), current->children.end());
  }
  // Returns 0 when nothing matches or the start node is unknown.
  return 0;
}

NodeId SimRenderPort::find(HWND host, const std::string& name, NodeId under) const {
  return findIf(host, under, [&](const NodeState& s) { return s.name == name; });
}

NodeId SimRenderPort::findId(HWND host, int id, NodeId under) const {
  return findIf(host, under, [&](const NodeState& s) { return s.id == id; });
}

const NodeState* SimRenderPort::state(HWND host, const std::string& name) const {
  const Node* n = node(find(host, name));
  return n ? &n->state : nullptr;
}

std::size_t SimRenderPort::nodeCount(HWND host) const {
  // Counts every node created for this host, including nodes that sit in no tree.
  return static_cast<std::size_t>(
      std::count_if(nodes_.begin(), nodes_.end(), [&](const auto& entry) { return entry.second.host == host; }));
}

bool SimRenderPort::isShown(NodeId id) const {
  const Node* n = node(id);
  if (!n) return false;
  while (n) {
    // Walks up to the root. Every node on the way must be visible, and under a Stack only the
    // child at the stack's selected index is shown: with selected 1 and children X, Y, only Y is.
    if (!n->state.visible) return false;
    const Node* parent = node(n->parent);
    if (parent && parent->state.kind == NodeKind::Stack) {
      auto& siblings = parent->children;
      auto pos = std::find(siblings.begin(), siblings.end(), id);
      if (pos - siblings.begin() != parent->state.selected) return false;
    }
    id = n->parent;
    n = parent;
  }
  return true;
}

bool SimRenderPort::isActionable(NodeId id) const {
  if (!isShown(id)) return false;
  for (const Node* n = node(id); n; n = node(n->parent)) {
    // The node and every ancestor must be enabled, on top of being shown.
    if (!n->state.enabled) return false;
  }
  return true;
}

bool SimRenderPort::click(NodeId id) {
  const Node* n = node(id);
  if (!n || !events_ || !isActionable(id)) return false;
  HWND host = n->host;
  if (n->state.kind == NodeKind::Check || n->state.kind == NodeKind::Radio) {
    // A radio always reports true, even when already checked; a check box reports the opposite of
    // its current state. Neither changes until updateNode.
    bool now = n->state.kind == NodeKind::Radio ? true : !n->state.checked;
    events_->onToggled(host, id, now);
    return true;
  }
  // Every other kind reports a plain click.
  events_->onClicked(host, id);
  return true;
}

bool SimRenderPort::click(HWND host, const std::string& name) { return click(find(host, name)); }

bool SimRenderPort::check(HWND host, const std::string& name, bool checked) {
  NodeId id = find(host, name);
  const Node* n = node(id);
  if (!n || !events_ || !isActionable(id)) return false;
  // Reports the requested state even when it equals the current one.
  if (n->state.kind != NodeKind::Check && n->state.kind != NodeKind::Radio) return false;
  events_->onToggled(host, id, checked);
  return true;
}

NodeId SimRenderPort::listNamed(HWND host, const std::string& list, int row) const {
  NodeId id = find(host, list);
  const Node* n = node(id);
  if (!n || n->state.kind != NodeKind::List || !isActionable(id)) return 0;
  // Rows are the list's child nodes. Row -1, meaning no row, passes here; anything else must be
  // below the child count.
  if (row < -1 || row >= static_cast<int>(n->children.size())) return 0;
  return id;
}

bool SimRenderPort::clickRow(HWND host, const std::string& list, int row) {
  NodeId id = listNamed(host, list, row);
  if (id == 0 || !events_) return false;
  // A click on a row selects it first, as in a real list.
  if (row >= 0 && node(id)->state.selected != row) events_->onRowSelected(host, id, row);
  // The selection handler may have removed the list, so the click is reported only if the list
  // still exists; the call returns true either way.
  if (node(id)) events_->onRowClicked(host, id, row);
  return true;
}

bool SimRenderPort::doubleClickRow(HWND host, const std::string& list, int row) {
  NodeId id = listNamed(host, list, row);
  // Double and right clicks need a real row, so -1 fails.
  if (id == 0 || row < 0 || !events_) return false;
  if (node(id)->state.selected != row) events_->onRowSelected(host, id, row);
  if (node(id)) events_->onRowDoubleClicked(host, id, row);
  return true;
}

bool SimRenderPort::rightClickRow(HWND host, const std::string& list, int row) {
  NodeId id = listNamed(host, list, row);
  if (id == 0 || row < 0 || !events_) return false;
  if (node(id)->state.selected != row) events_->onRowSelected(host, id, row);
  if (node(id)) events_->onRowContextClicked(host, id, row);
  return true;
}

bool SimRenderPort::selectRow(HWND host, const std::string& list, int row) {
  NodeId id = listNamed(host, list, row);
  if (id == 0 || !events_) return false;
  // Reports even when the row is already selected, and accepts -1.
  events_->onRowSelected(host, id, row);
  return true;
}

bool SimRenderPort::editText(HWND host, const std::string& name, const std::string& text) {
  NodeId id = find(host, name);
  const Node* n = node(id);
  // Only a shown, enabled, writable Edit takes text; the whole text goes out in one event.
  if (!n || !events_ || n->state.kind != NodeKind::Edit || n->state.read_only || !isActionable(id)) return false;
  events_->onTextEdited(host, id, text);
  return true;
}

bool SimRenderPort::chooseMenuItem(int command) {
  if (!open_menu_ || !events_) return false;
  for (const auto& item : open_menu_->menu.items) {
    // Separators never match, and the first item with the id decides. A greyed item fails and
    // leaves the menu open.
    if (item.separator || item.id != command) continue;
    if (item.greyed) return false;
    HWND owner = open_menu_->owner;
    // The menu is closed before the command is reported. A handler that pops up another menu then
    // does not trigger an onMenuDismissed for this one.
    open_menu_.reset();
    events_->onMenuCommand(owner, command);
    return true;
  }
  return false;
}

bool SimRenderPort::dismissMenu() {
  // Fails without an open menu or an attached events sink.
  if (!open_menu_ || !events_) return false;
  HWND owner = open_menu_->owner;
  open_menu_.reset();
  events_->onMenuDismissed(owner);
  return true;
}

}  // namespace platform::sim
