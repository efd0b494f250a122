/*
 * Paints marks with cairo in screen coordinates. Paint sets the clip, colour and line style once,
 * then hands the two end points, or the whole point list, to one helper per tool. PaintAll draws
 * the finished marks oldest first and the mark in progress last, so newer marks cover older ones.
 * RenderRegion runs the same path onto a fresh surface the size of the region, so the saved image
 * matches the overlay.
 */
#include "siblings/snaptool/AnnotationPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "siblings/snaptool/MosaicBlocks.h"

namespace snaptool {

namespace {

void SetColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

// Shapes are stroked through pixel centres, so a line of the chosen width
// covers the pixels the person pointed at.
void PaintRectangle(cairo_t* cr, SnapPoint a, SnapPoint b) {
  const double left = std::min(a.x, b.x) + 0.5, top = std::min(a.y, b.y) + 0.5;
  // Width and height are absolute differences, so a drag in any direction gives the same box. For
  // example, a drag from (10,10) to (4,20) strokes a 6 by 10 box starting at (4.5,10.5).
  cairo_rectangle(cr, left, top, std::abs(b.x - a.x), std::abs(b.y - a.y));
  cairo_stroke(cr);
}

void PaintEllipse(cairo_t* cr, SnapPoint a, SnapPoint b) {
  const double width = std::abs(b.x - a.x), height = std::abs(b.y - a.y);
  // A drag that is flat in either direction would scale the unit circle to nothing, so it is
  // skipped.
  if (width < 1 || height < 1) return;
  cairo_save(cr);
  cairo_translate(cr, std::min(a.x, b.x) + 0.5 + width / 2, std::min(a.y, b.y) + 0.5 + height / 2);
  cairo_scale(cr, width / 2, height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);  // the line width is not scaled with the path
  cairo_stroke(cr);
}

void PaintArrow(cairo_t* cr, SnapPoint a, SnapPoint b, int width_px) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  if (length < 1) return;
  // The head is at least 10 px long, or four line widths when that is larger, and never longer
  // than the arrow itself. For width 3 on a 100 px drag the head is 12, with a half-base of tan
  // 25° × 12 ≈ 5.6.
  const double head = std::min(length, std::max(10.0, width_px * 4.0));
  const double ux = dx / length, uy = dy / length;
  const double spread = std::tan(25.0 * M_PI / 180.0) * head;
  // The shaft stops at the base of the head, so its round cap stays under the filled triangle
  // whose tip is b.
  const double base_x = b.x + 0.5 - ux * head, base_y = b.y + 0.5 - uy * head;
  cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr, base_x, base_y);
  cairo_stroke(cr);
  cairo_move_to(cr, b.x + 0.5, b.y + 0.5);
  // The two base corners lie on the perpendicular (-uy, ux), one on each side of the base point.
  cairo_line_to(cr, base_x - uy * spread, base_y + ux * spread);
  cairo_line_to(cr, base_x + uy * spread, base_y - ux * spread);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void PaintStroke(cairo_t* cr, const std::vector<SnapPoint>& points) {
  cairo_move_to(cr, points.front().x + 0.5, points.front().y + 0.5);
  // A single point is still a dot.
  if (points.size() == 1) cairo_line_to(cr, points.front().x + 0.5, points.front().y + 0.5);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
  cairo_stroke(cr);
}

void PaintText(cairo_t* cr, const Annotation& annotation) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  // The font size follows the line width through TextSize; width 3 gives 21, which is then scaled
  // to Pango units.
  pango_font_description_set_absolute_size(font, AnnotationPainter::TextSize(annotation.width_px) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, annotation.text.c_str(), -1);
  // The anchor is the layout's top-left corner; unlike the shapes, the text is not shifted onto
  // pixel centres.
  cairo_move_to(cr, annotation.points.front().x, annotation.points.front().y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

void PaintMosaic(cairo_t* cr, const Annotation& annotation, cairo_surface_t* frozen, const SnapRect& region) {
  if (!frozen) return;
  // Brush and block sizes scale with the width: width 3 gives 9-pixel blocks under an 18-pixel
  // brush.
  const int width = std::max(1, annotation.width_px);
  const auto blocks = MosaicBlocks::Covered(annotation.points, width * AnnotationPainter::kMosaicBrushPerWidth,
                                            width * AnnotationPainter::kMosaicBlockPerWidth, region);
  // The surface is flushed before its raw pixels are read, so any pending drawing is present in
  // the data.
  cairo_surface_flush(frozen);
  const unsigned char* pixels = cairo_image_surface_get_data(frozen);
  const int stride = cairo_image_surface_get_stride(frozen);
  const int image_width = cairo_image_surface_get_width(frozen);
  const int image_height = cairo_image_surface_get_height(frozen);
  for (const SnapRect& block : blocks) {
    // Each covered block is filled with the mean colour of the frozen picture under it, not with
    // colours from marks painted on the target.
    SetColour(cr, MosaicBlocks::MeanColour(pixels, stride, image_width, image_height, block));
    cairo_rectangle(cr, block.x, block.y, block.width, block.height);
    cairo_fill(cr);
  }
}

}  // namespace

void AnnotationPainter::Paint(cairo_t* cr, const Annotation& annotation, cairo_surface_t* frozen,
                              const SnapRect& region) {
  // A mark without points has nothing to anchor on, and every helper below reads front(), so it
  // relies on this check.
  if (annotation.points.empty()) return;
  // Saving and restoring keeps the clip, colour and line settings from leaking into whatever the
  // caller draws next.
  cairo_save(cr);
  cairo_rectangle(cr, region.x, region.y, region.width, region.height);
  cairo_clip(cr);
  SetColour(cr, annotation.rgb);
  // A width of zero or less still draws one pixel wide.
  cairo_set_line_width(cr, std::max(1, annotation.width_px));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const SnapPoint a = annotation.points.front();
  const SnapPoint b = annotation.points.back();
  switch (annotation.tool) {
    case AnnotationTool::kRectangle:
      // The rectangle gets sharp corners; every other tool keeps round joins.
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      PaintRectangle(cr, a, b);
      break;
    case AnnotationTool::kEllipse: PaintEllipse(cr, a, b); break;
    case AnnotationTool::kArrow: PaintArrow(cr, a, b, annotation.width_px); break;
    case AnnotationTool::kPen: PaintStroke(cr, annotation.points); break;
    case AnnotationTool::kText: PaintText(cr, annotation); break;
    case AnnotationTool::kMosaic: PaintMosaic(cr, annotation, frozen, region); break;
  }
  cairo_restore(cr);
}

void AnnotationPainter::PaintAll(cairo_t* cr, const std::vector<Annotation>& annotations, const Annotation* current,
                                 cairo_surface_t* frozen, const SnapRect& region) {
  for (const Annotation& annotation : annotations) Paint(cr, annotation, frozen, region);
  if (current) Paint(cr, *current, frozen, region);
}

cairo_surface_t* AnnotationPainter::RenderRegion(cairo_surface_t* frozen, const std::vector<Annotation>& annotations,
                                                 const SnapRect& region) {
  // The surface is at least 1×1, so an empty region still yields a valid surface.
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, region.width), std::max(1, region.height));
  cairo_t* cr = cairo_create(out);
  // Shifting by the region's origin lets the frozen screen and every mark keep their screen
  // coordinates while landing at the surface's origin.
  cairo_translate(cr, -region.x, -region.y);
  cairo_set_source_surface(cr, frozen, 0, 0);
  cairo_paint(cr);
  // Only finished marks are drawn here; a mark still in progress is left out.
  PaintAll(cr, annotations, nullptr, frozen, region);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  // The caller owns the returned surface and must destroy it.
  return out;
}

}  // namespace snaptool
