/*
 * Walks the default screen's X window tree depth-first from the root, turning each viewable
 * input-output window into a rectangle in root coordinates cut to its parent's rectangle and the
 * screen. Siblings go top of the stack first and inner windows before their parent, so RegionAt's
 * first match is the innermost, topmost window.
 */
#include "siblings/snaptool/X11WindowTree.h"

#include <X11/Xlib.h>

namespace snaptool {

namespace {

// Deep enough for a window manager's frame, the application's window in it
// and the toolkit's child windows; deeper ones are seldom what people mean.
constexpr int kMaxDepth = 3;

// origin_x/y is the parent's inner top-left in root coordinates: a child at x 10 with border 2
// under an origin of 100 starts its content at 112.
void Collect(Display* display, Window parent, int origin_x, int origin_y, const SnapRect& clip, int depth,
             unsigned long skip, std::vector<SnapRect>& out) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return;
  // XQueryTree lists the children bottom to top.
  for (unsigned int i = count; i-- > 0;) {
    if (children[i] == skip) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
    const int x = origin_x + attributes.x + attributes.border_width;
    const int y = origin_y + attributes.y + attributes.border_width;
    const SnapRect rect = SnapRect{x, y, attributes.width, attributes.height}.Intersect(clip);
    if (rect.Empty()) continue;
    // Depth 0 lists the root's children, so three levels of windows below the root are read.
    if (depth + 1 < kMaxDepth) Collect(display, children[i], x, y, rect, depth + 1, skip, out);
    out.push_back(rect);
  }
  if (children) XFree(children);
}

}  // namespace

std::vector<SnapRect> X11WindowTree::Regions(Display* display, unsigned long skip) {
  std::vector<SnapRect> regions;
  const int screen = DefaultScreen(display);
  const SnapRect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  Collect(display, RootWindow(display, screen), 0, 0, whole, 0, skip, regions);
  return regions;
}

std::optional<SnapRect> X11WindowTree::RegionAt(const std::vector<SnapRect>& regions, SnapPoint p) {
  for (const SnapRect& region : regions) {
    if (region.Contains(p)) return region;
  }
  return std::nullopt;
}

}  // namespace snaptool
