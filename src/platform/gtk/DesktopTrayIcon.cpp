#include "platform/gtk/DesktopTrayIcon.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace platform::gtk {

DesktopTrayIcon::~DesktopTrayIcon() {
  Delete();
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
  if (chosen_) return false;
  TrayIcon* choice = &xembed_;
  if (!XEmbedTrayPresent() && StatusNotifierTrayIcon::WatcherPresent()) choice = &status_notifier_;
  if (!choice->Add(entry)) {
    // The bus may have gone between the question and the item: the status
    // icon then waits for a tray like it does with no watcher at all.
    if (choice == &xembed_ || !xembed_.Add(entry)) return false;
    choice = &xembed_;
  }
  chosen_ = choice;
  return true;
}

bool DesktopTrayIcon::Modify(const TrayIconEntry& entry) { return chosen_ && chosen_->Modify(entry); }

bool DesktopTrayIcon::Delete() {
  if (!chosen_) return false;
  const bool deleted = chosen_->Delete();
  chosen_ = nullptr;
  return deleted;
}

bool DesktopTrayIcon::IsDocked() const { return chosen_ && chosen_->IsDocked(); }

}  // namespace platform::gtk
