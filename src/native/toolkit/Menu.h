#pragma once
// A pop-up menu built from a menu layout:
//
//   <menu trContext="menu" itemSkin="_skin.menu.trayicon"
//         iconSkin="_skin.menu.icon.trayicon" iconSize="12,12"
//         itemHeight="26" iconMargin="10" textMargin="10"
//         colorTextSel="#000000">
//     <item id="4">显示主界面</item>
//     <item id="1" icon="0">关于(检查更新)</item>
//     <sep/>
//     <item id="2" icon="2" disable="1">退出</item>
//   </menu>
//
// Item texts are translated with the menu's context. trackPopup hands the
// menu to the render port at a screen point; the chosen item's id arrives
// later as WM_COMMAND (wParam the id) posted to the owner window.
//
// Thread rules: the user-interface thread (the installed UiToolkit's).
#include <string>

#include "native/toolkit/XmlDocument.h"
#include "platform/WindowTypes.h"
#include "platform/toolkit/MenuContent.h"

namespace native {

class Menu {
 public:
  // From the named resource; false (menu empty) when it is missing or
  // broken, with the reason in `error`.
  bool load(const std::string& resource_name, std::string* error = nullptr);
  bool loadFromDocument(const XmlDocument& document, std::string* error = nullptr);

  const platform::toolkit::MenuContent& content() const { return content_; }
  const platform::toolkit::MenuItem* item(int id) const;
  bool removeItem(int id);
  bool setGreyed(int id, bool greyed);

  // False when the owner is not a window, there is no toolkit, or the menu
  // has no items.
  bool trackPopup(HWND owner, POINT screen) const;
  // At the pointer's position (a right click's menu).
  bool trackPopupAtCursor(HWND owner) const;

 private:
  platform::toolkit::MenuContent content_;
};

}  // namespace native
