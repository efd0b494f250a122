#pragma once
// The notification-area entry on whatever the desktop offers, chosen anew
// each time the entry is added: the XEmbed tray when a tray manager owns
// the screen's system-tray selection; else a StatusNotifierItem when a
// watcher is on the session bus; else the XEmbed status icon all the same,
// which docks by itself once a tray appears. A watcher that appears first
// (a panel started after the program, as at log-in) gets the entry
// instead, as long as the status icon has not docked.
//
// Thread rules: the user-interface thread.
#include "platform/desktop/TrayIcon.h"
#include "platform/gtk/GtkTrayIcon.h"
#include "platform/gtk/StatusNotifierTrayIcon.h"

namespace platform::gtk {

class DesktopTrayIcon final : public TrayIcon {
 public:
  DesktopTrayIcon() = default;
  // Removes the entry and uninstalls itself when installed.
  ~DesktopTrayIcon() override;
  DesktopTrayIcon(const DesktopTrayIcon&) = delete;
  DesktopTrayIcon& operator=(const DesktopTrayIcon&) = delete;

  // An XEmbed tray manager owns _NET_SYSTEM_TRAY_S<screen> of the default
  // display.
  static bool XEmbedTrayPresent();

  bool Add(const TrayIconEntry& entry) override;
  bool Modify(const TrayIconEntry& entry) override;
  bool Delete() override;
  bool IsDocked() const override;

 private:
  static void OnWatcherAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  void StopWatching();

  GtkTrayIcon xembed_;
  StatusNotifierTrayIcon status_notifier_;
  // The realisation holding the entry; null while there is none.
  TrayIcon* chosen_ = nullptr;
  // The entry as last added or modified, for a move to the other realisation.
  TrayIconEntry entry_;
  guint watcher_watch_id_ = 0;
};

}  // namespace platform::gtk
