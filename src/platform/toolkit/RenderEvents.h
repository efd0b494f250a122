#pragma once
// What a rendering backend reports about the user acting on realised
// controls. The gtk backend calls these from its signal handlers ("clicked",
// "toggled", "row-activated", "row-selected", "changed", a menu item's
// "activate"); the sim backend from its test calls. The toolkit turns each
// report into the events and window messages of the native windows.
//
// Thread rules: reports come on the thread that owns the host window,
// never from inside a RenderPort call. A report may end in the host window
// being destroyed (a box answers and closes); the backend must not touch
// the host's nodes after a report without checking they still exist.
#include <string>

#include "platform/WindowTypes.h"
#include "platform/toolkit/NodeState.h"

namespace platform::toolkit {

class RenderEvents {
 public:
  virtual ~RenderEvents() = default;

  // A button, link or image button was clicked.
  virtual void onClicked(HWND host, NodeId node) = 0;
  // A check box or radio button changed to `checked` by the user.
  virtual void onToggled(HWND host, NodeId node, bool checked) = 0;
  // A list row was clicked (activated); row -1 is a click beside the rows.
  virtual void onRowClicked(HWND host, NodeId list, int row) = 0;
  // The list's selected row changed (-1: none).
  virtual void onRowSelected(HWND host, NodeId list, int row) = 0;
  // A row was double-clicked, or right-clicked (the row is selected
  // first). Lists that ignore them need not say so.
  virtual void onRowDoubleClicked(HWND host, NodeId list, int row) { (void)host, (void)list, (void)row; }
  virtual void onRowContextClicked(HWND host, NodeId list, int row) { (void)host, (void)list, (void)row; }
  // The user changed an edit's text.
  virtual void onTextEdited(HWND host, NodeId node, const std::string& text) = 0;
  // A menu item was chosen; `owner` is the window the menu was opened for.
  virtual void onMenuCommand(HWND owner, int command) = 0;
  // The menu closed without a choice.
  virtual void onMenuDismissed(HWND owner) = 0;
};

}  // namespace platform::toolkit
