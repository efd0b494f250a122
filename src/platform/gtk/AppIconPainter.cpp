/*
 * Draws the application icon with cairo. Paint lays a rounded gradient tile and a white "V" stroke
 * on any context. CreateSurface renders that drawing into a new square ARGB image.
 * SetAsDefaultWindowIcon renders one image for each entry of kSizesPx, turns each into a pixbuf
 * and hands the list to GTK as the default window icon.
 */
#include "platform/gtk/AppIconPainter.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace {

// Traces a rounded square inset by `inset` on every side of a size-wide square, one quarter arc
// per corner, clockwise from the top edge; the caller fills the path.
void RoundedSquare(cairo_t* cr, double inset, double size, double radius) {
  const double left = inset, top = inset, right = size - inset, bottom = size - inset;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - radius, top + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, right - radius, bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, left + radius, bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, left + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void AppIconPainter::Paint(cairo_t* cr, int size_px) {
  const double size = size_px;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);

  // Tile: a top-to-bottom blue gradient. Small sizes keep a whole-pixel
  // margin so the edge stays crisp.
  const double inset = size_px <= 32 ? 1.0 : size / 32.0;
  // The corner radius is a fifth of the full size: at 64 px the inset is 2 and the radius 12.8.
  RoundedSquare(cr, inset, size, size * 0.2);
  // The gradient runs vertically from y = 0 to y = size, so it spans the whole square rather than
  // only the inset tile.
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, size);
  cairo_pattern_add_color_stop_rgb(fill, 0.0, 0.16, 0.55, 0.95);
  cairo_pattern_add_color_stop_rgb(fill, 1.0, 0.05, 0.33, 0.75);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  // The "V": two strokes meeting at the bottom, thick enough to read at
  // 16 pixels.
  const double stroke = std::max(2.0, size * 0.14);
  // At 16 px the stroke is 2.24 wide and at 256 px it is 35.84; the floor of 2 only applies below
  // about 14 px.
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, size * 0.27, size * 0.28);
  cairo_line_to(cr, size * 0.50, size * 0.74);
  cairo_line_to(cr, size * 0.73, size * 0.28);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
  // Restoring undoes the antialias mode, line settings and source, so the caller's context comes
  // back unchanged.
  cairo_restore(cr);
}

cairo_surface_t* AppIconPainter::CreateSurface(int size_px) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size_px, size_px);
  cairo_t* cr = cairo_create(surface);
  Paint(cr, size_px);
  cairo_destroy(cr);
  // Flushing finishes cairo's drawing before the pixels are read as an image.
  cairo_surface_flush(surface);
  return surface;
}

void AppIconPainter::SetAsDefaultWindowIcon() {
  GList* icons = nullptr;
  for (int size_px : kSizesPx) {
    cairo_surface_t* surface = CreateSurface(size_px);
    // The pixbuf is a copy of the pixels, so the surface can be destroyed straight away; the list
    // holds the only reference to each pixbuf.
    icons = g_list_append(icons, gdk_pixbuf_get_from_surface(surface, 0, 0, size_px, size_px));
    cairo_surface_destroy(surface);
  }
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the icons, so the list and the references it holds are
  // released here.
  g_list_free_full(icons, g_object_unref);
}
