#pragma once
// The application's icon, drawn in code so that every size is sharp and no
// image file has to travel with the program: a rounded tile in the
// program's blue with a white "V" mark. The windows take it at run time;
// the build writes the same drawing as PNG files for the desktop entry.
#include <cairo.h>

#include <array>

class AppIconPainter {
 public:
  // The sizes a window offers the window manager, and the sizes of the
  // icon theme folders the desktop entry uses.
  static constexpr std::array<int, 6> kSizesPx = {16, 32, 48, 64, 128, 256};

  // Draws the icon filling a size_px square at the origin of `cr`.
  static void Paint(cairo_t* cr, int size_px);

  // A new ARGB image of the icon; the caller destroys it.
  static cairo_surface_t* CreateSurface(int size_px);

  // Every GTK window of the process that sets no icon of its own takes the
  // icon in all of kSizesPx. After GTK is initialised.
  static void SetAsDefaultWindowIcon();
};
