#pragma once
// The notification-area entry as a StatusNotifierItem on the session bus,
// for desktops whose panel shows items over D-Bus and runs no XEmbed tray.
// The item lives at /StatusNotifierItem under a bus name of its own and
// registers with the desktop's StatusNotifierWatcher; it registers again
// whenever a watcher (re)appears on the bus.
//
// What the host reports becomes the entry's callback messages: Activate is
// a left button press (WM_LBUTTONDOWN), ContextMenu a right button release
// (WM_RBUTTONUP); the owner then pops its own menu at the pointer, so the
// item offers no exported menu. SecondaryActivate and Scroll do nothing.
// The protocol has no hover report: WM_MOUSEMOVE never comes from here.
//
// Thread rules: the user-interface thread (the default GLib main context).
#include <gio/gio.h>

#include <string>

#include "platform/desktop/TrayIcon.h"

namespace platform::gtk {

class StatusNotifierTrayIcon final : public TrayIcon {
 public:
  StatusNotifierTrayIcon() = default;
  // Removes the item and uninstalls itself when installed.
  ~StatusNotifierTrayIcon() override;
  StatusNotifierTrayIcon(const StatusNotifierTrayIcon&) = delete;
  StatusNotifierTrayIcon& operator=(const StatusNotifierTrayIcon&) = delete;

  // A StatusNotifierWatcher owns its name on the session bus. Never starts
  // a bus: without one the desktop shows no such items.
  static bool WatcherPresent();
  // Calls `appeared` on the user-interface thread whenever a watcher takes
  // its name on the session bus (at once when one has it already); 0 when
  // there is no session bus. UnwatchWatcher(0) does nothing.
  static guint WatchWatcher(GBusNameAppearedCallback appeared, gpointer data);
  static void UnwatchWatcher(guint watch_id);

  // False too when there is no session bus.
  bool Add(const TrayIconEntry& entry) override;
  bool Modify(const TrayIconEntry& entry) override;
  bool Delete() override;
  // Registered with a watcher that reports a host showing the items.
  bool IsDocked() const override;

 private:
  static void OnMethodCall(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* OnGetProperty(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* property, GError** error, gpointer self);
  static void OnNameAcquired(GDBusConnection* bus, const gchar* name, gpointer self);
  static void OnWatcherAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void OnWatcherVanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static void OnHostSignal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* signal, GVariant* parameters, gpointer self);
  static void OnRegistered(GObject* bus, GAsyncResult* result, gpointer self);
  static void OnHostAnswer(GObject* bus, GAsyncResult* result, gpointer self);

  void RegisterWithWatcher();
  void AskForHost();
  GVariant* IconPixmaps() const;
  void Emit(const char* signal);
  void Report(UINT mouse_message) const;

  GDBusConnection* bus_ = nullptr;
  // Cancels the calls under way when the item goes, so that no answer
  // reaches a removed item.
  GCancellable* cancellable_ = nullptr;
  std::string bus_name_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watcher_watch_id_ = 0;
  guint host_signal_id_ = 0;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
  bool registered_ = false;
  bool host_present_ = false;
  TrayIconEntry entry_;
  // The size a blank icon keeps, so the host's layout does not jump while
  // the icon blinks.
  int icon_width_px_ = 16;
  int icon_height_px_ = 16;
};

}  // namespace platform::gtk
