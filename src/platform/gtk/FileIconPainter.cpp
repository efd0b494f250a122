/*
 * Paints a file icon with cairo and Pango. It fits a 3:4 page into the given area and outlines it
 * with a folded top-right corner. It then lays a band in the colour of the kind across the page's
 * lower part and centres the letters on that band, shrinking them when they are too wide. All
 * drawing state is saved and restored around the painting.
 */
#include "platform/gtk/FileIconPainter.h"

#include <algorithm>

#include "platform/toolkit/FileIconSkin.h"

namespace {

struct Colour {
  double r, g, b;
};

// Any kind value without a case here gets the neutral grey.
Colour BandColourOf(int kind) {
  using platform::toolkit::FileIconKind;
  switch (static_cast<FileIconKind>(kind)) {
    case FileIconKind::kPicture: return {0.16, 0.62, 0.36};
    case FileIconKind::kDocument: return {0.17, 0.45, 0.82};
    case FileIconKind::kArchive: return {0.86, 0.55, 0.12};
    default: return {0.48, 0.52, 0.58};
  }
}

}  // namespace

void FileIconPainter::Paint(GtkWidget* widget, cairo_t* cr, int width, int height, int kind,
                            const std::string& letters) {
  // A page of 3 : 4, centred; the fold takes a quarter of its width.
  const double page_h = std::min<double>(height, width * 4.0 / 3.0) - 1;
  // Example: a 32×32 area gives page_h = min(32, 42.67) − 1 = 31, page_w = 23.25, left = 4.375,
  // top = 0.5 and fold = 6.975.
  const double page_w = page_h * 0.75;
  // Areas too small for a page draw nothing; height 5 gives page_h 4 but page_w 3, so it stops
  // here.
  if (page_w < 4 || page_h < 4) return;
  const double left = (width - page_w) / 2.0, top = (height - page_h) / 2.0;
  const double right = left + page_w, bottom = top + page_h;
  const double fold = page_w * 0.3;

  cairo_save(cr);
  cairo_set_line_width(cr, 1.0);
  cairo_new_path(cr);
  // The half-pixel offsets put the 1 px outline on pixel centres so it stays sharp.
  cairo_move_to(cr, left + 0.5, top + 0.5);
  cairo_line_to(cr, right - fold, top + 0.5);
  cairo_line_to(cr, right - 0.5, top + fold);
  cairo_line_to(cr, right - 0.5, bottom - 0.5);
  cairo_line_to(cr, left + 0.5, bottom - 0.5);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // fill_preserve keeps the page path so the same outline can be stroked in grey.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.62, 0.65, 0.70);
  cairo_stroke(cr);

  // The folded corner.
  cairo_move_to(cr, right - fold, top + 0.5);
  cairo_line_to(cr, right - fold, top + fold);
  cairo_line_to(cr, right - 0.5, top + fold);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.86, 0.88, 0.91);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.62, 0.65, 0.70);
  cairo_stroke(cr);

  // The band, overhanging the page on the left as a label would.
  const Colour band = BandColourOf(kind);
  const double band_h = page_h * 0.36;
  // The band's bottom sits 22% of the page height above the page's bottom: with page_h 31 the band
  // is 11.16 high and its top lies 17.98 above the page bottom.
  const double band_top = bottom - page_h * 0.22 - band_h;
  // The band juts up to 3 px left of the page but never past x = 0; with left 4.375 it starts at
  // 1.375.
  const double band_left = left - std::min(3.0, left);
  // On the right the band stops 12% of the page width short of the edge, which leaves the outline
  // visible there.
  const double band_right = right - page_w * 0.12;
  cairo_rectangle(cr, band_left, band_top, band_right - band_left, band_h);
  cairo_set_source_rgb(cr, band.r, band.g, band.b);
  cairo_fill(cr);

  if (!letters.empty()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, letters.c_str());
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
    // The absolute size is in device units times PANGO_SCALE, so the glyphs are about 72% of the
    // band's height.
    pango_font_description_set_absolute_size(font, band_h * 0.72 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    int text_w = 0, text_h = 0;
    pango_layout_get_pixel_size(layout, &text_w, &text_h);
    const double room = band_right - band_left - 2;
    // Text wider than the band less 2 px is scaled down uniformly to fit; narrower text keeps its
    // size.
    const double scale = text_w > room ? room / text_w : 1.0;
    cairo_save(cr);
    // The translation centres the scaled text box inside the band both ways; the inner save keeps
    // the scale from reaching the final restore's state.
    cairo_translate(cr, band_left + (band_right - band_left - text_w * scale) / 2.0,
                    band_top + (band_h - text_h * scale) / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  cairo_restore(cr);
}
