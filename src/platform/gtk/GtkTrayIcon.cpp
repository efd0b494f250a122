#include "platform/gtk/GtkTrayIcon.h"

#include <cstring>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Messages.h"

// The status icon is GTK 3's only speaker of the XEmbed tray protocol; it is
// deprecated in favour of desktop-specific replacements, which a plain X11
// session does not have.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace platform::gtk {
namespace {

// The size of "no icon" when no picture came before it: large enough that
// the status icon scales it down to the tray's size like a real picture.
constexpr int kBlankIconPx = 32;

GdkPixbuf* MakePixbuf(const TrayIconImage* image, const TrayIconImage* before) {
  // A fully transparent picture stands for "no icon" so that the tray keeps
  // the icon's place while it blinks. It has the size of the picture before
  // it: a smaller one would make the embedded icon ask the tray for another
  // size on every blink.
  const TrayIconImage* sized = image && image->width > 0 && image->height > 0      ? image
                               : before && before->width > 0 && before->height > 0 ? before
                                                                                   : nullptr;
  const int width = sized ? sized->width : kBlankIconPx;
  const int height = sized ? sized->height : kBlankIconPx;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const bool have = image && image->argb.size() == static_cast<size_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = have ? image->argb[static_cast<size_t>(y) * width + x] : 0;
      guchar* p = pixels + y * stride + x * 4;
      p[0] = (argb >> 16) & 0xFF;
      p[1] = (argb >> 8) & 0xFF;
      p[2] = argb & 0xFF;
      p[3] = (argb >> 24) & 0xFF;
    }
  }
  return pixbuf;
}

}  // namespace

GtkTrayIcon::~GtkTrayIcon() {
  Delete();
  if (&TrayIcon::Current() == this) TrayIcon::Install(nullptr);
}

bool GtkTrayIcon::Add(const TrayIconEntry& entry) {
  if (icon_) return false;
  icon_ = gtk_status_icon_new();
  // No gtk_status_icon_set_name: on a realised icon it hides, unrealises
  // and shows the embedded window again, which leaves GTK's freeze of its
  // updates unbalanced (a Gdk-CRITICAL on every start with a tray). The
  // name it would set is the program's name, which the icon has anyway.
  gtk_status_icon_set_title(icon_, "Veltrion");
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(icon_, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
  gtk_status_icon_set_has_tooltip(icon_, TRUE);
  Show(entry);
  gtk_status_icon_set_visible(icon_, TRUE);
  return true;
}

bool GtkTrayIcon::Modify(const TrayIconEntry& entry) {
  if (!icon_) return false;
  Show(entry);
  return true;
}

bool GtkTrayIcon::Delete() {
  if (!icon_) return false;
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  icon_ = nullptr;
  return true;
}

bool GtkTrayIcon::IsDocked() const { return icon_ && gtk_status_icon_is_embedded(icon_); }

void GtkTrayIcon::Show(const TrayIconEntry& entry) {
  GdkPixbuf* pixbuf = MakePixbuf(entry.image.get(), entry_.image.get());
  entry_ = entry;
  gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
  g_object_unref(pixbuf);
}

void GtkTrayIcon::Report(UINT mouse_message) const {
  if (entry_.window) PostMessage(entry_.window, entry_.callback_message, 0, static_cast<LPARAM>(mouse_message));
}

gboolean GtkTrayIcon::OnButtonPress(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  if (event->button != 1) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) static_cast<GtkTrayIcon*>(self)->Report(WM_LBUTTONDOWN);
  if (event->type == GDK_2BUTTON_PRESS) static_cast<GtkTrayIcon*>(self)->Report(WM_LBUTTONDBLCLK);
  return TRUE;
}

gboolean GtkTrayIcon::OnButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  if (event->button != 3) return FALSE;
  static_cast<GtkTrayIcon*>(self)->Report(WM_RBUTTONUP);
  return TRUE;
}

gboolean GtkTrayIcon::OnQueryTooltip(GtkStatusIcon*, gint, gint, gboolean keyboard, GtkTooltip* tooltip,
                                     gpointer self) {
  auto* tray = static_cast<GtkTrayIcon*>(self);
  if (!keyboard) tray->Report(WM_MOUSEMOVE);
  if (tray->entry_.tooltip.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, tray->entry_.tooltip.c_str());
  return TRUE;
}

}  // namespace platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
