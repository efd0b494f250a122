#pragma once
// The notification-area entry as a freedesktop system-tray icon: GTK 3's
// status icon docks itself through XEmbed into whatever tray host runs
// (and re-docks when a host appears later). Its signals become the entry's
// callback messages: a button press (left single or double), a right
// button release, and the tooltip query GTK makes while the pointer rests
// on the icon (reported as WM_MOUSEMOVE; an XEmbed tray gives no other
// hover report).
//
// Thread rules: the user-interface thread (the default GLib main context).
#include <gtk/gtk.h>

#include "platform/desktop/TrayIcon.h"

namespace platform::gtk {

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon() = default;
  // Removes the icon and uninstalls itself when installed.
  ~GtkTrayIcon() override;
  GtkTrayIcon(const GtkTrayIcon&) = delete;
  GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

  bool Add(const TrayIconEntry& entry) override;
  bool Modify(const TrayIconEntry& entry) override;
  bool Delete() override;
  bool IsDocked() const override;

 private:
  static gboolean OnButtonPress(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean OnQueryTooltip(GtkStatusIcon* icon, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                 gpointer self);
  void Show(const TrayIconEntry& entry);
  void Report(UINT mouse_message) const;

  GtkStatusIcon* icon_ = nullptr;
  TrayIconEntry entry_;
};

}  // namespace platform::gtk
