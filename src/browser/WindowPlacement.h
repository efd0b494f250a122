#pragma once
// Where pages put browser windows: the rectangle of a new window's
// description ("width", "height", and "left" / "top" as integers or
// "center") with the correction that re-centres a window mostly off the
// work area, and the rectangle of the show, hide and move commands.
//
// The numbers come from pages, so they are clamped before any arithmetic:
// extents to 0..kMaxExtent, positions to -kMaxOffset..kMaxOffset (what an
// X11 window can have anyway). No sum or difference below can then
// overflow, whatever a page writes.
//
// Thread rules: pure functions.
#include <json/value.h>

#include <cstdint>

#include "platform/WindowTypes.h"

class WindowPlacement {
 public:
  static constexpr int kMaxExtent = 32767;
  static constexpr int kMaxOffset = 32767;

  struct Geometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
  };

  // The description's position and size on `work_area`, uncorrected;
  // "center" gives (work-area extent - extent) / 2.
  static Geometry FromDescription(const Json::Value& description, const RECT& work_area);
  // The size centred on `work_area`.
  static Geometry Centred(std::int64_t width, std::int64_t height, const RECT& work_area);
  // The window's rectangle, re-centred when less than about a fifth of it
  // would stay on `work_area`.
  static RECT OnScreen(const Geometry& geometry, const RECT& work_area);
  // The rectangle of the show, hide and move commands on `screen`: "top"
  // "center" and a missing or non-integer "left" centre by an arithmetic
  // shift.
  static RECT FromCommand(const Json::Value& param, const RECT& screen);

  static int ClampExtent(std::int64_t extent);
  static int ClampOffset(std::int64_t offset);
};
