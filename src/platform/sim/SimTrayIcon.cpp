/*
 * Keeps at most one tray entry in memory: Add refuses while one exists, Modify and Press need one,
 * and Delete answers whether there was one to remove.
 */
#include "platform/sim/SimTrayIcon.h"

#include "platform/desktop/DesktopApi.h"

namespace platform::sim {

SimTrayIcon::~SimTrayIcon() {
  // Uninstalls only when this object is the installed icon, so an icon installed later is left in
  // place.
  if (&TrayIcon::Current() == this) TrayIcon::Install(nullptr);
}

bool SimTrayIcon::Add(const TrayIconEntry& entry) {
  if (entry_) return false;
  entry_ = entry;
  ++add_count_;
  return true;
}

bool SimTrayIcon::Modify(const TrayIconEntry& entry) {
  if (!entry_) return false;
  entry_ = entry;
  return true;
}

bool SimTrayIcon::Delete() {
  const bool had = entry_.has_value();
  entry_.reset();
  return had;
}

bool SimTrayIcon::Press(UINT mouse_message) {
  if (!entry_) return false;
  return PostMessage(entry_->window, entry_->callback_message, 0, static_cast<LPARAM>(mouse_message));
}

}  // namespace platform::sim
