// Build step: writes the application icon as PNG files in the freedesktop
// icon theme layout, <folder>/hicolor/<N>x<N>/apps/veltrion.png, for the
// desktop entry and its installer.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/gtk/AppIconPainter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = std::filesystem::path(argv[1]) / "hicolor";
  for (int size_px : AppIconPainter::kSizesPx) {
    const std::string edge = std::to_string(size_px);
    const std::filesystem::path folder = root / (edge + "x" + edge) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    cairo_surface_t* surface = AppIconPainter::CreateSurface(size_px);
    const cairo_status_t status = cairo_surface_write_to_png(surface, (folder / "veltrion.png").c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot write %s: %s\n", (folder / "veltrion.png").c_str(), cairo_status_to_string(status));
      return 1;
    }
  }
  return 0;
}
