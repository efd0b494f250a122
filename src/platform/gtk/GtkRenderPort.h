#pragma once
// The toolkit's render port on the real desktop: each node of a host
// window's control tree becomes a GTK widget inside the GTK window the
// desktop backend made for the host (the mapping is in NodeState.h).
// Skins are CSS classes of one style provider of ours; the user's clicks,
// toggles, row choices, edits and menu choices come back through
// RenderEvents exactly as the sim backend's test calls report them.
//
// Thread rules: the GTK thread, like the desktop backend.
// Lifetime: outlives the toolkit attached to it. It may outlive the
// desktop backend's windows: a GTK window destroyed under it forgets its
// nodes, and `backend` is only asked while a host's root is created.
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/toolkit/RenderPort.h"

namespace platform::gtk {

class GtkDesktopBackend;

class GtkRenderPort : public toolkit::RenderPort {
 public:
  explicit GtkRenderPort(GtkDesktopBackend& backend);
  ~GtkRenderPort() override;
  GtkRenderPort(const GtkRenderPort&) = delete;
  GtkRenderPort& operator=(const GtkRenderPort&) = delete;

  // The CSS class a skin's widgets carry ("_skin.face.blue" ->
  // "skin-_skin-face-blue").
  static std::string SkinClass(const std::string& skin);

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

  // The widget realising a node (its outermost one); null when none.
  GtkWidget* widgetOf(toolkit::NodeId node) const;

 private:
  struct Node {
    HWND host = nullptr;
    toolkit::NodeId parent = 0;
    toolkit::NodeState state;
    GtkWidget* outer = nullptr;     // what the parent holds
    GtkWidget* control = nullptr;   // the widget the state applies to
    GtkWidget* children = nullptr;  // where children go (null: none)
    GtkWidget* header = nullptr;    // a list's column header row
    GtkCssProvider* colours = nullptr;
    std::vector<toolkit::NodeId> child_ids;
  };
  struct Signal;
  struct OpenMenu;

  void build(toolkit::NodeId id, Node& node);
  void apply(toolkit::NodeId id, Node& node, const toolkit::NodeState* before);
  void placeChild(Node& parent, Node& child, int index);
  void forgetSubtree(toolkit::NodeId id);
  void forgetHost(HWND host);
  int rowIndex(const Node& list, GtkListBoxRow* row) const;
  void connect(gpointer instance, const char* signal, GCallback callback, HWND host, toolkit::NodeId node);

  static void OnClicked(GtkWidget* widget, gpointer signal);
  static void OnToggled(GtkToggleButton* button, gpointer signal);
  static void OnRowActivated(GtkListBox* list, GtkListBoxRow* row, gpointer signal);
  static void OnRowSelected(GtkListBox* list, GtkListBoxRow* row, gpointer signal);
  static gboolean OnListButtonPress(GtkWidget* list, GdkEventButton* event, gpointer signal);
  static void OnEntryChanged(GtkEditable* editable, gpointer signal);
  static void OnBufferChanged(GtkTextBuffer* buffer, gpointer signal);
  static gboolean OnCaptionPress(GtkWidget* widget, GdkEventButton* event, gpointer signal);
  static gboolean OnDrawImage(GtkWidget* widget, cairo_t* cr, gpointer signal);
  static void OnHostWindowDestroyed(GtkWidget* window, gpointer self);
  static void OnMenuItemActivated(GtkMenuItem* item, gpointer open_menu);
  static void OnMenuDeactivated(GtkMenuShell* menu, gpointer open_menu);
  static gboolean ReportMenuDismissal(gpointer open_menu);

  GtkDesktopBackend& backend_;
  toolkit::RenderEvents* events_ = nullptr;
  // Set while a state is applied: the signals it raises are not the user's.
  bool applying_ = false;
  GtkCssProvider* skins_ = nullptr;
  GtkWidget* measuring_label_ = nullptr;
  std::map<toolkit::NodeId, Node> nodes_;
  std::map<HWND, toolkit::NodeId> roots_;
  std::map<HWND, GtkWidget*> host_windows_;
  GtkWidget* open_menu_ = nullptr;
  // Closed menus whose dismissal report is still to come.
  std::set<GtkWidget*> closing_menus_;
};

}  // namespace platform::gtk
