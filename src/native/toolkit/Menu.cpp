#include "native/toolkit/Menu.h"

#include <algorithm>

#include "native/toolkit/AttributeText.h"
#include "native/toolkit/UiToolkit.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

using platform::toolkit::MenuItemSpec;
using platform::toolkit::MenuSpec;

bool Menu::load(const std::string& resource_name, std::string* error) {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) {
    if (error) *error = "no toolkit";
    return false;
  }
  auto doc = toolkit->resources().load(resource_name, error);
  return doc && loadFromDocument(*doc, error);
}

bool Menu::loadFromDocument(const XmlDocument& document, std::string* error) {
  spec_ = MenuSpec();
  XmlNode top = document.root();
  if (!top || top.name() != "menu") {
    if (error) *error = "not a menu";
    return false;
  }
  UiToolkit* toolkit = UiToolkit::Current();
  std::string context = top.attribute("trContext");
  MenuSpec spec;
  spec.item_skin = top.attribute("itemSkin");
  spec.icon_skin = top.attribute("iconSkin");
  if (auto icon = AttributeText::Ints(top.attribute("iconSize"), 2)) {
    spec.icon_width_px = (*icon)[0];
    spec.icon_height_px = (*icon)[1];
  }
  spec.item_height_px = top.intAttribute("itemHeight", 0);
  spec.icon_margin_px = top.intAttribute("iconMargin", 0);
  spec.text_margin_px = top.intAttribute("textMargin", 0);
  spec.selected_text_colour = top.attribute("colorTextSel");
  for (const XmlNode& element : top.children()) {
    MenuItemSpec item;
    if (element.name() == "sep") {
      item.separator = true;
    } else if (element.name() == "item") {
      auto id = AttributeText::Int(element.attribute("id"));
      if (!id || *id <= 0) {
        if (error) *error = "menu item without a positive id";
        return false;
      }
      item.id = *id;
      std::string text = element.hasAttribute("text") ? element.attribute("text") : element.text();
      item.text = toolkit ? toolkit->translate(context, text) : text;
      item.icon = element.intAttribute("icon", -1);
      item.greyed = AttributeText::Bool(element.attribute("disable")).value_or(false);
    } else {
      if (error) *error = "unknown menu element <" + element.name() + ">";
      return false;
    }
    spec.items.push_back(item);
  }
  spec_ = std::move(spec);
  return true;
}

const MenuItemSpec* Menu::item(int id) const {
  for (const auto& i : spec_.items) {
    if (!i.separator && i.id == id) return &i;
  }
  return nullptr;
}

bool Menu::removeItem(int id) {
  auto it = std::find_if(spec_.items.begin(), spec_.items.end(),
                         [&](const MenuItemSpec& i) { return !i.separator && i.id == id; });
  if (it == spec_.items.end()) return false;
  spec_.items.erase(it);
  return true;
}

bool Menu::setGreyed(int id, bool greyed) {
  for (auto& i : spec_.items) {
    if (!i.separator && i.id == id) {
      i.greyed = greyed;
      return true;
    }
  }
  return false;
}

bool Menu::trackPopup(HWND owner, POINT screen) const {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit || !platform::IsWindow(owner) || spec_.items.empty()) return false;
  toolkit->port().popupMenu(owner, spec_, screen);
  return true;
}

bool Menu::trackPopupAtCursor(HWND owner) const {
  POINT cursor;
  return platform::GetCursorPos(&cursor) && trackPopup(owner, cursor);
}

}  // namespace native
