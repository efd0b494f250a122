/*
 * Puts the notification-area entry on one of two realisations, XEmbed or StatusNotifierItem, and
 * remembers which one holds it along with the last entry. When XEmbed was taken only because
 * neither a tray manager nor a watcher was present, it watches the session bus so that a watcher
 * appearing later can take the entry over. Modify and Delete go to whichever realisation holds the
 * entry, and Delete also ends the watch.
 */
#include "platform/gtk/DesktopTrayIcon.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace platform::gtk {

DesktopTrayIcon::~DesktopTrayIcon() {
  Delete();
  // Uninstalls only when this object is the current tray icon, so another installed icon stays in
  // place.
  if (&TrayIcon::Current() == this) TrayIcon::Install(nullptr);
}

bool DesktopTrayIcon::XEmbedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  const Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
  return XGetSelectionOwner(xdisplay, atom) != None;
}

bool DesktopTrayIcon::Add(const TrayIconEntry& entry) {
  // A second Add while an entry is held fails; Delete comes first.
  if (chosen_) return false;
  TrayIcon* choice = &xembed_;
  // XEmbed wins whenever a tray manager is present; the StatusNotifierItem is tried only when no
  // tray manager is present and a watcher is.
  if (!XEmbedTrayPresent() && StatusNotifierTrayIcon::WatcherPresent()) choice = &status_notifier_;
  if (!choice->Add(entry)) {
    // The bus may have gone between the question and the item: the status
    // icon then waits for a tray like it does with no watcher at all.
    if (choice == &xembed_ || !xembed_.Add(entry)) return false;
    choice = &xembed_;
  }
  chosen_ = choice;
  entry_ = entry;
  // XEmbed held without a tray manager means no tray of any kind exists yet, so the code watches
  // for a watcher that a panel started later would bring.
  if (chosen_ == &xembed_ && !XEmbedTrayPresent()) {
    watcher_watch_id_ = StatusNotifierTrayIcon::WatchWatcher(&DesktopTrayIcon::OnWatcherAppeared, this);
  }
  return true;
}

bool DesktopTrayIcon::Modify(const TrayIconEntry& entry) {
  if (!chosen_ || !chosen_->Modify(entry)) return false;
  entry_ = entry;
  return true;
}

void DesktopTrayIcon::OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* tray = static_cast<DesktopTrayIcon*>(self);
  // Does nothing once the entry has moved, once the status icon has docked, or when a tray manager
  // has appeared in the meantime.
  if (tray->chosen_ != &tray->xembed_ || tray->xembed_.IsDocked() || XEmbedTrayPresent()) return;
  tray->StopWatching();
  tray->xembed_.Delete();
  // If the StatusNotifierItem cannot take the entry, the entry returns to the undocked XEmbed icon
  // and the watch stays stopped.
  if (tray->status_notifier_.Add(tray->entry_)) {
    tray->chosen_ = &tray->status_notifier_;
  } else {
    tray->xembed_.Add(tray->entry_);
  }
}

void DesktopTrayIcon::StopWatching() {
  StatusNotifierTrayIcon::UnwatchWatcher(watcher_watch_id_);
  watcher_watch_id_ = 0;
}

bool DesktopTrayIcon::Delete() {
  // The watch is stopped before the entry is dropped, whether or not an entry is held.
  StopWatching();
  if (!chosen_) return false;
  const bool deleted = chosen_->Delete();
  chosen_ = nullptr;
  return deleted;
}

bool DesktopTrayIcon::IsDocked() const { return chosen_ && chosen_->IsDocked(); }

}  // namespace platform::gtk
