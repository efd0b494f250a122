#include "platform/gtk/GtkDesktopBackend.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "platform/desktop/Messages.h"
#include "platform/gtk/KeyMapping.h"

namespace platform::gtk {

namespace {

// Lock and NumLock must not stop a hot key: each grab is made once per
// combination of them.
constexpr unsigned kIgnoredXModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

RECT RectOf(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

// The outer rectangle of a mapped window in screen coordinates (its
// window-manager frame included, when it has one).
RECT OuterRect(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  return RectOf(frame.x, frame.y, frame.width, frame.height);
}

// How far inside a resizable window's edge a press sizes it.
constexpr int kResizeBandPx = 5;

// Configure events of a move or size by the user may arrive shortly after
// the button went up.
constexpr gint64 kUserMoveGraceUs = 1000 * 1000;

// Shadow rings drawn from the outer edge inwards; each adds this much black.
constexpr double kShadowRingAlpha = 0.03;

// Whether the X server shows the window now (GTK's own mapped flag is set
// as soon as it asks, before the window manager has put it anywhere).
bool IsViewableOnServer(GtkWidget* widget) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  const Status ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_window), &attributes);
  gdk_x11_display_error_trap_pop_ignored(display);
  return ok && attributes.map_state == IsViewable;
}

// The visual a window is realised with: the root window's own for an
// opaque window (so it shares the screen's installed colormap whatever GDK
// prefers), the screen's RGBA visual for a translucent one while a
// compositing manager blends it.
GdkVisual* VisualFor(GdkScreen* screen, bool translucent) {
  if (translucent && gdk_screen_is_composited(screen)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) return rgba;
  }
  if (GDK_IS_X11_SCREEN(screen)) {
    Display* xdisplay = GDK_SCREEN_XDISPLAY(screen);
    const int number = gdk_x11_screen_get_screen_number(screen);
    if (GdkVisual* root = gdk_x11_screen_lookup_visual(screen, XVisualIDFromVisual(DefaultVisual(xdisplay, number)))) {
      return root;
    }
  }
  return gdk_screen_get_system_visual(screen);
}

ShowState StateOf(GdkWindowState state) {
  if (state & GDK_WINDOW_STATE_WITHDRAWN) return ShowState::Hidden;
  if (state & GDK_WINDOW_STATE_ICONIFIED) return ShowState::Minimized;
  if (state & GDK_WINDOW_STATE_MAXIMIZED) return ShowState::Maximized;
  return ShowState::Normal;
}

}  // namespace

bool GtkDesktopBackend::InitializeGtk() {
  static const bool ok = [] {
    // GDK otherwise swaps the screen's system visual for one its GL support
    // prefers, which need not be the root window's: every window (menus,
    // tooltips and dialogs of GTK's own included) then carries a colormap
    // of its own that nobody installs, and whatever reads the screen the
    // way the X server composes it (screen grabs, colormap-honouring
    // displays) shows such windows black. We draw with cairo only.
    g_setenv("GDK_GL", "disable", FALSE);
    return gtk_init_check(nullptr, nullptr);
  }();
  return ok && GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

GtkDesktopBackend::GtkDesktopBackend(Clock& clock) : clock_(clock), gtk_thread_(std::this_thread::get_id()) {
  InitializeGtk();
  gdk_event_handler_set(&GtkDesktopBackend::HandleGdkEvent, this, nullptr);
  if (GdkWindow* root = gdk_get_default_root_window()) {
    gdk_window_add_filter(root, &GtkDesktopBackend::FilterRootEvent, this);
  }
  if (GdkScreen* screen = gdk_screen_get_default()) {
    screen_handler_ =
        g_signal_connect(screen, "size-changed", G_CALLBACK(&GtkDesktopBackend::OnScreenSizeChanged), this);
    monitors_handler_ =
        g_signal_connect(screen, "monitors-changed", G_CALLBACK(&GtkDesktopBackend::OnScreenSizeChanged), this);
    composited_handler_ =
        g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkDesktopBackend::OnCompositedChanged), this);
    compositing_.store(gdk_screen_is_composited(screen));
  }
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
    pointer_display_ = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
  }
}

GtkDesktopBackend::~GtkDesktopBackend() {
  detach();
  if (GdkScreen* screen = gdk_screen_get_default(); screen && screen_handler_) {
    g_signal_handler_disconnect(screen, screen_handler_);
    if (composited_handler_) g_signal_handler_disconnect(screen, composited_handler_);
    if (monitors_handler_) g_signal_handler_disconnect(screen, monitors_handler_);
  }
  if (pointer_display_) XCloseDisplay(pointer_display_);
  if (GdkWindow* root = gdk_get_default_root_window()) {
    gdk_window_remove_filter(root, &GtkDesktopBackend::FilterRootEvent, this);
  }
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  // Queued idles (task drain, deactivation check) must not outlive us.
  while (g_idle_remove_by_data(this)) {
  }
}

// ---------------------------------------------------------------------------
// attach, screen

void GtkDesktopBackend::attach(BackendEvents& events) {
  events_ = &events;
  reportScreen();
}

void GtkDesktopBackend::detach() {
  if (!onGtkThread()) return;
  for (const HotKey& key : std::vector<HotKey>(hot_keys_)) releaseGrabs(key);
  hot_keys_.clear();
  if (capture_) setCapture(nullptr);
  events_ = nullptr;
  for (auto& [hwnd, window] : windows_) {
    g_signal_handlers_disconnect_by_data(window.window, this);
    gtk_widget_destroy(window.window);
  }
  windows_.clear();
  by_widget_.clear();
}

void GtkDesktopBackend::reportScreen() {
  if (!events_) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // A window manager that has not yet worked out its panels may announce an
  // empty work area; the screen stands for it until then.
  if (work.width <= 0 || work.height <= 0) work = geometry;
  screen_rect_ = RectOf(geometry.x, geometry.y, geometry.width, geometry.height);
  events_->onScreenChanged(screen_rect_, RectOf(work.x, work.y, work.width, work.height));
}

void GtkDesktopBackend::OnScreenSizeChanged(GdkScreen*, gpointer self) {
  static_cast<GtkDesktopBackend*>(self)->reportScreen();
}

void GtkDesktopBackend::OnCompositedChanged(GdkScreen* screen, gpointer self) {
  static_cast<GtkDesktopBackend*>(self)->compositing_.store(gdk_screen_is_composited(screen));
}

bool GtkDesktopBackend::isCompositing() const { return compositing_.load(); }

bool GtkDesktopBackend::queryPointer(POINT& screen) const {
  unsigned buttons = 0;
  return queryPointerAndButtons(screen, buttons);
}

bool GtkDesktopBackend::queryMouseButtonHeld(bool& held) const {
  POINT ignored{};
  unsigned buttons = 0;
  if (!queryPointerAndButtons(ignored, buttons)) return false;
  held = (buttons & (Button1Mask | Button2Mask | Button3Mask)) != 0;
  return true;
}

bool GtkDesktopBackend::pointerButtonHeld() const {
  POINT ignored{};
  unsigned buttons = 0;
  return queryPointerAndButtons(ignored, buttons) && (buttons & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

bool GtkDesktopBackend::queryPointerAndButtons(POINT& screen, unsigned& buttons) const {
  std::lock_guard<std::mutex> lock(pointer_mutex_);
  if (!pointer_display_) return false;
  ::Window root_return = 0, child_return = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(pointer_display_, DefaultRootWindow(pointer_display_), &root_return, &child_return, &root_x,
                     &root_y, &window_x, &window_y, &mask)) {
    return false;  // the pointer is on another screen
  }
  screen = POINT{root_x, root_y};
  buttons = mask;
  return true;
}

// ---------------------------------------------------------------------------
// windows

GtkDesktopBackend::Realised* GtkDesktopBackend::find(HWND hwnd) {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

const GtkDesktopBackend::Realised* GtkDesktopBackend::find(HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : &it->second;
}

GtkWindow* GtkDesktopBackend::GetGtkWindow(HWND hwnd) const {
  const Realised* window = find(hwnd);
  return window ? GTK_WINDOW(window->window) : nullptr;
}

HWND GtkDesktopBackend::FindHwnd(GtkWidget* widget) const {
  if (!widget) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  auto it = by_widget_.find(top);
  return it == by_widget_.end() ? nullptr : it->second;
}

void GtkDesktopBackend::applyStyles(Realised& window, DWORD style, DWORD ex_style) {
  window.style = style;
  window.ex_style = ex_style;
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  if (window.drop_shadow) return;  // not managed by the window manager
  gtk_window_set_decorated(gtk_window, (style & WS_CAPTION) == WS_CAPTION);
  gtk_window_set_keep_above(gtk_window, (ex_style & WS_EX_TOPMOST) != 0);
  const bool tool = (ex_style & WS_EX_TOOLWINDOW) != 0;
  gtk_window_set_skip_pager_hint(gtk_window, tool);
  if (tool) window.taskbar_button = false;
  gtk_window_set_skip_taskbar_hint(gtk_window, !window.taskbar_button);
  gtk_window_set_accept_focus(gtk_window, (ex_style & WS_EX_NOACTIVATE) == 0);
  // Local files may be dropped on a window that accepts them.
  const bool accepts_files = (ex_style & WS_EX_ACCEPTFILES) != 0;
  const bool accepting = g_object_get_data(G_OBJECT(window.window), "vt-accepts-files") != nullptr;
  if (accepts_files && !accepting) {
    gtk_drag_dest_set(window.window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(window.window);
    g_signal_connect(window.window, "drag-data-received", G_CALLBACK(&GtkDesktopBackend::OnFilesDropped), this);
    g_object_set_data(G_OBJECT(window.window), "vt-accepts-files", GINT_TO_POINTER(1));
  } else if (!accepts_files && accepting) {
    gtk_drag_dest_unset(window.window);
    g_signal_handlers_disconnect_by_func(window.window, reinterpret_cast<gpointer>(&GtkDesktopBackend::OnFilesDropped),
                                         this);
    g_object_set_data(G_OBJECT(window.window), "vt-accepts-files", nullptr);
  }
}

void GtkDesktopBackend::OnFilesDropped(GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                       guint, gpointer self_pointer) {
  auto* self = static_cast<GtkDesktopBackend*>(self_pointer);
  const HWND hwnd = self->FindHwnd(widget);
  if (!hwnd || !self->events_ || !data) return;
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Local files only; anything else is no file to open.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (!paths.empty()) self->events_->onFilesDropped(hwnd, paths);
}

void GtkDesktopBackend::createWindow(const WindowSnapshot& snapshot) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, snapshot] { createWindow(snapshot); });
    return;
  }
  Realised window;
  const bool translucent = (snapshot.ex_style & WS_EX_LAYERED) != 0;
  // Every window is one the window manager manages: it takes the keyboard,
  // has its taskbar entry, stacks and moves like any other. A translucent
  // layout draws its own soft edge, with an RGBA visual where a compositing
  // manager blends it and opaque (same layout) where none runs. Only the
  // drop shadow (setDropShadow) and a window docked above the screen's top
  // edge (moveWindow) leave the window manager.
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkVisual* visual = VisualFor(gtk_widget_get_screen(window.window), translucent);
  gtk_widget_set_visual(window.window, visual);
  if (translucent && gdk_visual_get_depth(visual) == 32) gtk_widget_set_app_paintable(window.window, TRUE);
  window.rect = snapshot.rect;
  window.taskbar_button =
      !(snapshot.ex_style & WS_EX_TOOLWINDOW) && (!snapshot.owner || (snapshot.ex_style & WS_EX_APPWINDOW));
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  gtk_window_set_title(gtk_window, snapshot.title.c_str());
  gtk_window_set_role(gtk_window, snapshot.class_name.c_str());
  gtk_window_set_gravity(gtk_window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(gtk_window, snapshot.rect.left, snapshot.rect.top);
  gtk_window_set_default_size(gtk_window, std::max(1, snapshot.rect.width()), std::max(1, snapshot.rect.height()));
  gtk_window_resize(gtk_window, std::max(1, snapshot.rect.width()), std::max(1, snapshot.rect.height()));
  Realised* owner = find(snapshot.owner);
  if (owner) gtk_window_set_transient_for(gtk_window, GTK_WINDOW(owner->window));
  // A native window over an owner (a message box, a prompt) is its dialog;
  // browser windows and owner-less native windows are normal windows.
  gtk_window_set_type_hint(gtk_window,
                           owner && translucent ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_set_sensitive(window.window, snapshot.enabled);
  gtk_widget_add_events(window.window, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window.window, "delete-event", G_CALLBACK(&GtkDesktopBackend::OnDelete), this);
  g_signal_connect(window.window, "focus-in-event", G_CALLBACK(&GtkDesktopBackend::OnFocusIn), this);
  g_signal_connect(window.window, "focus-out-event", G_CALLBACK(&GtkDesktopBackend::OnFocusOut), this);
  g_signal_connect(window.window, "configure-event", G_CALLBACK(&GtkDesktopBackend::OnConfigure), this);
  g_signal_connect(window.window, "window-state-event", G_CALLBACK(&GtkDesktopBackend::OnWindowState), this);
  applyStyles(window, snapshot.style, snapshot.ex_style);
  window.pending_rects.push_back(snapshot.rect);
  by_widget_[window.window] = snapshot.hwnd;
  windows_[snapshot.hwnd] = std::move(window);
}

void GtkDesktopBackend::destroyWindow(HWND hwnd) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd] { destroyWindow(hwnd); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  if (keyboard_grab_ == hwnd) grabKeyboard(nullptr);
  for (auto it = hot_keys_.begin(); it != hot_keys_.end();) {
    if (it->hwnd == hwnd) {
      releaseGrabs(*it);
      it = hot_keys_.erase(it);
    } else {
      ++it;
    }
  }
  if (capture_ == hwnd) setCapture(nullptr);
  if (reported_active_ == hwnd) reported_active_ = nullptr;
  GtkWidget* widget = window->window;
  by_widget_.erase(widget);
  windows_.erase(hwnd);
  g_signal_handlers_disconnect_by_data(widget, this);
  gtk_widget_destroy(widget);
}

void GtkDesktopBackend::showWindow(HWND hwnd, ShowState state, bool activate) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, state, activate] { showWindow(hwnd, state, activate); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  const ShowState before = window->state;
  window->state = state;
  switch (state) {
    case ShowState::Hidden: gtk_widget_hide(window->window); return;
    case ShowState::Minimized: gtk_window_iconify(gtk_window); break;
    case ShowState::Maximized: gtk_window_maximize(gtk_window); break;
    case ShowState::Normal:
      if (before == ShowState::Minimized) gtk_window_deiconify(gtk_window);
      if (before == ShowState::Maximized) gtk_window_unmaximize(gtk_window);
      break;
  }
  gtk_window_set_focus_on_map(gtk_window, activate);
  if (!gtk_widget_get_visible(window->window)) {
    // GTK places a window where it was last asked to be only when mapping.
    gtk_window_move(gtk_window, window->rect.left, window->rect.top);
    gtk_widget_show(window->window);
  }
  if (window->drop_shadow) applyShadowStacking(*window);
  if (activate) this->activate(hwnd);
}

void GtkDesktopBackend::moveWindow(HWND hwnd, const RECT& rect) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, rect] { moveWindow(hwnd, rect); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  window->rect = rect;
  // Window managers keep managed windows (mostly) on the screen; a window
  // docked above the top edge leaves the window manager for as long as it
  // lies there, and comes back to it once it is wholly down again.
  const bool above_top = rect.top < screen_rect_.top;
  if (above_top != window->unmanaged && !window->drop_shadow) setUnmanaged(*window, above_top);
  window->pending_rects.push_back(rect);
  if (window->pending_rects.size() > 16) window->pending_rects.erase(window->pending_rects.begin());
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_move(gtk_window, rect.left, rect.top);
  gtk_window_resize(gtk_window, std::max(1, rect.width()), std::max(1, rect.height()));
}

namespace {

// A withdrawn window goes back to the root once the window manager has let
// it go; mapped again before that, it would land in the manager's frame.
void WaitUntilReleasedByWindowManager(GdkWindow* gdk_window) {
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window xid = GDK_WINDOW_XID(gdk_window);
  const gint64 deadline_us = g_get_monotonic_time() + 500 * 1000;
  gdk_x11_display_error_trap_push(display);
  for (;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(xdisplay, False);
    const bool queried = XQueryTree(xdisplay, xid, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (!queried || parent == root || g_get_monotonic_time() > deadline_us) break;
    g_usleep(2000);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

void GtkDesktopBackend::setUnmanaged(Realised& window, bool unmanaged) {
  GtkWidget* widget = window.window;
  const bool shown = gtk_widget_get_visible(widget);
  // The window manager only looks at the attribute when a window is mapped.
  if (shown) gtk_widget_hide(widget);
  gtk_widget_realize(widget);
  if (shown && unmanaged) WaitUntilReleasedByWindowManager(gtk_widget_get_window(widget));
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), unmanaged);
  window.unmanaged = unmanaged;
  if (shown) {
    gtk_window_move(GTK_WINDOW(widget), window.rect.left, window.rect.top);
    gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
    gtk_widget_show(widget);
    if (!unmanaged) {
      // The window manager places a window it takes on by its own rules
      // first; asked again, it puts it back where it was. What it does
      // until then is not the user's doing.
      gtk_window_move(GTK_WINDOW(widget), window.rect.left, window.rect.top);
      window.settling = true;
    }
  }
}

void GtkDesktopBackend::restack(HWND hwnd, HWND insert_after, bool topmost) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, insert_after, topmost] { restack(hwnd, insert_after, topmost); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  if (window->drop_shadow) {
    window->stacked_below = insert_after;
    applyShadowStacking(*window);
    return;
  }
  gtk_window_set_keep_above(GTK_WINDOW(window->window), topmost);
  GdkWindow* gdk_window = gtk_widget_get_window(window->window);
  if (!gdk_window) return;  // not realised yet: stacking is set when shown
  Realised* sibling = find(insert_after);
  GdkWindow* sibling_gdk = sibling ? gtk_widget_get_window(sibling->window) : nullptr;
  if (sibling_gdk) {
    gdk_window_restack(gdk_window, sibling_gdk, FALSE);
  } else {
    gdk_window_raise(gdk_window);
  }
}

void GtkDesktopBackend::setDropShadow(HWND hwnd, const RECT& margins) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, margins] { setDropShadow(hwnd, margins); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window || !(window->ex_style & WS_EX_LAYERED)) return;
  window->shadow_margins = margins;
  if (!window->drop_shadow) {
    window->drop_shadow = true;
    // The shadow is the one window the window manager must not touch: it
    // lies below its window, takes no input and has no entry anywhere.
    // (Shadows are made before they are first shown.)
    gtk_window_set_transient_for(GTK_WINDOW(window->window), nullptr);
    gtk_widget_realize(window->window);
    gdk_window_set_override_redirect(gtk_widget_get_window(window->window), TRUE);
    g_signal_connect(window->window, "draw", G_CALLBACK(&GtkDesktopBackend::OnDrawShadow), this);
    // All input passes through to what lies below.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window->window, nothing);
    cairo_region_destroy(nothing);
  }
  gtk_widget_queue_draw(window->window);
}

gboolean GtkDesktopBackend::OnDrawShadow(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  const Realised* window = self->find(self->FindHwnd(widget));
  if (!window) return FALSE;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  const RECT& m = window->shadow_margins;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Rings from the outer edge inwards, each adding a little black: darkest
  // next to the window, never inside it.
  const int rings = std::max(0, std::min({m.left, m.top, m.right, m.bottom}));
  for (int ring = 0; ring < rings; ++ring) {
    cairo_rectangle(cr, ring, ring, width - 2 * ring, height - 2 * ring);
    cairo_rectangle(cr, m.left, m.top, width - m.left - m.right, height - m.top - m.bottom);
    cairo_set_source_rgba(cr, 0, 0, 0, kShadowRingAlpha);
    cairo_fill(cr);
  }
  return TRUE;
}

namespace {

// The child of the root that holds `window`: its window-manager frame, or
// the window itself when it has none.
::Window TopFrameOf(Display* display, ::Window window) {
  for (;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

}  // namespace

void GtkDesktopBackend::applyShadowStacking(Realised& shadow) {
  Realised* owner = find(shadow.stacked_below);
  GdkWindow* shadow_gdk = gtk_widget_get_window(shadow.window);
  GdkWindow* owner_gdk = owner ? gtk_widget_get_window(owner->window) : nullptr;
  if (!shadow_gdk || !owner_gdk || !gdk_window_is_visible(shadow_gdk) || !GDK_IS_X11_WINDOW(owner_gdk)) return;
  GdkDisplay* display = gdk_window_get_display(shadow_gdk);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  const ::Window frame = TopFrameOf(xdisplay, GDK_WINDOW_XID(owner_gdk));
  if (frame) {
    XWindowChanges changes{};
    changes.sibling = frame;
    changes.stack_mode = Below;
    XConfigureWindow(xdisplay, GDK_WINDOW_XID(shadow_gdk), CWSibling | CWStackMode, &changes);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

void GtkDesktopBackend::restackShadowsOf(HWND hwnd) {
  for (auto& [shadow_hwnd, shadow] : windows_) {
    if (shadow.drop_shadow && shadow.stacked_below == hwnd) applyShadowStacking(shadow);
  }
}

void GtkDesktopBackend::setTitle(HWND hwnd, const std::string& title) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, title] { setTitle(hwnd, title); });
    return;
  }
  if (Realised* window = find(hwnd)) gtk_window_set_title(GTK_WINDOW(window->window), title.c_str());
}

void GtkDesktopBackend::setEnabled(HWND hwnd, bool enabled) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, enabled] { setEnabled(hwnd, enabled); });
    return;
  }
  if (Realised* window = find(hwnd)) gtk_widget_set_sensitive(window->window, enabled);
}

void GtkDesktopBackend::setOwner(HWND hwnd, HWND owner) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, owner] { setOwner(hwnd, owner); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  Realised* owner_window = find(owner);
  gtk_window_set_transient_for(GTK_WINDOW(window->window), owner_window ? GTK_WINDOW(owner_window->window) : nullptr);
}

void GtkDesktopBackend::setStyles(HWND hwnd, DWORD style, DWORD ex_style) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, style, ex_style] { setStyles(hwnd, style, ex_style); });
    return;
  }
  if (Realised* window = find(hwnd)) applyStyles(*window, style, ex_style);
}

void GtkDesktopBackend::activate(HWND hwnd) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd] { activate(hwnd); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window) return;
  reported_active_ = hwnd;  // the core already knows: no echo
  gtk_window_set_urgency_hint(GTK_WINDOW(window->window), FALSE);
  if (!gtk_widget_get_visible(window->window)) return;
  guint32 time = gtk_get_current_event_time();
  if (time == GDK_CURRENT_TIME) {
    if (GdkWindow* gdk_window = gtk_widget_get_window(window->window); gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      time = gdk_x11_get_server_time(gdk_window);
    }
  }
  gtk_window_present_with_time(GTK_WINDOW(window->window), time);
}

void GtkDesktopBackend::flash(HWND hwnd, UINT count) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, count] { flash(hwnd, count); });
    return;
  }
  if (Realised* window = find(hwnd)) gtk_window_set_urgency_hint(GTK_WINDOW(window->window), count > 0);
}

bool GtkDesktopBackend::setTaskbarButton(HWND hwnd, bool shown) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, shown] { setTaskbarButton(hwnd, shown); });
    return true;
  }
  Realised* window = find(hwnd);
  if (!window) return false;
  window->taskbar_button = shown;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window->window), !shown);
  return true;
}

void GtkDesktopBackend::setCapture(HWND hwnd) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd] { setCapture(hwnd); });
    return;
  }
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (!seat) return;
  if (capture_) {
    gdk_seat_ungrab(seat);
    capture_ = nullptr;
  }
  Realised* window = find(hwnd);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(window->window) : nullptr;
  if (!gdk_window || !gdk_window_is_viewable(gdk_window)) return;
  if (gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr) ==
      GDK_GRAB_SUCCESS) {
    capture_ = hwnd;
  }
}

bool GtkDesktopBackend::grabKeyboard(HWND hwnd) {
  // The answer is needed now; only the GTK thread may talk to the display.
  if (!onGtkThread()) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (!seat) return false;
  if (keyboard_grab_) {
    gdk_seat_ungrab(seat);
    keyboard_grab_ = nullptr;
    capture_ = nullptr;  // the seat's grab held both
  }
  if (!hwnd) return true;
  Realised* window = find(hwnd);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(window->window) : nullptr;
  if (!gdk_window || !gdk_window_is_viewable(gdk_window)) return false;
  // An active grab goes before every passive key grab on the root window,
  // other programs' hot keys and ours alike.
  if (gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr) !=
      GDK_GRAB_SUCCESS)
    return false;
  keyboard_grab_ = hwnd;
  return true;
}

void GtkDesktopBackend::beginMoveDrag(HWND hwnd, POINT cursor) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, cursor] { beginMoveDrag(hwnd, cursor); });
    return;
  }
  Realised* window = find(hwnd);
  if (!window || !gtk_widget_get_visible(window->window)) return;
  // The page asked while its button is still held: the window manager
  // takes over the pointer and moves the window until the release.
  last_button_held_us_ = g_get_monotonic_time();
  gtk_window_begin_move_drag(GTK_WINDOW(window->window), 1, cursor.x, cursor.y, gtk_get_current_event_time());
}

bool GtkDesktopBackend::maybeBeginEdgeResize(HWND hwnd, Realised& window, const GdkEventButton& event) {
  if (event.button != 1 || !(window.style & WS_THICKFRAME) || window.drop_shadow) return false;
  if (window.state != ShowState::Normal || !gtk_widget_is_sensitive(window.window)) return false;
  const RECT outer = OuterRect(window.window);
  const int x = static_cast<int>(event.x_root), y = static_cast<int>(event.y_root);
  const bool left = x < outer.left + kResizeBandPx, right = x >= outer.right - kResizeBandPx;
  const bool top = y < outer.top + kResizeBandPx, bottom = y >= outer.bottom - kResizeBandPx;
  if (!left && !right && !top && !bottom) return false;
  GdkWindowEdge edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top)
    edge = left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
  else if (bottom)
    edge = left ? GDK_WINDOW_EDGE_SOUTH_WEST : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
  else
    edge = left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
  // The window manager keeps the size within what the window announces.
  POINT min_size{0, 0}, max_size{0, 0};
  if (events_ && events_->queryTrackingLimits(hwnd, min_size, max_size)) {
    GdkGeometry geometry{};
    geometry.min_width = std::max(1, min_size.x);
    geometry.min_height = std::max(1, min_size.y);
    geometry.max_width = std::max(geometry.min_width, max_size.x);
    geometry.max_height = std::max(geometry.min_height, max_size.y);
    gtk_window_set_geometry_hints(GTK_WINDOW(window.window), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  last_button_held_us_ = g_get_monotonic_time();
  gtk_window_begin_resize_drag(GTK_WINDOW(window.window), edge, static_cast<gint>(event.button), x, y, event.time);
  return true;
}

void GtkDesktopBackend::updateEdgeCursor(Realised& window, const GdkEventMotion& event) {
  if (!(window.style & WS_THICKFRAME) || window.drop_shadow || window.state != ShowState::Normal) return;
  const RECT outer = OuterRect(window.window);
  const int x = static_cast<int>(event.x_root), y = static_cast<int>(event.y_root);
  const bool left = x < outer.left + kResizeBandPx, right = x >= outer.right - kResizeBandPx;
  const bool top = y < outer.top + kResizeBandPx, bottom = y >= outer.bottom - kResizeBandPx;
  const char* name = nullptr;
  if ((top && left) || (bottom && right))
    name = top ? "nw-resize" : "se-resize";
  else if ((top && right) || (bottom && left))
    name = top ? "ne-resize" : "sw-resize";
  else if (top || bottom)
    name = top ? "n-resize" : "s-resize";
  else if (left || right)
    name = left ? "w-resize" : "e-resize";
  GdkWindow* under = event.window;
  if (name) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(under), name);
    gdk_window_set_cursor(under, cursor);
    if (cursor) g_object_unref(cursor);
    edge_cursor_window_ = under;
  } else if (edge_cursor_window_ == under) {
    // Back to what the content shows (the page sets its own on its next move).
    gdk_window_set_cursor(under, nullptr);
    edge_cursor_window_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// hot keys

bool GtkDesktopBackend::registerHotKey(HWND hwnd, int id, UINT modifiers, UINT virtual_key) {
  if (!onGtkThread()) {
    // The answer is needed now; only the GTK thread may talk to the display.
    return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const unsigned long keysym = KeysymFromVirtualKey(virtual_key);
  const int keycode = keysym ? XKeysymToKeycode(xdisplay, keysym) : 0;
  if (!keycode) return false;
  HotKey key{hwnd, id, modifiers, virtual_key, keycode, XModifiersFromModifiers(modifiers)};
  for (const HotKey& other : hot_keys_) {
    if (other.keycode == key.keycode && other.x_modifiers == key.x_modifiers) return false;  // ours already
  }
  const Window root = DefaultRootWindow(xdisplay);
  gdk_x11_display_error_trap_push(display);
  for (unsigned extra : kIgnoredXModifiers) {
    XGrabKey(xdisplay, keycode, key.x_modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(xdisplay, False);
  // BadAccess: another client holds this combination.
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    releaseGrabs(key);
    return false;
  }
  hot_keys_.push_back(key);
  return true;
}

void GtkDesktopBackend::unregisterHotKey(HWND hwnd, int id) {
  if (!onGtkThread()) {
    RunOnGtkThread([this, hwnd, id] { unregisterHotKey(hwnd, id); });
    return;
  }
  for (auto it = hot_keys_.begin(); it != hot_keys_.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      releaseGrabs(*it);
      hot_keys_.erase(it);
      return;
    }
  }
}

void GtkDesktopBackend::releaseGrabs(const HotKey& key) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  for (unsigned extra : kIgnoredXModifiers) {
    XUngrabKey(xdisplay, key.keycode, key.x_modifiers | extra, DefaultRootWindow(xdisplay));
  }
  XSync(xdisplay, False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

GdkFilterReturn GtkDesktopBackend::FilterRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  const XEvent* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  const unsigned state = event->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
  for (const HotKey& key : self->hot_keys_) {
    if (key.keycode == static_cast<int>(event->xkey.keycode) && key.x_modifiers == state) {
      if (self->events_) self->events_->onHotKey(key.hwnd, key.id, key.modifiers, key.virtual_key);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

// ---------------------------------------------------------------------------
// input and window-manager reports

void GtkDesktopBackend::HandleGdkEvent(GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  if (self->events_) {
    GtkWidget* widget = gtk_get_event_widget(event);
    const HWND hwnd = self->FindHwnd(widget);
    if (hwnd) {
      switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: {
          const GdkEventButton& button = event->button;
          MouseButton which = MouseButton::Left;
          if (button.button == 2)
            which = MouseButton::Middle;
          else if (button.button == 3)
            which = MouseButton::Right;
          if (event->type == GDK_BUTTON_PRESS) {
            Realised* window = self->find(hwnd);
            if (window && self->maybeBeginEdgeResize(hwnd, *window, button)) return;
          }
          if (button.button <= 3) {
            self->events_->onMouseButton(POINT{static_cast<int>(button.x_root), static_cast<int>(button.y_root)}, which,
                                         event->type == GDK_BUTTON_PRESS, ModifiersFromGdkState(button.state));
          }
          break;
        }
        case GDK_MOTION_NOTIFY: {
          const GdkEventMotion& motion = event->motion;
          if (Realised* window = self->find(hwnd)) self->updateEdgeCursor(*window, motion);
          self->events_->onMouseMove(POINT{static_cast<int>(motion.x_root), static_cast<int>(motion.y_root)},
                                     ModifiersFromGdkState(motion.state));
          break;
        }
        case GDK_SCROLL: {
          const GdkEventScroll& scroll = event->scroll;
          int notches = scroll.direction == GDK_SCROLL_UP ? 1 : scroll.direction == GDK_SCROLL_DOWN ? -1 : 0;
          if (scroll.direction == GDK_SCROLL_SMOOTH && scroll.delta_y != 0) notches = scroll.delta_y < 0 ? 1 : -1;
          if (notches) {
            self->events_->onMouseWheel(POINT{static_cast<int>(scroll.x_root), static_cast<int>(scroll.y_root)},
                                        notches, ModifiersFromGdkState(scroll.state));
          }
          break;
        }
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE: {
          const UINT virtual_key = VirtualKeyFromKeyval(event->key.keyval);
          if (virtual_key) {
            self->events_->onKey(virtual_key, event->type == GDK_KEY_PRESS, ModifiersFromGdkState(event->key.state));
          }
          break;
        }
        default: break;
      }
    }
  }
  gtk_main_do_event(event);
}

gboolean GtkDesktopBackend::OnDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  // The close button asks; the window's own procedure decides.
  if (const HWND hwnd = self->FindHwnd(widget); hwnd && self->events_) self->events_->onSysCommand(hwnd, SC_CLOSE);
  return TRUE;
}

gboolean GtkDesktopBackend::OnFocusIn(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  const HWND hwnd = self->FindHwnd(widget);
  if (!hwnd) return FALSE;
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  self->restackShadowsOf(hwnd);  // the window manager raised it
  if (hwnd != self->reported_active_) {
    self->reported_active_ = hwnd;
    if (self->events_) self->events_->onActivate(hwnd);
  }
  return FALSE;
}

gboolean GtkDesktopBackend::OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  // Focus moving between two of our windows arrives as out-then-in; only
  // report "none of ours is active" when no focus-in follows.
  if (self->deactivation_check_queued_) return FALSE;
  self->deactivation_check_queued_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer inner) -> gboolean {
        auto* me = static_cast<GtkDesktopBackend*>(inner);
        me->deactivation_check_queued_ = false;
        for (const auto& [hwnd, window] : me->windows_) {
          if (gtk_window_is_active(GTK_WINDOW(window.window))) return G_SOURCE_REMOVE;
        }
        if (me->reported_active_) {
          me->reported_active_ = nullptr;
          if (me->events_) me->events_->onActivate(nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return FALSE;
}

gboolean GtkDesktopBackend::OnConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  const HWND hwnd = self->FindHwnd(widget);
  Realised* window = self->find(hwnd);
  if (!window || window->drop_shadow) return FALSE;  // a shadow only moves when we move it
  self->restackShadowsOf(hwnd);
  // Before the window is on the screen its extents are GTK's guess (1 x 1
  // at the origin), not a place anyone chose.
  if (!gtk_widget_get_visible(widget) || !IsViewableOnServer(widget) || window->state != ShowState::Normal) {
    return FALSE;
  }
  const RECT now = OuterRect(widget);
  if (window->settling) {
    if (now == window->rect) window->settling = false;
    return FALSE;
  }
  auto echo = std::find(window->pending_rects.begin(), window->pending_rects.end(), now);
  if (echo != window->pending_rects.end()) {
    // Our own request (or an older one) arriving: everything before it is done.
    window->confirmed_rect = now;
    window->pending_rects.erase(window->pending_rects.begin(), echo + 1);
    return FALSE;
  }
  if (now == window->rect || now == window->confirmed_rect) return FALSE;
  // A move and a resize of ours may arrive as separate steps: a position
  // and a size that are both ours is such a step, not the user.
  bool known_position = window->confirmed_rect.left == now.left && window->confirmed_rect.top == now.top;
  bool known_size = window->confirmed_rect.width() == now.width() && window->confirmed_rect.height() == now.height();
  for (const RECT& asked : window->pending_rects) {
    known_position = known_position || (asked.left == now.left && asked.top == now.top);
    known_size = known_size || (asked.width() == now.width() && asked.height() == now.height());
  }
  if (known_position && known_size) return FALSE;
  // The user moves and sizes with a held button (a drag of ours, or the
  // window manager's own handles); anything else is the window manager
  // placing or constraining on its own, which is not the user's doing.
  const gint64 now_us = g_get_monotonic_time();
  if (self->pointerButtonHeld()) self->last_button_held_us_ = now_us;
  if (now_us - self->last_button_held_us_ > kUserMoveGraceUs) {
    window->rect = now;
    window->confirmed_rect = now;
    if (self->events_) self->events_->onWindowPlaced(hwnd, now);
    return FALSE;
  }
  const bool sizing = now.width() != window->rect.width() || now.height() != window->rect.height();
  if (self->events_) {
    self->events_->onUserMoveSize(hwnd, MoveSizePhase::Begin, now, sizing);
    self->events_->onUserMoveSize(hwnd, MoveSizePhase::Step, now, sizing);
    self->events_->onUserMoveSize(hwnd, MoveSizePhase::End, now, sizing);
  }
  return FALSE;
}

gboolean GtkDesktopBackend::OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkDesktopBackend*>(data);
  const HWND hwnd = self->FindHwnd(widget);
  Realised* window = self->find(hwnd);
  if (!window) return FALSE;
  const ShowState now = StateOf(event->new_window_state);
  if (now == ShowState::Hidden || now == window->state || window->state == ShowState::Hidden) return FALSE;
  // The window manager changed it (the user's minimise or maximise).
  window->state = now;
  if (!self->events_) return FALSE;
  switch (now) {
    case ShowState::Minimized: self->events_->onSysCommand(hwnd, SC_MINIMIZE); break;
    case ShowState::Maximized: self->events_->onSysCommand(hwnd, SC_MAXIMIZE); break;
    case ShowState::Normal: self->events_->onSysCommand(hwnd, SC_RESTORE); break;
    case ShowState::Hidden: break;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// event loop

bool GtkDesktopBackend::runsEventLoopOn(std::thread::id thread) const { return thread == gtk_thread_; }

void GtkDesktopBackend::waitForEvents(std::int64_t deadline_ms) {
  GMainContext* context = g_main_context_default();
  if (wake_pending_.exchange(false)) {
    g_main_context_iteration(context, FALSE);
    return;
  }
  GSource* timeout = nullptr;
  if (deadline_ms >= 0) {
    const std::int64_t remaining_ms = deadline_ms - clock_.nowMs();
    if (remaining_ms <= 0) {
      g_main_context_iteration(context, FALSE);
      return;
    }
    timeout = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(remaining_ms, G_MAXINT)));
    g_source_set_callback(
        timeout, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(timeout, context);
  }
  // One poll: returns after dispatching whatever became ready, after the
  // deadline source fired, or when wakeThread() woke the context.
  g_main_context_iteration(context, TRUE);
  if (timeout) {
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  wake_pending_.store(false);
}

void GtkDesktopBackend::wakeThread(std::thread::id thread) {
  if (thread != gtk_thread_) return;
  wake_pending_.store(true);
  g_main_context_wakeup(g_main_context_default());
}

void GtkDesktopBackend::RunOnGtkThread(std::function<void()> task) {
  if (onGtkThread()) {
    task();
    return;
  }
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
  if (drain_queued_) return;
  drain_queued_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<GtkDesktopBackend*>(data)->drainTasks();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkDesktopBackend::drainTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(tasks_mutex_);
      if (tasks_.empty()) {
        drain_queued_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace platform::gtk
