#pragma once
// The port through which the native toolkit realises the control tree of a
// host window and pops up menus. The desktop backend has already made the
// host window itself (Backend::createWindow); the render port fills it:
// the gtk backend builds GTK widgets inside that window (see NodeState.h
// for the mapping), the sim backend keeps the nodes as records and measures
// text with fixed metrics.
//
// Thread rules: every call on the thread that owns the host window (the
// user-interface thread). Calls never report events: applying a state
// (a checked flag, a selected row, a text) is not the user's doing, so the
// gtk backend blocks its signal handlers while it applies one.
// Lifetime: the port outlives every host window realised through it and
// the toolkit attached to it. Nodes live from createNode until removeNode
// of them or of an ancestor, or until releaseHost of their host. Node ids
// are unique across hosts and never reused.
#include <string>

#include "platform/WindowTypes.h"
#include "platform/toolkit/MenuContent.h"
#include "platform/toolkit/NodeState.h"
#include "platform/toolkit/RenderEvents.h"

namespace platform::toolkit {

class RenderPort {
 public:
  virtual ~RenderPort() = default;

  // Reports go to `events` from now on; null stops them.
  virtual void attach(RenderEvents* events) = 0;

  // A node appears at `index` among the children of `parent` (0: it is
  // the host's root; a host has one root).
  virtual void createNode(HWND host, NodeId node, NodeId parent, int index, const NodeState& state) = 0;
  // The node's state changed (the whole state is passed again).
  virtual void updateNode(HWND host, NodeId node, const NodeState& state) = 0;
  // The node and everything below it go away.
  virtual void removeNode(HWND host, NodeId node) = 0;
  // Every node of the host goes away (the host window is being destroyed).
  virtual void releaseHost(HWND host) = 0;

  // The node takes the keyboard focus of its host window.
  virtual void focusNode(HWND host, NodeId node) = 0;

  // The size a text needs: its widest line and the height of all lines,
  // lines broken at '\n' and, when max_width_px > 0, wrapped to it.
  virtual SIZE measureText(const std::string& text, int max_width_px) const = 0;

  // Pops `menu` up at a screen point for `owner`; the choice comes back
  // through onMenuCommand or onMenuDismissed. A new pop-up replaces an open
  // one (which is dismissed).
  virtual void popupMenu(HWND owner, const MenuContent& menu, POINT screen) = 0;
};

}  // namespace platform::toolkit
