#pragma once
// The sim realisation of the toolkit's render port: a record per node with
// its whole state, fixed text metrics (7 px per character, 16 px per line)
// so that size rules are exact in tests, and the menus popped up. Tests act
// as the user through the same reports the gtk signal handlers make:
// click, check, clickRow, selectRow, chooseMenuItem. Like a real widget, a
// control that is hidden, disabled, or inside a hidden or disabled
// container (or an unselected stack page) cannot be acted on: those calls
// then report nothing and answer false.
//
// Thread rules: the thread that owns the host windows (the test's thread).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/RenderPort.h"

namespace platform::sim {

class SimRenderPort : public toolkit::RenderPort {
 public:
  static constexpr int kCharWidthPx = 7;
  static constexpr int kLineHeightPx = 16;

  struct Node {
    HWND host = nullptr;
    toolkit::NodeId parent = 0;
    toolkit::NodeState state;
    std::vector<toolkit::NodeId> children;
  };

  struct PoppedMenu {
    HWND owner = nullptr;
    toolkit::MenuContent menu;
    POINT screen;
  };

  // ---- RenderPort ----
  void attach(toolkit::RenderEvents* events) override;
  void createNode(HWND host, toolkit::NodeId node, toolkit::NodeId parent, int index,
                  const toolkit::NodeState& state) override;
  void updateNode(HWND host, toolkit::NodeId node, const toolkit::NodeState& state) override;
  void removeNode(HWND host, toolkit::NodeId node) override;
  void releaseHost(HWND host) override;
  void focusNode(HWND host, toolkit::NodeId node) override;
  SIZE measureText(const std::string& text, int max_width_px) const override;
  void popupMenu(HWND owner, const toolkit::MenuContent& menu, POINT screen) override;

  // ---- records ----
  const Node* node(toolkit::NodeId id) const;
  toolkit::NodeId root(HWND host) const;
  // The first node of the host (depth first) with that name, or with that
  // id below `under` (0: anywhere in the host); 0 when none.
  toolkit::NodeId find(HWND host, const std::string& name, toolkit::NodeId under = 0) const;
  toolkit::NodeId findId(HWND host, int id, toolkit::NodeId under = 0) const;
  const toolkit::NodeState* state(HWND host, const std::string& name) const;
  std::size_t nodeCount(HWND host) const;
  // The node that last took the focus in the host (0: none).
  toolkit::NodeId focused(HWND host) const;
  // Whether the user could see the node: it and every ancestor visible,
  // and each stack on the way shows the page that holds it.
  bool isShown(toolkit::NodeId id) const;
  // Shown and it and every ancestor enabled.
  bool isActionable(toolkit::NodeId id) const;
  // The open menu, if any, and every menu popped up so far.
  std::optional<PoppedMenu> openMenu() const { return open_menu_; }
  const std::vector<PoppedMenu>& menuHistory() const { return menu_history_; }

  // ---- playing the user ----
  bool click(HWND host, const std::string& name);
  bool click(toolkit::NodeId id);
  // Sets a check box (or selects a radio button) as the user would.
  bool check(HWND host, const std::string& name, bool checked);
  bool clickRow(HWND host, const std::string& list, int row);
  bool selectRow(HWND host, const std::string& list, int row);
  // Both select the row first, as a real list does.
  bool doubleClickRow(HWND host, const std::string& list, int row);
  bool rightClickRow(HWND host, const std::string& list, int row);
  bool editText(HWND host, const std::string& name, const std::string& text);
  // Chooses an item of the open menu; false for separators, greyed or
  // missing items, or without an open menu.
  bool chooseMenuItem(int command);
  bool dismissMenu();

 private:
  void removeSubtree(toolkit::NodeId id);
  toolkit::NodeId findIf(HWND host, toolkit::NodeId under,
                         const std::function<bool(const toolkit::NodeState&)>& match) const;
  toolkit::NodeId listNamed(HWND host, const std::string& list, int row) const;

  toolkit::RenderEvents* events_ = nullptr;
  std::map<toolkit::NodeId, Node> nodes_;
  std::map<HWND, toolkit::NodeId> roots_;
  std::map<HWND, toolkit::NodeId> focus_;
  std::optional<PoppedMenu> open_menu_;
  std::vector<PoppedMenu> menu_history_;
};

}  // namespace platform::sim
