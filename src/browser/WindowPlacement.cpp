/*
 * Turns numbers from pages into window rectangles, clamping each one with ClampExtent or
 * ClampOffset before it is added or subtracted. FromDescription reads the size first and then the
 * edges. OnScreen re-centres through Centred when a window lies mostly off the work area.
 * FromCommand has its own defaults for missing keys.
 */
#include "browser/WindowPlacement.h"

#include <algorithm>

#include "browser/JsonParam.h"

namespace {

// "left" or "top" of a window description: an integer, or "center" for the
// middle of the work area; anything else counts as 0.
int ReadEdge(const Json::Value& description, const char* key, int work_extent, int extent) {
  const Json::Value* value = json_param::Find(description, key);
  if (!value) return 0;
  if (value->isString()) {
    if (value->asString() != "center") return 0;
    // Computed in 64 bits, so a window wider than the work area gives a negative offset without
    // overflow: width 800 on a 1920 work area gives 560.
    return WindowPlacement::ClampOffset((std::int64_t{work_extent} - extent) / 2);
  }
  // A non-integer such as 10.5, true or null falls back to 0.
  return WindowPlacement::ClampOffset(json_param::AsInt(*value).value_or(0));
}

// The cast truncates toward zero: 0.2 * 501 = 100.2 becomes 100.
std::int64_t Truncate(double value) { return static_cast<std::int64_t>(value); }

}  // namespace

int WindowPlacement::ClampExtent(std::int64_t extent) {
  return static_cast<int>(std::clamp<std::int64_t>(extent, 0, kMaxExtent));
}

int WindowPlacement::ClampOffset(std::int64_t offset) {
  return static_cast<int>(std::clamp<std::int64_t>(offset, -kMaxOffset, kMaxOffset));
}

WindowPlacement::Geometry WindowPlacement::FromDescription(const Json::Value& description, const RECT& work_area) {
  Geometry geometry;
  geometry.width = ClampExtent(json_param::Int(description, "width"));
  geometry.height = ClampExtent(json_param::Int(description, "height"));
  // After the size, so that "center" can use it.
  geometry.left = ReadEdge(description, "left", work_area.width(), geometry.width);
  geometry.top = ReadEdge(description, "top", work_area.height(), geometry.height);
  return geometry;
}

WindowPlacement::Geometry WindowPlacement::Centred(std::int64_t width, std::int64_t height, const RECT& work_area) {
  Geometry geometry;
  geometry.width = ClampExtent(width);
  geometry.height = ClampExtent(height);
  geometry.left = ClampOffset((std::int64_t{work_area.width()} - geometry.width) / 2);
  geometry.top = ClampOffset((std::int64_t{work_area.height()} - geometry.height) / 2);
  return geometry;
}

RECT WindowPlacement::OnScreen(const Geometry& geometry, const RECT& work_area) {
  const std::int64_t w = ClampExtent(geometry.width);
  const std::int64_t h = ClampExtent(geometry.height);
  std::int64_t left = ClampOffset(geometry.left);
  std::int64_t top = ClampOffset(geometry.top);
  // Trace with w = 1000 and work_area.right = 1920: left below -800 (under 200 pixels still on
  // screen) or left + 1000 above 2720 (left above 1720) triggers re-centring. Either failing test
  // re-centres both axes.
  if (left < -(w - Truncate(0.2 * w)) || top < -(h - Truncate(0.2 * h)) ||
      left + w > work_area.right + Truncate(0.8 * w) || top + h > work_area.bottom + Truncate(0.8 * h)) {
    const Geometry centred = Centred(w, h, work_area);
    left = centred.left;
    top = centred.top;
  }
  // Each extent and offset is at most 32767, so left + w stays within int.
  return RECT{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + w), static_cast<int>(top + h)};
}

RECT WindowPlacement::FromCommand(const Json::Value& param, const RECT& screen) {
  const int width = ClampExtent(json_param::Int(param, "width"));
  const int height = ClampExtent(json_param::Int(param, "height"));
  int top = 0;
  if (const Json::Value* value = json_param::Find(param, "top")) {
    if (value->isString()) {
      // Any other string leaves top at 0. The shift rounds toward negative infinity: screen height
      // 600 and height 801 give -201 >> 1 = -101, where FromDescription's division gives -100.
      if (value->asString() == "center") top = ClampOffset((std::int64_t{screen.height()} - height) >> 1);
    } else {
      top = ClampOffset(json_param::AsInt(*value).value_or(0));
    }
  }
  // left starts centred and is replaced only by a valid integer; any string, "center" included,
  // keeps the centred value.
  int left = ClampOffset((std::int64_t{screen.width()} - width) >> 1);
  if (const Json::Value* value = json_param::Find(param, "left")) {
    if (auto integer = json_param::AsInt(*value)) left = ClampOffset(*integer);
  }
  return RECT{left, top, left + width, top + height};
}
