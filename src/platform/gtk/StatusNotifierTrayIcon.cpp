/*
 * Shows a tray icon as a StatusNotifierItem over the session bus. Add exports the item object,
 * claims a unique bus name, and watches both the watcher's name and its host signals. Once the
 * name is held and a watcher is present, the item registers and then asks whether a host is
 * registered. The bus callbacks share the flags name_acquired_, watcher_present_, registered_ and
 * host_present_, and IsDocked combines them. Delete cancels pending calls and releases everything,
 * so Add can be called again.
 */
#include "platform/gtk/StatusNotifierTrayIcon.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Messages.h"
#include "platform/gtk/StatusNotifierPixmap.h"

namespace platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Asking the bus must not hold the user interface up for long.
constexpr int kBusCallTimeout_ms = 1000;

// Every property listed here is answered by OnGetProperty. Every method here reaches OnMethodCall.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The parsed node is never freed, so the returned interface info can stay registered as long as
// needed.
GDBusInterfaceInfo* ItemInterfaceInfo() {
  // Parsed once; the interface description lives as long as the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// The session bus when the session has one; never autolaunches a bus (a
// desktop that shows items over D-Bus always has its bus at hand).
GDBusConnection* SessionBus() {
  // A connection is attempted only when an explicit bus address is set, or when the runtime
  // directory holds a "bus" entry.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  const bool reachable = (address && *address) ||
                         (runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec));
  if (!reachable) return nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // GIO ends the process when its shared session connection closes; a
  // session bus that goes away must cost the icon, not the program.
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// The outcome of a call made for an item: the reply (owned by the caller),
// or null with `cancelled` telling whether the item went away meanwhile
// (then it must not be touched: it may be gone).
GVariant* FinishCall(GObject* bus, GAsyncResult* result, bool& cancelled) {
  // Every failure gives a null reply, but only a cancellation sets `cancelled`. Delete causes
  // cancellations by cancelling `cancellable_`.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  return reply;
}

// An empty list of the pixmap type, for the overlay and attention icons that this item never
// shows.
GVariant* EmptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Releases the bus objects first; the installed tray icon is cleared only if this object is the
// current one.
StatusNotifierTrayIcon::~StatusNotifierTrayIcon() {
  Delete();
  if (&TrayIcon::Current() == this) TrayIcon::Install(nullptr);
}

// Returns 0 when there is no session bus. UnwatchWatcher accepts that 0 and ignores it.
guint StatusNotifierTrayIcon::WatchWatcher(GBusNameAppearedCallback appeared, gpointer data) {
  GDBusConnection* bus = SessionBus();
  if (!bus) return 0;
  const guint watch_id = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                                                        nullptr, data, nullptr);
  g_object_unref(bus);  // the watch keeps its own reference
  return watch_id;
}

void StatusNotifierTrayIcon::UnwatchWatcher(guint watch_id) {
  if (watch_id) g_bus_unwatch_name(watch_id);
}

// A blocking query, bounded by the one-second timeout. A failed call or a missing reply counts as
// "no watcher".
bool StatusNotifierTrayIcon::WatcherPresent() {
  GDBusConnection* bus = SessionBus();
  if (!bus) return false;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusCallTimeout_ms, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// A non-null `bus_` means the item is already added, so a second Add fails and leaves the first
// one intact.
bool StatusNotifierTrayIcon::Add(const TrayIconEntry& entry) {
  if (bus_) return false;
  GDBusInterfaceInfo* info = ItemInterfaceInfo();
  if (!info) return false;
  bus_ = SessionBus();
  if (!bus_) return false;
  // The table is static because the registration keeps a pointer to it.
  static const GDBusInterfaceVTable vtable = {&OnMethodCall, &OnGetProperty, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, info, &vtable, this, nullptr, nullptr);
  if (!object_id_) {
    g_clear_object(&bus_);
    return false;
  }
  entry_ = entry;
  // The last real size is kept so that a later blank image, with no pixels, is drawn at the same
  // size.
  if (entry.image && entry.image->width > 0) {
    icon_width_px_ = entry.image->width;
    icon_height_px_ = entry.image->height;
  }
  // Pending watcher calls use this cancellable. Delete cancels it, so their callbacks stop before
  // touching a deleted item.
  cancellable_ = g_cancellable_new();
  // The name the watcher knows the item by; several items of one process
  // (one after another) each get a fresh one.
  static int item_count = 0;
  // For example, process 4242 adding its second item gets "org.kde.StatusNotifierItem-4242-2".
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++item_count);
  // DO_NOT_QUEUE makes the claim fail instead of waiting behind another owner. Only success is
  // handled, through OnNameAcquired.
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &OnNameAcquired,
                                          nullptr, this, nullptr);
  // Subscribes to every signal of the watcher interface on the watcher's path, from any sender.
  host_signal_id_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kWatcherInterface, nullptr, kWatcherPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &OnHostSignal, this, nullptr);
  watcher_watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     &OnWatcherAppeared, &OnWatcherVanished, this, nullptr);
  return true;
}

// Images are compared by pointer, so a new image object counts as a change even when its pixels
// match, while pixels edited in place do not.
bool StatusNotifierTrayIcon::Modify(const TrayIconEntry& entry) {
  if (!bus_) return false;
  const bool new_icon = entry.image != entry_.image;
  const bool new_tooltip = entry.tooltip != entry_.tooltip;
  entry_ = entry;
  if (entry.image && entry.image->width > 0) {
    icon_width_px_ = entry.image->width;
    icon_height_px_ = entry.image->height;
  }
  if (new_icon) Emit("NewIcon");
  // The tip carries the icon too.
  if (new_icon || new_tooltip) Emit("NewToolTip");
  return true;
}

// The cancel comes first, so the callbacks of calls still in flight see a cancellation rather than
// a destroyed item. All flags and ids are reset, so Add can start fresh.
bool StatusNotifierTrayIcon::Delete() {
  if (!bus_) return false;
  g_cancellable_cancel(cancellable_);
  g_clear_object(&cancellable_);
  g_bus_unwatch_name(watcher_watch_id_);
  g_dbus_connection_signal_unsubscribe(bus_, host_signal_id_);
  g_bus_unown_name(name_id_);
  g_dbus_connection_unregister_object(bus_, object_id_);
  watcher_watch_id_ = host_signal_id_ = name_id_ = object_id_ = 0;
  name_acquired_ = watcher_present_ = registered_ = host_present_ = false;
  g_clear_object(&bus_);
  entry_ = {};
  return true;
}

bool StatusNotifierTrayIcon::IsDocked() const { return bus_ && registered_ && host_present_; }

// Runs twice at most per watcher appearance: once on name acquisition and once on watcher
// appearance. It calls only when both have happened.
void StatusNotifierTrayIcon::RegisterWithWatcher() {
  if (!name_acquired_ || !watcher_present_) return;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeout_ms,
                         cancellable_, &OnRegistered, this);
}

// Reads the watcher's IsStatusNotifierHostRegistered property. OnHostAnswer sets `host_present_`
// from the answer.
void StatusNotifierTrayIcon::AskForHost() {
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeout_ms, cancellable_, &OnHostAnswer,
                         this);
}

// Sends one pixmap at the remembered size; a 16×16 icon gives 16 × 16 × 4 = 1024 bytes.
GVariant* StatusNotifierTrayIcon::IconPixmaps() const {
  int width = icon_width_px_, height = icon_height_px_;
  const std::vector<std::uint8_t> bytes = StatusNotifierPixmap(entry_.image.get(), width, height);
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  GVariant* pixmap = g_variant_new("(ii@ay)", width, height, data);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

// A null destination broadcasts the signal to every listener.
void StatusNotifierTrayIcon::Emit(const char* signal) {
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

// The mouse message travels in lParam of the entry's callback message. Without a window, nothing
// is posted.
void StatusNotifierTrayIcon::Report(UINT mouse_message) const {
  if (entry_.window) PostMessage(entry_.window, entry_.callback_message, 0, static_cast<LPARAM>(mouse_message));
}

// Only Activate (reported as a left button down) and ContextMenu (reported as a right button up)
// reach the window. Every call, including SecondaryActivate and Scroll, gets an empty reply, so
// the caller is never left waiting.
void StatusNotifierTrayIcon::OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                                          gpointer self) {
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  const std::string name = method;
  if (name == "Activate") tray->Report(WM_LBUTTONDOWN);
  if (name == "ContextMenu") tray->Report(WM_RBUTTONUP);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierTrayIcon::OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* property, GError** error, gpointer self) {
  const auto* tray = static_cast<const StatusNotifierTrayIcon*>(self);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("veltrion");
  if (name == "Title") return g_variant_new_string("Veltrion");
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // Empty names make hosts use the pixmaps instead of a themed icon.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap") return tray->IconPixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return EmptyPixmaps();
  // The tooltip text goes in the title slot; the icon name and the description are empty.
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", tray->IconPixmaps(), tray->entry_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // Properties outside the list above get the standard unknown-property error.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierTrayIcon::OnNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  tray->name_acquired_ = true;
  tray->RegisterWithWatcher();
}

void StatusNotifierTrayIcon::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  // A watcher that (re)starts knows nothing of the items registered with
  // its predecessor.
  tray->watcher_present_ = true;
  tray->registered_ = tray->host_present_ = false;
  tray->RegisterWithWatcher();
}

// All three flags drop together; a later watcher appearance resets them and registers the item
// again.
void StatusNotifierTrayIcon::OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  tray->watcher_present_ = tray->registered_ = tray->host_present_ = false;
}

void StatusNotifierTrayIcon::OnHostSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* signal, GVariant*, gpointer self) {
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  const std::string name = signal;
  // A new host counts only while the item is registered with the watcher.
  if (name == "StatusNotifierHostRegistered") tray->host_present_ = tray->registered_;
  // Another host may still be there: ask rather than guess.
  if (name == "StatusNotifierHostUnregistered" && tray->registered_) tray->AskForHost();
}

// Any failure, cancelled or not, returns before the item is touched. After a plain failure,
// `registered_` stays false until the watcher appears again.
void StatusNotifierTrayIcon::OnRegistered(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  GVariant* reply = FinishCall(bus, result, cancelled);
  if (!reply) return;
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  g_variant_unref(reply);
  tray->registered_ = true;
  tray->AskForHost();
}

// A cancelled call returns without touching the item, which may be gone. Any other failure means
// no host.
void StatusNotifierTrayIcon::OnHostAnswer(GObject* bus, GAsyncResult* result, gpointer self) {
  bool cancelled = false;
  GVariant* reply = FinishCall(bus, result, cancelled);
  if (cancelled) return;
  auto* tray = static_cast<StatusNotifierTrayIcon*>(self);
  if (!reply) {
    tray->host_present_ = false;
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The host counts as present only if the item is still registered and the property is a true
  // boolean.
  tray->host_present_ =
      tray->registered_ && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

}  // namespace platform::gtk
