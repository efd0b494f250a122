#pragma once
// Draws marks with cairo, the same way on the overlay and into the saved
// image, so what the person saw is what the PNG holds.
// Thread rules: one thread; the cairo objects belong to the caller.
#include <cairo.h>

#include <vector>

#include "siblings/snaptool/Annotation.h"
#include "siblings/snaptool/SnapRect.h"

namespace snaptool {

class AnnotationPainter {
 public:
  // Mosaic blocks are this many pixels per line width.
  static constexpr int kMosaicBlockPerWidth = 3;
  static constexpr int kMosaicBrushPerWidth = 6;

  // Draws `annotation` in screen coordinates, clipped to `region`. `frozen`
  // is the grabbed screen (RGB24) the mosaic takes its colours from.
  static void Paint(cairo_t* cr, const Annotation& annotation, cairo_surface_t* frozen, const SnapRect& region);
  static void PaintAll(cairo_t* cr, const std::vector<Annotation>& annotations, const Annotation* current,
                       cairo_surface_t* frozen, const SnapRect& region);
  // The point size of a text mark's font for a line width.
  static double TextSize(int width_px) { return 12.0 + 3.0 * width_px; }

  // The finished picture of `region`: the frozen screen with every mark,
  // a new RGB24 surface of the region's size owned by the caller.
  static cairo_surface_t* RenderRegion(cairo_surface_t* frozen, const std::vector<Annotation>& annotations,
                                       const SnapRect& region);
};

}  // namespace snaptool
