/*
 * Parses a menu layout into MenuContent, edits items by id, and hands the content to the current
 * toolkit's render port for display. The content is replaced only when the whole document parses.
 * Any failure leaves the menu empty. Lookup, removal and greying skip separators, which carry no
 * id. Duplicate ids are not refused, so these act on the first item with the id.
 */
#include "native/toolkit/Menu.h"

#include <algorithm>

#include "native/toolkit/AttributeText.h"
#include "native/toolkit/UiToolkit.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

using platform::toolkit::MenuContent;
using platform::toolkit::MenuItem;

bool Menu::load(const std::string& resource_name, std::string* error) {
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) {
    if (error) *error = "no toolkit";
    return false;
  }
  auto doc = toolkit->resources().load(resource_name, error);
  // A missing or malformed resource reports its reason through the same error.
  return doc && loadFromDocument(*doc, error);
}

bool Menu::loadFromDocument(const XmlDocument& document, std::string* error) {
  // Cleared first, so every failing path below leaves an empty menu instead of the previous one.
  content_ = MenuContent();
  XmlNode top = document.root();
  if (!top || top.name() != "menu") {
    if (error) *error = "not a menu";
    return false;
  }
  UiToolkit* toolkit = UiToolkit::Current();
  std::string context = top.attribute("trContext");
  MenuContent content;
  content.item_skin = top.attribute("itemSkin");
  content.icon_skin = top.attribute("iconSkin");
  // The icon size is set only when iconSize yields two integers; otherwise it keeps MenuContent's
  // defaults.
  if (auto icon = AttributeText::Ints(top.attribute("iconSize"), 2)) {
    content.icon_width_px = (*icon)[0];
    content.icon_height_px = (*icon)[1];
  }
  // Missing metrics read as 0.
  content.item_height_px = top.intAttribute("itemHeight", 0);
  content.icon_margin_px = top.intAttribute("iconMargin", 0);
  content.text_margin_px = top.intAttribute("textMargin", 0);
  content.selected_text_colour = top.attribute("colorTextSel");
  for (const XmlNode& element : top.children()) {
    MenuItem item;
    if (element.name() == "sep") {
      item.separator = true;
    } else if (element.name() == "item") {
      auto id = AttributeText::Int(element.attribute("id"));
      // A missing, unparsable, zero or negative id rejects the whole menu, not just the item.
      if (!id || *id <= 0) {
        if (error) *error = "menu item without a positive id";
        return false;
      }
      item.id = *id;
      std::string text = element.hasAttribute("text") ? element.attribute("text") : element.text();
      // Without a toolkit the text is kept untranslated.
      item.text = toolkit ? toolkit->translate(context, text) : text;
      item.icon = element.intAttribute("icon", -1);
      // A missing or unparsable disable leaves the item enabled.
      item.greyed = AttributeText::Bool(element.attribute("disable")).value_or(false);
    } else {
      if (error) *error = "unknown menu element <" + element.name() + ">";
      return false;
    }
    content.items.push_back(item);
  }
  content_ = std::move(content);
  return true;
}

const MenuItem* Menu::item(int id) const {
  for (const auto& i : content_.items) {
    if (!i.separator && i.id == id) return &i;
  }
  return nullptr;
}

bool Menu::removeItem(int id) {
  auto it = std::find_if(content_.items.begin(), content_.items.end(),
                         [&](const MenuItem& i) { return !i.separator && i.id == id; });
  if (it == content_.items.end()) return false;
  content_.items.erase(it);
  return true;
}

bool Menu::setGreyed(int id, bool greyed) {
  for (auto& i : content_.items) {
    if (!i.separator && i.id == id) {
      i.greyed = greyed;
      return true;
    }
  }
  return false;
}

bool Menu::trackPopup(HWND owner, POINT screen) const {
  UiToolkit* toolkit = UiToolkit::Current();
  // An unknown owner, an absent toolkit or an empty menu shows nothing and answers false.
  if (!toolkit || !platform::IsWindow(owner) || content_.items.empty()) return false;
  // True means only that the menu was handed over; the chosen id arrives later as a command.
  toolkit->port().popupMenu(owner, content_, screen);
  return true;
}

bool Menu::trackPopupAtCursor(HWND owner) const {
  POINT cursor;
  // If the pointer position cannot be read, nothing is shown.
  return platform::GetCursorPos(&cursor) && trackPopup(owner, cursor);
}

}  // namespace native
