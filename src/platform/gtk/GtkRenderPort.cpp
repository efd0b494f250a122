/*
 * Mirrors a toolkit node tree in GTK widgets and reports the user's actions back through
 * RenderEvents. createNode builds each node's widgets and places them in the parent's container; a
 * root node becomes its host window's only child. createNode and updateNode then pass the node's
 * state to apply, which copies it onto the widgets. The nodes_ map is the shared state that every
 * entry point and signal handler looks nodes up in, by the id carried in each connection's Signal
 * record. While apply runs, applying_ makes every handler ignore the change signals that apply's
 * own setters raise. The file also paints image nodes with cairo, and pops up menus whose outcome
 * (a command or a dismissal) is reported once GTK has finished with them.
 */
#include "platform/gtk/GtkRenderPort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/gtk/AppIconPainter.h"
#include "platform/gtk/FileIconPainter.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/toolkit/FileIconSkin.h"
#include "platform/toolkit/MaskChannel.h"

namespace platform::gtk {

using toolkit::Align;
using toolkit::NodeId;
using toolkit::NodeKind;
using toolkit::NodeState;

namespace {

// Our skins. Faces are the gradient caption bars; buttons have their own
// look in every state so that a theme's buttons do not show through.
constexpr const char* kSkinCss = R"css(
.skin-_skin-face-blue { background-image: linear-gradient(to bottom, #2F7FD8, #1F63B5); color: #FFFFFF; }
.skin-_skin-face-qinghua, .skin-_skin-face-qinghua-big {
  background-image: linear-gradient(to bottom, #3C8D93, #24686E); color: #FFFFFF; }
.skin-_skin-face-xiyang, .skin-_skin-face-xiyang-big {
  background-image: linear-gradient(to bottom, #E07B39, #B85A22); color: #FFFFFF; }
.skin-_skin-msg-bkgnd, .skin-_skin-wnd-bkgnd { background-color: #FFFFFF; border: 1px solid #8FA4BC; color: #222222; }
button.skin-_skin-btn-normal {
  background-image: none; background-color: #F4F6F9; color: #222222; box-shadow: none; text-shadow: none;
  border: 1px solid #A9B5C3; border-radius: 3px; padding: 0 8px; min-height: 0; }
button.skin-_skin-btn-normal:hover { background-color: #E2EEFC; border-color: #2F7FD8; }
button.skin-_skin-btn-normal:active { background-color: #C4DAF4; border-color: #1F63B5; }
button.skin-_skin-btn-normal:disabled { background-color: #EEEEEE; color: #9A9A9A; border-color: #CCCCCC; }
button.skin-_skin-btn-close, button.skin-_skin-btn-mini {
  background-image: none; background-color: transparent; border: none; box-shadow: none; border-radius: 0;
  color: #FFFFFF; padding: 0; min-height: 0; min-width: 0; font-size: 14px;
  outline: none; text-shadow: none; -gtk-icon-shadow: none; }
button.skin-_skin-btn-close:backdrop, button.skin-_skin-btn-mini:backdrop { color: #FFFFFF; }
button.skin-_skin-btn-close:hover { background-color: #E81123; }
button.skin-_skin-btn-close:active { background-color: #A50E1B; }
button.skin-_skin-btn-mini:hover { background-color: rgba(255, 255, 255, 0.25); }
button.skin-_skin-btn-mini:active { background-color: rgba(0, 0, 0, 0.2); }
button.skin-_skin-btn-openfile, button.skin-_skin-btn-openfolder, button.skin-_skin-btn-delete,
button.skin-_skin-btn-retry {
  background-image: none; background-color: #F4F6F9; color: #1F63B5; box-shadow: none; text-shadow: none;
  border: 1px solid #A9B5C3; border-radius: 3px; padding: 0 4px; min-height: 0; min-width: 0; }
button.skin-_skin-btn-openfile:hover, button.skin-_skin-btn-openfolder:hover, button.skin-_skin-btn-delete:hover,
button.skin-_skin-btn-retry:hover { background-color: #E2EEFC; border-color: #2F7FD8; }
button.link { background: none; border: none; box-shadow: none; color: #1F63B5; padding: 0; }
.vt-native scrollbar, .vt-native scrollbar trough { background-color: transparent; border: none; }
.vt-native scrollbar slider {
  background-color: #B8C4D2; border: none; border-radius: 3px; min-width: 6px; min-height: 24px; margin: 3px; }
.vt-native scrollbar slider:hover { background-color: #8FA4BC; }
.vt-native scrollbar slider:active { background-color: #2F7FD8; }
button.link:hover { text-decoration-line: underline; }
.vt-native checkbutton check, .vt-native checkbutton check:backdrop {
  background-image: none; background-color: #FFFFFF; border: 1px solid #8FA4BC; border-radius: 2px;
  box-shadow: none; color: #FFFFFF; min-width: 14px; min-height: 14px; opacity: 1;
  transition: none; }
.vt-native checkbutton check:checked, .vt-native checkbutton check:checked:backdrop {
  background-color: #2F7FD8; border-color: #1F63B5; color: #FFFFFF; }
.vt-native checkbutton:focus, .vt-native checkbutton { outline: none; }
.vt-native scrolledwindow.frame { border: 1px solid #A9B5C3; border-radius: 0; background-color: #FFFFFF; }
.vt-native list row:selected, .vt-native list row:selected:backdrop {
  background-image: none; background-color: #D6E6FA; color: #222222; }
.vt-native list row:selected label { color: #222222; }
.vt-native list row:selected button.link label { color: #1F63B5; }
.vt-native progressbar trough {
  background-image: none; background-color: #E6ECF2; border: 1px solid #A9B5C3; border-radius: 2px; min-width: 0; }
.vt-native progressbar progress {
  background-image: none; background-color: #2F7FD8; border: none; border-radius: 1px; margin: 0; min-width: 0; }
)css";

// Themes draw a hairline bar centred in whatever height it gets; a layout's
// bar fills the height the layout gives it (trough border included).
void FillProgressHeight(GtkWidget* bar, int height_px) {
  // The trough's 1px border on each side is added to the min-height. For example, a height of 10
  // gives min-height 8px and a 10px bar. Unset (-1) and tiny heights keep the theme's look.
  if (height_px <= 2) return;
  const std::string css =
      "progressbar trough, progressbar progress { min-height: " + std::to_string(height_px - 2) + "px; }";
  // A per-widget provider one step above the screen-wide skins, so it wins over them.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // The style context holds its own reference, so the provider lives as long as the widget's style
  // does.
  g_object_unref(provider);
}

// What a glyph-skinned button shows when it has no text of its own.
const char* GlyphOfSkin(const std::string& skin) {
  // Skin names come in dotted form. A null result makes the button show its own text, which may be
  // empty.
  if (skin == "_skin.btn.close") return "\u00D7";
  if (skin == "_skin.btn.mini") return "\u2013";
  // The download rows' buttons.
  if (skin == "_skin.btn.openfile") return "\u2197";
  if (skin == "_skin.btn.openfolder") return "\u2302";
  if (skin == "_skin.btn.delete") return "\u2715";
  if (skin == "_skin.btn.retry") return "\u21BB";
  // The picture viewer's step buttons and tool bar.
  if (skin == "_skin.btn.prev") return "\u2039";
  if (skin == "_skin.btn.next") return "\u203A";
  if (skin == "_skin.btn.save") return "\u2193";
  if (skin == "_skin.btn.rotate") return "\u21BB";
  if (skin == "_skin.btn.copy") return "\u25A3";
  return nullptr;
}

// Fill, and any value not listed, maps to GTK_ALIGN_FILL.
GtkAlign ToGtk(Align align) {
  switch (align) {
    case Align::Start: return GTK_ALIGN_START;
    case Align::Center: return GTK_ALIGN_CENTER;
    case Align::End: return GTK_ALIGN_END;
    case Align::Fill: break;
  }
  return GTK_ALIGN_FILL;
}

}  // namespace

// What a signal handler needs: which node of which host, and the port.
// Owned by the signal's closure (freed with the widget).
struct GtkRenderPort::Signal {
  // Every signal connection made through connect gets its own record, so each handler knows which
  // host and node it serves.
  GtkRenderPort* port;
  HWND host;
  NodeId node;
  // Used as the closure's destroy notify. It runs when the handler is disconnected or its widget
  // or buffer is finalized, so the record never outlives its connection.
  static void Free(gpointer data, GClosure*) { delete static_cast<Signal*>(data); }
};

// A popped-up menu's owner and whether an item was chosen; owned by the
// GtkMenu.
struct GtkRenderPort::OpenMenu {
  // The destructor sets this to null, so callbacks that arrive later do nothing.
  GtkRenderPort* port;
  HWND owner;
  // Set by the first item activation. The deferred dismissal report reads it to tell a choice from
  // a dismissal.
  bool chosen = false;
};

// The skins apply to every widget on the default screen at application priority. Per-widget colour
// providers sit one level higher.
GtkRenderPort::GtkRenderPort(GtkDesktopBackend& backend) : backend_(backend) {
  skins_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(skins_, kSkinCss, -1, nullptr);
  if (GdkScreen* screen = gdk_screen_get_default()) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(skins_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // A hidden label that is never placed. Its floating reference is sunk so the port owns it. It
  // gives measureText the widgets' default font and Pango context.
  measuring_label_ = gtk_label_new(nullptr);
  g_object_ref_sink(measuring_label_);
}

GtkRenderPort::~GtkRenderPort() {
  // Menus still open or closing report to nobody from now on.
  if (open_menu_) closing_menus_.insert(open_menu_);
  // Covers the open menu and the ones still waiting for their deferred report. Their OpenMenu
  // loses its port before the deactivation below, whose handler then touches nothing of this port.
  for (GtkWidget* menu : closing_menus_) {
    if (auto* state = static_cast<OpenMenu*>(g_object_get_data(G_OBJECT(menu), "vt-open-menu"))) state->port = nullptr;
  }
  if (open_menu_) gtk_menu_shell_deactivate(GTK_MENU_SHELL(open_menu_));
  // Drops OnHostWindowDestroyed from each registered window, since it would otherwise call into a
  // destroyed port.
  for (auto& [host, window] : host_windows_) g_signal_handlers_disconnect_by_data(window, this);
  if (GdkScreen* screen = gdk_screen_get_default()) {
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(skins_));
  }
  g_object_unref(skins_);
  g_object_unref(measuring_label_);
}

// For example, "_skin.btn.close" becomes "skin-_skin-btn-close", which is the form the selectors
// in kSkinCss use.
std::string GtkRenderPort::SkinClass(const std::string& skin) {
  std::string name = "skin-" + skin;
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

// Until this is called, and whenever it is given null, every handler drops the user's actions
// unreported.
void GtkRenderPort::attach(toolkit::RenderEvents* events) { events_ = events; }

void GtkRenderPort::connect(gpointer widget, const char* signal, GCallback callback, HWND host, NodeId node) {
  // A fresh Signal per connection, owned by the closure. Two connections on one node therefore
  // never share a record.
  g_signal_connect_data(widget, signal, callback, new Signal{this, host, node}, &Signal::Free, GConnectFlags(0));
}

// Fills three widget slots. control takes values and signals. children receives child nodes and
// stays null for leaves. outer is what the parent holds, which is a wrapper when there is one.
void GtkRenderPort::build(NodeId id, Node& node) {
  const NodeState& s = node.state;
  switch (s.kind) {
    case NodeKind::VBox:
    case NodeKind::HBox: {
      // A negative spacing is taken as none.
      GtkWidget* box = gtk_box_new(s.kind == NodeKind::VBox ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                   std::max(0, s.spacing_px));
      node.control = node.children = node.outer = box;
      if (s.drags_window) {
        // A caption: presses on it (not on its buttons) move the window.
        GtkWidget* events = gtk_event_box_new();
        // An input-only event box. It catches presses without painting a window of its own, so the
        // caption's skin stays visible.
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(events), FALSE);
        gtk_container_add(GTK_CONTAINER(events), box);
        node.outer = events;
        connect(events, "button-press-event", G_CALLBACK(&GtkRenderPort::OnCaptionPress), node.host, id);
      }
      break;
    }
    case NodeKind::Overlay: node.control = node.children = node.outer = gtk_overlay_new(); break;
    case NodeKind::Stack: {
      GtkWidget* stack = gtk_stack_new();
      node.control = node.children = node.outer = stack;
      // With tabs, outer is a column with the switcher on top, while child pages still go into the
      // stack itself.
      if (s.show_tabs) {
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* switcher = gtk_stack_switcher_new();
        gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
        gtk_box_pack_start(GTK_BOX(column), switcher, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(column), stack, TRUE, TRUE, 0);
        node.outer = column;
      }
      break;
    }
    case NodeKind::Text: node.control = node.outer = gtk_label_new(nullptr); break;
    case NodeKind::Button:
    case NodeKind::Link:
      node.control = node.outer = gtk_button_new();
      if (s.kind == NodeKind::Link) {
        gtk_style_context_add_class(gtk_widget_get_style_context(node.control), "link");
        gtk_button_set_relief(GTK_BUTTON(node.control), GTK_RELIEF_NONE);
      }
      // Buttons of a box do not take the focus from a click: the focus
      // ring would be painted over the skin.
      gtk_widget_set_focus_on_click(node.control, FALSE);
      connect(node.control, "clicked", G_CALLBACK(&GtkRenderPort::OnClicked), node.host, id);
      break;
    case NodeKind::Check:
      node.control = node.outer = gtk_check_button_new();
      connect(node.control, "toggled", G_CALLBACK(&GtkRenderPort::OnToggled), node.host, id);
      break;
    case NodeKind::Radio: {
      node.control = node.outer = gtk_radio_button_new(nullptr);
      // Joins the first radio of the same host and the same non-empty group that already has a
      // widget. A radio with an empty group stays in a group of its own.
      for (const auto& [other_id, other] : nodes_) {
        if (other_id != id && other.host == node.host && other.state.kind == NodeKind::Radio && !s.group.empty() &&
            other.state.group == s.group && other.control) {
          gtk_radio_button_join_group(GTK_RADIO_BUTTON(node.control), GTK_RADIO_BUTTON(other.control));
          break;
        }
      }
      connect(node.control, "toggled", G_CALLBACK(&GtkRenderPort::OnToggled), node.host, id);
      break;
    }
    case NodeKind::Image:
      // Drawn entirely by OnDrawImage on each "draw".
      node.control = node.outer = gtk_drawing_area_new();
      // Pictures take the pointer themselves (the viewer zooms, drags and
      // clicks on them); the reports reach the window like any other and
      // GTK still passes unhandled events on to the containers.
      gtk_widget_add_events(node.control, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                              GDK_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
      connect(node.control, "draw", G_CALLBACK(&GtkRenderPort::OnDrawImage), node.host, id);
      break;
    case NodeKind::Progress:
      node.control = node.outer = gtk_progress_bar_new();
      // The bar's thickness comes from the height at build time only; apply does not call this
      // again.
      FillProgressHeight(node.control, s.height_px);
      break;
    case NodeKind::Edit:
      if (s.multi_line) {
        node.control = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(node.control), GTK_WRAP_WORD_CHAR);
        // A framed box with room around the text, like the single-line
        // entries: on a white window a bare text view has no visible edge.
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(node.control), 6);
        gtk_text_view_set_right_margin(GTK_TEXT_VIEW(node.control), 6);
        gtk_text_view_set_top_margin(GTK_TEXT_VIEW(node.control), 4);
        gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(node.control), 4);
        // The scrolled window is outer, and children stays null, so an edit holds no child nodes.
        node.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(node.outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(node.outer), node.control);
        // Connected on the buffer, not the view, because the buffer is what emits "changed".
        connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(node.control)), "changed",
                G_CALLBACK(&GtkRenderPort::OnBufferChanged), node.host, id);
      } else {
        node.control = node.outer = gtk_entry_new();
        connect(node.control, "changed", G_CALLBACK(&GtkRenderPort::OnEntryChanged), node.host, id);
      }
      break;
    case NodeKind::List: {
      GtkWidget* list = gtk_list_box_new();
      // Rows go straight into the list box, while outer stacks the column header above a scroller.
      node.control = node.children = list;
      node.outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      node.header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
      // No horizontal scrolling, so rows are sized to the list's width. Vertical scrolling appears
      // as needed.
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(scroller), list);
      gtk_box_pack_start(GTK_BOX(node.outer), node.header, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(node.outer), scroller, TRUE, TRUE, 0);
      connect(list, "row-activated", G_CALLBACK(&GtkRenderPort::OnRowActivated), node.host, id);
      connect(list, "row-selected", G_CALLBACK(&GtkRenderPort::OnRowSelected), node.host, id);
      // Press and release share one handler, which tells them apart by event type.
      connect(list, "button-press-event", G_CALLBACK(&GtkRenderPort::OnListButtonPress), node.host, id);
      connect(list, "button-release-event", G_CALLBACK(&GtkRenderPort::OnListButtonPress), node.host, id);
      break;
    }
    case NodeKind::ListRow: {
      node.control = node.outer = gtk_list_box_row_new();
      // The row's content box. apply treats it as a non-box parent, so expand works both ways
      // inside a row.
      node.children = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_container_add(GTK_CONTAINER(node.outer), node.children);
      break;
    }
    case NodeKind::Revealer: node.control = node.children = node.outer = gtk_revealer_new(); break;
  }
  // Every wrapper and inner widget starts visible. apply then sets outer's visibility from the
  // state.
  gtk_widget_show_all(node.outer);
}

// Chooses by the parent's container type. A parent with no children widget, and a revealer or
// other bin that already has a child, leave the child unplaced.
void GtkRenderPort::placeChild(Node& parent, Node& child, int index) {
  GtkWidget* into = parent.children;
  if (!into) return;
  if (GTK_IS_BOX(into)) {
    // Packed without expand, but filling. Expansion is set later through hexpand and vexpand in
    // apply. Packing at the end and then reordering puts the child at the sibling position index.
    gtk_box_pack_start(GTK_BOX(into), child.outer, FALSE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(into), child.outer, index);
  } else if (GTK_IS_STACK(into)) {
    // The widget's address makes a page name that is unique while the page exists.
    const std::string page_name = "page" + std::to_string(reinterpret_cast<std::uintptr_t>(child.outer));
    // The tab's title is the child's text, or its name when the text is empty.
    const std::string& title = child.state.text.empty() ? child.state.name : child.state.text;
    gtk_stack_add_titled(GTK_STACK(into), child.outer, page_name.c_str(), title.c_str());
  } else if (GTK_IS_LIST_BOX(into)) {
    gtk_list_box_insert(GTK_LIST_BOX(into), child.outer, index);
  } else if (GTK_IS_OVERLAY(into) && gtk_bin_get_child(GTK_BIN(into))) {
    gtk_overlay_add_overlay(GTK_OVERLAY(into), child.outer);
  } else if (GTK_IS_BIN(into) && !gtk_bin_get_child(GTK_BIN(into))) {
    gtk_container_add(GTK_CONTAINER(into), child.outer);
  }
}

// before is null on the first apply, and then everything is set. Otherwise skin classes, colours
// and list columns are redone only when they changed.
void GtkRenderPort::apply(NodeId, Node& node, const NodeState* before) {
  const NodeState& s = node.state;
  // Setters below raise toggled, changed and row-selected signals. The flag makes those handlers
  // ignore them, so a state pushed in is not reported back as a user action.
  applying_ = true;
  GtkWidget* outer = node.outer;
  GtkWidget* control = node.control;

  if (s.kind == NodeKind::Revealer) {
    // A revealer stays shown and animates its child in or out instead.
    gtk_widget_set_visible(outer, TRUE);
    gtk_revealer_set_reveal_child(GTK_REVEALER(outer), s.visible);
  } else {
    gtk_widget_set_visible(outer, s.visible);
  }
  gtk_widget_set_sensitive(outer, s.enabled);
  gtk_widget_set_tooltip_text(outer, s.tip.empty() ? nullptr : s.tip.c_str());
  // -1 in either dimension keeps the natural size there.
  gtk_widget_set_size_request(outer, s.width_px, s.height_px);
  gtk_widget_set_margin_start(outer, s.margins.left);
  gtk_widget_set_margin_top(outer, s.margins.top);
  gtk_widget_set_margin_end(outer, s.margins.right);
  gtk_widget_set_margin_bottom(outer, s.margins.bottom);
  gtk_widget_set_halign(outer, ToGtk(s.halign));
  gtk_widget_set_valign(outer, ToGtk(s.valign));
  if (!s.name.empty()) gtk_widget_set_name(control, s.name.c_str());

  // A fixed size stays fixed even when a child expands: GTK would
  // otherwise let the child's expanding spread up to this widget.
  if (s.width_px >= 0) gtk_widget_set_hexpand(outer, FALSE);
  if (s.height_px >= 0) gtk_widget_set_vexpand(outer, FALSE);
  // Expanding is along the parent box's direction; elsewhere both ways.
  // An unset expand is left alone so that it still follows the children.
  if (s.expand || (before && before->expand)) {
    auto parent = nodes_.find(node.parent);
    GtkWidget* into = parent == nodes_.end() ? nullptr : parent->second.children;
    // A list row's children widget is a box, but it is counted as not one here.
    const bool box = into && GTK_IS_BOX(into) && parent->second.state.kind != NodeKind::ListRow;
    const bool vertical = box && gtk_orientable_get_orientation(GTK_ORIENTABLE(into)) == GTK_ORIENTATION_VERTICAL;
    if ((!box || vertical) && s.height_px < 0) gtk_widget_set_vexpand(outer, s.expand);
    if ((!box || !vertical) && s.width_px < 0) gtk_widget_set_hexpand(outer, s.expand);
  }

  GtkStyleContext* style = gtk_widget_get_style_context(control);
  // The old skin class is removed only when the skin really changed. Adding the same class again
  // has no effect.
  if (before && !before->skin.empty() && before->skin != s.skin) {
    gtk_style_context_remove_class(style, SkinClass(before->skin).c_str());
  }
  if (!s.skin.empty()) gtk_style_context_add_class(style, SkinClass(s.skin).c_str());

  // Recomputed on the first apply, or when either colour changes. The previous provider is removed
  // and released first, so at most one per node exists.
  if (!before || before->text_colour != s.text_colour || before->background_colour != s.background_colour) {
    if (node.colours) {
      gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(node.colours));
      g_clear_object(&node.colours);
    }
    std::string css;
    if (!s.text_colour.empty()) css += "color: " + s.text_colour + ";";
    // background-image is cleared so a skin's gradient does not cover the chosen colour. For
    // example, text "#FF0000" with no background gives "* {color: #FF0000;}".
    if (!s.background_colour.empty()) css += "background-image: none; background-color: " + s.background_colour + ";";
    if (!css.empty()) {
      node.colours = gtk_css_provider_new();
      gtk_css_provider_load_from_data(node.colours, ("* {" + css + "}").c_str(), -1, nullptr);
      gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(node.colours),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
  }

  switch (s.kind) {
    case NodeKind::Text: {
      GtkLabel* label = GTK_LABEL(control);
      gtk_label_set_text(label, s.text.c_str());
      gtk_label_set_line_wrap(label, s.multi_line);
      gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
      gtk_label_set_xalign(label, 0.0f);
      // A single line is centred and cut short with an ellipsis; wrapped text starts at the top
      // and is never cut.
      gtk_label_set_yalign(label, s.multi_line ? 0.0f : 0.5f);
      gtk_label_set_ellipsize(label, s.multi_line ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
      if (s.multi_line && s.width_px < 0) {
        // GTK sizes a window for its contents' height at their least
        // width, which for a wrapping label is one word a line: hold the
        // label at the width the text was measured for, so the window is
        // as tall as the measure says.
        gtk_widget_set_size_request(outer, measureText(s.text, s.max_width_px).cx, s.height_px);
      }
      break;
    }
    case NodeKind::Button:
    case NodeKind::Link: {
      // A glyph replaces only empty text on a skin that has one.
      const char* glyph = s.text.empty() ? GlyphOfSkin(s.skin) : nullptr;
      gtk_button_set_label(GTK_BUTTON(control), glyph ? glyph : s.text.c_str());
      if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(control)); s.kind == NodeKind::Link && GTK_IS_LABEL(label)) {
        // A link reads as text: from the start of its place, and a long one
        // is cut short rather than pushing its neighbours away.
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      }
      break;
    }
    case NodeKind::Check:
    case NodeKind::Radio:
      gtk_button_set_label(GTK_BUTTON(control), s.text.c_str());
      // This emits toggled, which OnToggled ignores while applying_ is set.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), s.checked);
      break;
    case NodeKind::Image: gtk_widget_queue_draw(control); break;
    case NodeKind::Progress: {
      // The span is at least 1, so minimum == maximum does not divide by zero. For example,
      // minimum 0, maximum 200 and value 50 give 0.25. Values outside the range clamp to 0 or 1.
      const double span = std::max(1, s.maximum - s.minimum);
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control), std::clamp((s.value - s.minimum) / span, 0.0, 1.0));
      break;
    }
    case NodeKind::Edit:
      if (GTK_IS_ENTRY(control)) {
        GtkEntry* entry = GTK_ENTRY(control);
        // Text equal to the entry's is left alone, so an edit already recorded by OnEntryChanged
        // is not written back over the entry.
        if (s.text != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, s.text.c_str());
        gtk_editable_set_editable(GTK_EDITABLE(entry), !s.read_only);
        gtk_entry_set_placeholder_text(entry, s.cue_text.empty() ? nullptr : s.cue_text.c_str());
      } else {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(control));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // FALSE leaves hidden characters out. The returned string is newly allocated and freed
        // just below.
        gchar* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        if (s.text != current) gtk_text_buffer_set_text(buffer, s.text.c_str(), -1);
        g_free(current);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(control), !s.read_only);
      }
      break;
    case NodeKind::Stack:
      // selected indexes child_ids, which is kept in placement order. An out-of-range index leaves
      // the shown page as it is.
      if (s.selected >= 0 && s.selected < static_cast<int>(node.child_ids.size())) {
        auto page = nodes_.find(node.child_ids[s.selected]);
        if (page != nodes_.end() && page->second.outer) {
          gtk_stack_set_visible_child(GTK_STACK(control), page->second.outer);
        }
      }
      break;
    case NodeKind::List:
      // The header row is rebuilt only when the columns differ. All old title labels are
      // destroyed, then one label per column is made at its width, with the header height when
      // that is positive and the natural height otherwise.
      if (!before || before->columns != s.columns) {
        GList* old = gtk_container_get_children(GTK_CONTAINER(node.header));
        for (GList* it = old; it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
        g_list_free(old);
        for (const auto& column : s.columns) {
          GtkWidget* title = gtk_label_new(column.title.c_str());
          gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
          gtk_widget_set_size_request(title, column.width, s.header_height_px > 0 ? s.header_height_px : -1);
          gtk_box_pack_start(GTK_BOX(node.header), title, FALSE, FALSE, 0);
          gtk_widget_show(title);
        }
      }
      // Without columns the header takes no space.
      gtk_widget_set_visible(node.header, !s.columns.empty());
      // A negative index clears the selection. An index past the last row leaves the current
      // selection as it is.
      if (s.selected < 0) {
        gtk_list_box_unselect_all(GTK_LIST_BOX(control));
      } else if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(control), s.selected)) {
        gtk_list_box_select_row(GTK_LIST_BOX(control), row);
      }
      break;
    default: break;
  }
  applying_ = false;
}

void GtkRenderPort::createNode(HWND host, NodeId id, NodeId parent, int index, const NodeState& state) {
  // A duplicate id is ignored, and the existing node is kept untouched.
  if (nodes_.count(id)) return;
  Node& node = nodes_[id];
  node.host = host;
  node.parent = parent;
  node.state = state;
  build(id, node);
  // Parent 0 marks a root. A non-zero parent that is not in nodes_ leaves the node built but
  // placed nowhere.
  if (parent == 0) {
    roots_[host] = id;
    // Our scroll-bar and check-box looks apply inside native windows only.
    gtk_style_context_add_class(gtk_widget_get_style_context(node.outer), "vt-native");
    if (GtkWindow* window = backend_.GetGtkWindow(host)) {
      // A new root replaces whatever the window held, so each host window shows one root.
      GtkWidget* previous = gtk_bin_get_child(GTK_BIN(window));
      if (previous) gtk_container_remove(GTK_CONTAINER(window), previous);
      gtk_container_add(GTK_CONTAINER(window), node.outer);
      // Each window is registered once, with one destroy handler, however many roots it gets over
      // time.
      if (!host_windows_.count(host)) {
        host_windows_[host] = GTK_WIDGET(window);
        g_signal_connect(window, "destroy", G_CALLBACK(&GtkRenderPort::OnHostWindowDestroyed), this);
      }
    }
  } else if (auto p = nodes_.find(parent); p != nodes_.end()) {
    auto& siblings = p->second.child_ids;
    // For example, with 3 siblings an index of 10 appends at 3 and an index of -1 inserts at the
    // front. The child_ids order and the widget order stay the same.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, id);
    placeChild(p->second, node, index);
  }
  // Runs after placement, because the expand logic looks up the parent's container and its
  // orientation.
  apply(id, node, nullptr);
  // A stack shows the page it selects once that page exists.
  if (auto p = nodes_.find(parent); p != nodes_.end() && p->second.state.kind == NodeKind::Stack) {
    // The stack's own state is passed as before, so its skin and colour comparisons find no change
    // and only the page choice is redone.
    apply(parent, p->second, &p->second.state);
  }
}

void GtkRenderPort::updateNode(HWND, NodeId id, const NodeState& state) {
  auto it = nodes_.find(id);
  // Unknown nodes, and nodes without an outer widget, are ignored.
  if (it == nodes_.end() || !it->second.outer) return;
  // A copy, because the stored state is overwritten before apply compares the old and new states.
  const NodeState before = it->second.state;
  it->second.state = state;
  apply(id, it->second, &before);
}

// Removes map entries and each node's own colour-provider reference, depth first. Widgets are left
// for the caller to destroy.
void GtkRenderPort::forgetSubtree(NodeId id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  std::vector<NodeId> children = it->second.child_ids;
  for (NodeId child : children) forgetSubtree(child);
  if (it->second.colours) g_object_unref(it->second.colours);
  nodes_.erase(it);
}

void GtkRenderPort::removeNode(HWND host, NodeId id) {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return;
  // Read before forgetSubtree erases the entry. Destroying it also takes the descendants' widgets
  // and their Signal records.
  GtkWidget* outer = it->second.outer;
  if (auto p = nodes_.find(it->second.parent); p != nodes_.end()) {
    auto& siblings = p->second.child_ids;
    // Later siblings move down one index, which keeps a stack's selected index in line with its
    // pages.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
  }
  if (roots_.count(host) && roots_[host] == id) roots_.erase(host);
  forgetSubtree(id);
  if (outer) gtk_widget_destroy(outer);
}

void GtkRenderPort::releaseHost(HWND host) {
  // The root's tree goes first. The sweep in forgetHost then catches anything of this host left
  // outside it, such as nodes whose parent was never found.
  if (auto root = roots_.find(host); root != roots_.end()) removeNode(host, root->second);
  forgetHost(host);
}

// Only the port's records are cleared: the host's widgets are not destroyed here, which fits a
// window that is already being destroyed.
void GtkRenderPort::forgetHost(HWND host) {
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->second.host == host) {
      if (it->second.colours) g_object_unref(it->second.colours);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  roots_.erase(host);
  if (auto window = host_windows_.find(host); window != host_windows_.end()) {
    // Removes every handler of this window whose data is this port, which here means the destroy
    // handler.
    g_signal_handlers_disconnect_by_data(window->second, this);
    host_windows_.erase(window);
  }
}

void GtkRenderPort::OnHostWindowDestroyed(GtkWidget* window, gpointer self) {
  auto* port = static_cast<GtkRenderPort*>(self);
  for (const auto& [host, widget] : port->host_windows_) {
    if (widget == window) {
      // forgetHost erases from host_windows_, which this loop iterates, so the loop must end right
      // after the call.
      port->forgetHost(host);
      return;
    }
  }
}

void GtkRenderPort::focusNode(HWND, NodeId id) {
  auto it = nodes_.find(id);
  // Focus goes to control, so a multi-line edit focuses its text view rather than the scroller
  // around it.
  if (it != nodes_.end() && it->second.control) gtk_widget_grab_focus(it->second.control);
}

SIZE GtkRenderPort::measureText(const std::string& text, int max_width_px) const {
  PangoLayout* layout = gtk_widget_create_pango_layout(measuring_label_, text.c_str());
  // If max_width_px is not positive, there is no wrapping, and each paragraph measures as one
  // line. Widths are given in Pango units, for example 200px times PANGO_SCALE (1024).
  if (max_width_px > 0) {
    pango_layout_set_width(layout, max_width_px * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return SIZE{width, height};
}

GtkWidget* GtkRenderPort::widgetOf(NodeId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.outer;
}

// ---- the user's actions ----

void GtkRenderPort::OnClicked(GtkWidget*, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  // A widget can outlive its map entry after forgetHost, so the node is looked up before every
  // report.
  if (port->applying_ || !port->events_ || !port->nodes_.count(signal->node)) return;
  port->events_->onClicked(signal->host, signal->node);
}

void GtkRenderPort::OnToggled(GtkToggleButton* button, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return;
  const bool checked = gtk_toggle_button_get_active(button);
  // The stored state takes the new value first, so a later updateNode compares against what the
  // widget shows. For a radio group, GTK raises this for both the button turned off and the one
  // turned on, and each is reported.
  it->second.state.checked = checked;
  port->events_->onToggled(signal->host, signal->node, checked);
}

int GtkRenderPort::rowIndex(const Node&, GtkListBoxRow* row) const {
  // A null row (the selection cleared) gives -1. The node argument is not used.
  return row ? gtk_list_box_row_get_index(row) : -1;
}

void GtkRenderPort::OnRowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return;
  port->events_->onRowClicked(signal->host, signal->node, port->rowIndex(it->second, row));
}

void GtkRenderPort::OnRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return;
  // Selections made by apply are not reported. A cleared selection arrives with a null row and is
  // reported as -1.
  port->events_->onRowSelected(signal->host, signal->node, port->rowIndex(it->second, row));
}

gboolean GtkRenderPort::OnListButtonPress(GtkWidget* list, GdkEventButton* event, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return FALSE;
  // A right click selects its row on the press and opens the row's menu on
  // the release: a menu that opened on the press would take the release as
  // its own and close again.
  const bool secondary = event->button == GDK_BUTTON_SECONDARY;
  const bool context_press = event->type == GDK_BUTTON_PRESS && secondary;
  const bool context_release = event->type == GDK_BUTTON_RELEASE && secondary;
  const bool twice = event->type == GDK_2BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY;
  if (!context_press && !context_release && !twice) return FALSE;
  // The row under the pointer is found from the event's y.
  GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(list), static_cast<int>(event->y));
  if (!row) return FALSE;
  const int index = port->rowIndex(it->second, row);
  const HWND host = signal->host;
  const NodeId node = signal->node;
  if (context_press) {
    gtk_list_box_select_row(GTK_LIST_BOX(list), row);
    // TRUE keeps the list's own handling from also running on the right press.
    return TRUE;
  }
  if (context_release) {
    if (port->nodes_.count(node)) port->events_->onRowContextClicked(host, node, index);
    return TRUE;
  }
  // FALSE lets GTK go on with the double click, so the list's own row activation still follows.
  port->events_->onRowDoubleClicked(host, node, index);
  return FALSE;
}

void GtkRenderPort::OnEntryChanged(GtkEditable* editable, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return;
  std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
  // Storing the text first lets a later apply that sends the same text leave the entry alone.
  it->second.state.text = text;
  port->events_->onTextEdited(signal->host, signal->node, text);
}

void GtkRenderPort::OnBufferChanged(GtkTextBuffer* buffer, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  GtkRenderPort* port = signal->port;
  auto it = port->nodes_.find(signal->node);
  if (port->applying_ || !port->events_ || it == port->nodes_.end()) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  it->second.state.text = text;
  // Copied into a std::string before the GTK string is freed.
  std::string copy = text;
  g_free(text);
  port->events_->onTextEdited(signal->host, signal->node, copy);
}

gboolean GtkRenderPort::OnCaptionPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  // Only a single press of button 1 starts a drag. Double and triple presses, and other buttons,
  // pass on.
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  // Root coordinates are rounded to whole screen pixels for the backend's move drag.
  signal->port->backend_.beginMoveDrag(
      signal->host, POINT{static_cast<int>(std::lround(event->x_root)), static_cast<int>(std::lround(event->y_root))});
  return TRUE;
}

namespace {

// The pictures of our image skins, drawn here rather than loaded.
void PaintMessageIcon(GtkWidget* widget, cairo_t* cr, int width, int height, int state_index) {
  // A round badge with its sign. The boxes' layouts show state 0 for
  // every question whatever its kind, so state 0 is the neutral
  // information badge, not an alarm; then question, warning, error.
  static constexpr struct {
    double r, g, b;
    const char* sign;
  } kIcons[] = {
      {0.18, 0.50, 0.85, "i"}, {0.18, 0.50, 0.85, "?"}, {0.93, 0.62, 0.10, "!"}, {0.85, 0.16, 0.16, "\u00D7"}};
  // Out-of-range states clamp: for example, 7 shows the error badge (3) and -1 the information
  // badge (0).
  const auto& icon = kIcons[std::clamp(state_index, 0, 3)];
  const double radius = std::min(width, height) / 2.0;
  cairo_set_source_rgb(cr, icon.r, icon.g, icon.b);
  cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * G_PI);
  cairo_fill(cr);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, icon.sign);
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
  // The sign's size follows the badge: 1.3 times the radius, in Pango units. It is then centred by
  // its measured pixel extents.
  pango_font_description_set_absolute_size(font, radius * 1.3 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  int text_width = 0, text_height = 0;
  pango_layout_get_pixel_size(layout, &text_width, &text_height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, (width - text_width) / 2.0, (height - text_height) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A member without a photo: head and shoulders on a pale ground.
void PaintPerson(cairo_t* cr, int width, int height) {
  cairo_set_source_rgb(cr, 0.79, 0.84, 0.89);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  const double unit = std::min(width, height);
  cairo_set_source_rgb(cr, 0.50, 0.58, 0.66);
  // The head is a disc centred at 38% of the height, with a radius of 20% of the smaller side.
  cairo_arc(cr, width / 2.0, height * 0.38, unit * 0.2, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, width / 2.0, height * 0.98);
  cairo_scale(cr, unit * 0.38, unit * 0.3);
  // The shoulders are built under the scale and filled after the restore, so the half-ellipse
  // keeps its shape. The angles from pi to 2 pi trace the upper half, since y grows downward.
  cairo_arc(cr, 0, 0, 1, G_PI, 2 * G_PI);
  cairo_restore(cr);
  cairo_fill(cr);
}

// The round photo mask: white (opaque in every channel) inside the circle.
void PaintCircleMask(cairo_t* cr, int width, int height) {
  // Black clears every channel outside the circle, so any channel can serve as the mask.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0, 2 * G_PI);
  cairo_fill(cr);
}

// An animated skin: spokes round the centre, the current frame's darkest
// and the ones behind it fading.
void PaintSpinner(cairo_t* cr, int width, int height, int frame, int frames) {
  const double radius = std::min(width, height) / 2.0;
  cairo_set_line_width(cr, std::max(1.5, radius / 4));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < frames; ++i) {
    // How many steps spoke i trails the current frame. For example, with 8 frames and frame 2,
    // spoke 2 has alpha 1.0, spoke 1 about 0.89 and spoke 3 (7 behind) about 0.26.
    const int behind = (frame - i + frames) % frames;
    const double alpha = 1.0 - 0.85 * behind / frames;
    // Spoke 0 points straight up, and the spokes go clockwise. Each runs from 45% to 85% of the
    // radius.
    const double angle = 2 * G_PI * i / frames - G_PI / 2;
    cairo_set_source_rgba(cr, 0.18, 0.50, 0.85, alpha);
    cairo_move_to(cr, width / 2.0 + std::cos(angle) * radius * 0.45, height / 2.0 + std::sin(angle) * radius * 0.45);
    cairo_line_to(cr, width / 2.0 + std::cos(angle) * radius * 0.85, height / 2.0 + std::sin(angle) * radius * 0.85);
    cairo_stroke(cr);
  }
}

// The about window's result badge: a green disc with a white tick.
void PaintResultBadge(cairo_t* cr, int width, int height) {
  const double radius = std::min(width, height) / 2.0;
  const double cx = width / 2.0, cy = height / 2.0;
  cairo_set_source_rgb(cr, 0.18, 0.64, 0.31);
  cairo_arc(cr, cx, cy, radius, 0, 2 * G_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, std::max(1.5, radius / 4));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx - radius * 0.45, cy);
  cairo_line_to(cr, cx - radius * 0.1, cy + radius * 0.35);
  cairo_line_to(cr, cx + radius * 0.45, cy - radius * 0.3);
  cairo_stroke(cr);
}

// The program's icon, centred in the space given.
void PaintLogo(cairo_t* cr, int width, int height) {
  // The largest square that fits, centred: a 100x60 area gets a 60px icon offset 20px from the
  // left.
  const int size = std::min(width, height);
  cairo_save(cr);
  cairo_translate(cr, (width - size) / 2.0, (height - size) / 2.0);
  AppIconPainter::Paint(cr, size);
  cairo_restore(cr);
}

void PaintSkin(GtkWidget* widget, cairo_t* cr, int width, int height, const std::string& skin, int state_index,
               int frame, int frame_count) {
  // Unknown skins paint nothing unless they have more than one frame. Then they draw as a spinner,
  // leaving only the CSS background and frame otherwise.
  if (skin == "_skin.msg.icon")
    PaintMessageIcon(widget, cr, width, height, state_index);
  else if (skin == "_skin.logo")
    PaintLogo(cr, width, height);
  else if (skin == "_skin.img.new")
    PaintResultBadge(cr, width, height);
  else if (skin == "_skin.defaultphoto")
    PaintPerson(cr, width, height);
  else if (skin == "_skin.photomask")
    PaintCircleMask(cr, width, height);
  else if (frame_count > 1)
    PaintSpinner(cr, width, height, frame, frame_count);
}

// The picture file, loaded once per path and kept with the widget.
GdkPixbuf* PictureOf(GtkWidget* widget, const std::string& path) {
  // Keyed on the path. The path is recorded even when loading failed, so a broken file is tried
  // once per path change, not on every draw.
  const char* loaded = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vt-picture-path"));
  if (!loaded || path != loaded) {
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // Replacing the data unreferences the previous picture. A failed load stores null with no
    // destroy function.
    g_object_set_data_full(G_OBJECT(widget), "vt-picture", picture, picture ? GDestroyNotify(g_object_unref) : nullptr);
    g_object_set_data_full(G_OBJECT(widget), "vt-picture-path", g_strdup(path.c_str()), g_free);
  }
  return static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(widget), "vt-picture"));
}

void PaintPicture(cairo_t* cr, int width, int height, GdkPixbuf* picture) {
  const int pw = gdk_pixbuf_get_width(picture), ph = gdk_pixbuf_get_height(picture);
  if (pw <= 0 || ph <= 0) return;
  // Whole and centred; never enlarged past its own size.
  const double scale = std::min({1.0, static_cast<double>(width) / pw, static_cast<double>(height) / ph});
  cairo_save(cr);
  cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// A frame the control decoded itself: stretched into its rectangle and
// turned about its centre. The surface borrows the frame's pixels, which
// the node state keeps alive while it paints.
void PaintCanvas(cairo_t* cr, const NodeState& s) {
  const toolkit::PictureFrame& frame = *s.canvas;
  const RECT& r = s.canvas_rect;
  if (frame.width <= 0 || frame.height <= 0 || r.width() <= 0 || r.height() <= 0) return;
  // The cast is only for cairo's non-const parameter. The surface is destroyed before returning,
  // so it does not outlive the borrowed pixels.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(frame.pixels.data()), CAIRO_FORMAT_ARGB32, frame.width, frame.height, frame.stride);
  // At 90 or 270 degrees the frame's width lies along the rectangle's height. For example, a
  // 400x300 frame turned 90 degrees into a 300-wide, 400-tall rectangle gets sx = sy = 1. Other
  // angles still rotate, but scale as if unturned.
  const bool turned = s.canvas_rotation == 90 || s.canvas_rotation == 270;
  const double sx = static_cast<double>(turned ? r.height() : r.width()) / frame.width;
  const double sy = static_cast<double>(turned ? r.width() : r.height()) / frame.height;
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  // Nothing of the frame paints outside canvas_rect.
  cairo_clip(cr);
  cairo_translate(cr, r.left + r.width() / 2.0, r.top + r.height() / 2.0);
  cairo_rotate(cr, s.canvas_rotation * G_PI / 180.0);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, surface, -frame.width / 2.0, -frame.height / 2.0);
  // Enlarged pictures stay smooth; reduced ones are averaged, not sampled.
  cairo_pattern_set_filter(cairo_get_source(cr), sx < 1.0 || sy < 1.0 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
  // Edge pixels are padded outward, so filtering does not fade the picture's border into
  // transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

gboolean GtkRenderPort::OnDrawImage(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* signal = static_cast<Signal*>(data);
  auto it = signal->port->nodes_.find(signal->node);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  // The CSS background and frame are drawn first, even when the node is gone or has no size.
  gtk_render_background(style, cr, 0, 0, width, height);
  gtk_render_frame(style, cr, 0, 0, width, height);
  // Returning FALSE everywhere lets later draw handlers run too.
  if (it == signal->port->nodes_.end() || width <= 0 || height <= 0) return FALSE;
  const NodeState& s = it->second.state;
  // In order of precedence: a decoded frame, a picture file, the file-icon skin, a plain skin, and
  // a skin seen through a mask. A picture that fails to load falls through to the skin.
  if (s.canvas) {
    PaintCanvas(cr, s);
    return FALSE;
  }
  if (!s.picture_path.empty()) {
    if (GdkPixbuf* picture = PictureOf(widget, s.picture_path)) {
      PaintPicture(cr, width, height, picture);
      return FALSE;
    }
  }
  if (s.skin == toolkit::kFileIconSkin) {
    FileIconPainter::Paint(widget, cr, width, height, s.state_index, s.text);
    return FALSE;
  }
  if (s.mask.empty()) {
    PaintSkin(widget, cr, width, height, s.skin, s.state_index, s.frame, s.frame_count);
    return FALSE;
  }
  // Through the mask: the mask skin is painted opaque, its channel becomes
  // an alpha surface, and the skin is painted through that.
  cairo_surface_t* mask_picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* mask_cr = cairo_create(mask_picture);
  // The mask skin is painted in its first state as a single frame, whatever the node's own state
  // is.
  PaintSkin(widget, mask_cr, width, height, toolkit::MaskSkinOf(s.mask), 0, 0, 1);
  cairo_destroy(mask_cr);
  // Pending drawing is flushed before the raw pixels are read. The alpha surface is flushed before
  // being written to directly, and marked dirty afterwards so cairo rereads it.
  cairo_surface_flush(mask_picture);
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_surface_flush(alpha);
  toolkit::AlphaFromChannel(cairo_image_surface_get_data(mask_picture), width, height,
                            cairo_image_surface_get_stride(mask_picture), toolkit::MaskChannelOf(s.mask),
                            cairo_image_surface_get_data(alpha), cairo_image_surface_get_stride(alpha));
  cairo_surface_mark_dirty(alpha);
  // The skin is painted into a temporary group, which then becomes the source that the alpha
  // surface masks.
  cairo_push_group(cr);
  PaintSkin(widget, cr, width, height, s.skin, s.state_index, s.frame, s.frame_count);
  cairo_pop_group_to_source(cr);
  cairo_mask_surface(cr, alpha, 0, 0);
  cairo_surface_destroy(alpha);
  cairo_surface_destroy(mask_picture);
  return FALSE;
}

// ---- menus ----

void GtkRenderPort::popupMenu(HWND owner, const toolkit::MenuContent& content, POINT screen) {
  // Only one menu is open at a time. Closing the old one sends it through OnMenuDeactivated, so
  // its dismissal is still reported unless an item was chosen.
  if (open_menu_) gtk_menu_shell_deactivate(GTK_MENU_SHELL(open_menu_));
  GtkWidget* menu = gtk_menu_new();
  auto* state = new OpenMenu{this, owner};
  // The menu owns its state, which is deleted when the menu's data is released.
  g_object_set_data_full(G_OBJECT(menu), "vt-open-menu", state, [](gpointer p) { delete static_cast<OpenMenu*>(p); });
  for (const auto& item : content.items) {
    GtkWidget* widget =
        item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.separator) {
      gtk_widget_set_sensitive(widget, !item.greyed);
      if (!content.item_skin.empty()) {
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), SkinClass(content.item_skin).c_str());
      }
      if (content.item_height_px > 0) gtk_widget_set_size_request(widget, -1, content.item_height_px);
      // The command id rides on the item as a pointer-sized integer. Separators carry none and are
      // never connected.
      g_object_set_data(G_OBJECT(widget), "vt-command", GINT_TO_POINTER(item.id));
      g_signal_connect(widget, "activate", G_CALLBACK(&GtkRenderPort::OnMenuItemActivated), state);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(&GtkRenderPort::OnMenuDeactivated), state);
  open_menu_ = menu;
  // A 1x1 rectangle at the screen point on the root window. North-west gravity on both sides puts
  // the menu's top-left corner at the point.
  GdkRectangle at{screen.x, screen.y, 1, 1};
  // A menu opened outside any input event (a posted message, a timer) has
  // no event to take its pointer grab from, and GTK then closes it at
  // once; such a menu gets a press of the pointer "now" as its trigger.
  GdkEvent* trigger = gtk_get_current_event();
  if (!trigger) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 0;  // no button held: the next click chooses
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  // Frees both the copy returned by gtk_get_current_event and a synthetic event, along with its
  // root-window reference.
  gdk_event_free(trigger);
}

void GtkRenderPort::OnMenuItemActivated(GtkMenuItem* item, gpointer data) {
  auto* state = static_cast<OpenMenu*>(data);
  // Only the first activation of a menu is reported. After the port is destroyed, nothing is
  // reported.
  if (state->chosen || !state->port) return;
  state->chosen = true;
  if (state->port->events_) {
    state->port->events_->onMenuCommand(state->owner, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "vt-command")));
  }
}

void GtkRenderPort::OnMenuDeactivated(GtkMenuShell* menu, gpointer data) {
  auto* state = static_cast<OpenMenu*>(data);
  if (state->port) {
    if (state->port->open_menu_ == GTK_WIDGET(menu)) state->port->open_menu_ = nullptr;
    // Moved from open to closing, so the destructor can still cut it off from the port before its
    // report runs.
    state->port->closing_menus_.insert(GTK_WIDGET(menu));
  }
  // GTK closes the menu before it activates the chosen item: whether this
  // was a dismissal is known once the item's activation has run.
  g_idle_add(&GtkRenderPort::ReportMenuDismissal, g_object_ref(menu));
}

// Runs once from the idle queue. If an item was chosen, no dismissal is reported.
gboolean GtkRenderPort::ReportMenuDismissal(gpointer data) {
  GtkWidget* menu = GTK_WIDGET(data);
  auto* state = static_cast<OpenMenu*>(g_object_get_data(G_OBJECT(menu), "vt-open-menu"));
  if (state && state->port) {
    state->port->closing_menus_.erase(menu);
    if (!state->chosen && state->port->events_) state->port->events_->onMenuDismissed(state->owner);
  }
  // The menu is destroyed first, then the idle's reference is dropped. The OpenMenu is deleted
  // with the menu's data, after it was last read here.
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
