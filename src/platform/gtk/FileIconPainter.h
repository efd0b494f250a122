#pragma once
// Draws the file icon skin (platform/toolkit/FileIconSkin.h): a white page
// with a folded top-right corner, outlined in grey, and a band across its
// lower part in the colour of the file's kind carrying its letters in
// white. Scaled to the area given, keeping the page's proportions.
#include <gtk/gtk.h>

#include <string>

class FileIconPainter {
 public:
  // `kind` is a FileIconKind value (others paint as kOther); `letters` is
  // printed as given and shrunk to fit the band.
  static void Paint(GtkWidget* widget, cairo_t* cr, int width, int height, int kind, const std::string& letters);
};
