#pragma once
// A pop-up menu as the toolkit hands it to a rendering backend (gtk:
// GtkMenu with GtkMenuItems, separators as GtkSeparatorMenuItem, item
// skins as CSS classes, icons drawn from the icon skin at `icon`).
#include <string>
#include <vector>

namespace platform::toolkit {

struct MenuItem {
  int id = 0;  // the command; 0 for a separator
  bool separator = false;
  std::string text;
  int icon = -1;        // state of the icon skin; -1: no icon
  bool greyed = false;  // shown but cannot be chosen
};

struct MenuContent {
  std::string item_skin;
  std::string icon_skin;
  int icon_width_px = 0;
  int icon_height_px = 0;
  int item_height_px = 0;
  int icon_margin_px = 0;
  int text_margin_px = 0;
  std::string selected_text_colour;
  std::vector<MenuItem> items;
};

}  // namespace platform::toolkit
