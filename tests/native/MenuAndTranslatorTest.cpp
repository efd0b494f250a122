// Menus from layouts popped up through the render port, and the translator
// by context with the language the flag asks for.
#include <gtest/gtest.h>

#include "native/ToolkitFixture.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/Menu.h"
#include "native/toolkit/TabControl.h"
#include "native/toolkit/Translator.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// Adds nothing to ToolkitFixture; the menu tests use its `port` and `sim` for popups and posted
// commands.
struct MenuTest : ToolkitFixture {};

// Writes 0 in place of each separator so that separators keep their position, e.g.
// XML_MENU_IMG_EXP gives {1, 0, 2, 3, 4, 0, 5}. Loading refuses an item whose id is 0, so a 0 here
// always means a separator.
std::vector<int> ItemIds(const Menu& menu) {
  std::vector<int> ids;
  for (const auto& item : menu.content().items) ids.push_back(item.separator ? 0 : item.id);
  return ids;
}

TEST_F(MenuTest, TheTrayMenuComesWithItsLookAndItems) {
  Menu menu;
  ASSERT_TRUE(menu.load("LAYOUT:XML_MENU_TRAY_ICON"));
  const auto& content = menu.content();
  EXPECT_EQ(content.item_skin, "_skin.menu.trayicon");
  EXPECT_EQ(content.icon_skin, "_skin.menu.icon.trayicon");
  EXPECT_EQ(content.icon_width_px, 12);
  EXPECT_EQ(content.icon_height_px, 12);
  EXPECT_EQ(content.item_height_px, 26);
  EXPECT_EQ(content.icon_margin_px, 10);
  EXPECT_EQ(content.text_margin_px, 10);
  EXPECT_EQ(content.selected_text_colour, "#000000");
  // Items keep the order of the layout, not the order of their ids.
  EXPECT_EQ(ItemIds(menu), (std::vector<int>{4, 1, 3, 2}));
  EXPECT_EQ(menu.item(4)->text, "显示主界面");
  EXPECT_EQ(menu.item(4)->icon, -1);
  EXPECT_EQ(menu.item(2)->icon, 2);

  // Before sign-in the tray drops two items.
  EXPECT_TRUE(menu.removeItem(4));
  EXPECT_TRUE(menu.removeItem(3));
  // Removing an id that is already gone returns false, and the items that remain keep their
  // relative order.
  EXPECT_FALSE(menu.removeItem(3));
  EXPECT_EQ(ItemIds(menu), (std::vector<int>{1, 2}));
}

TEST_F(MenuTest, AChosenItemArrivesAsACommandOfTheOwner) {
  RecordingWnd owner("LAYOUT:XML_MAINWND");
  HWND hwnd = owner.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  Menu menu;
  ASSERT_TRUE(menu.load("XML_MENU_IMG_EXP"));
  EXPECT_EQ(ItemIds(menu), (std::vector<int>{1, 0, 2, 3, 4, 0, 5}));
  // Greyed items stay in the menu with their ids; the port refuses to choose them.
  for (int id : {2, 3, 4}) menu.setGreyed(id, true);

  // The popup is opened through the render port, which reports the owner and the screen point it
  // was given.
  ASSERT_TRUE(menu.trackPopup(hwnd, POINT{300, 200}));
  auto open = port.openMenu();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->owner, hwnd);
  EXPECT_EQ(open->screen, (POINT{300, 200}));
  EXPECT_FALSE(port.chooseMenuItem(3));  // greyed
  EXPECT_FALSE(port.chooseMenuItem(0));  // a separator
  // Choosing an item closes the menu, so no menu is open afterwards.
  EXPECT_TRUE(port.chooseMenuItem(5));
  EXPECT_FALSE(port.openMenu());
  EXPECT_TRUE(owner.commands.empty());  // posted, not sent
  // Only running the sim loop delivers the posted command to the owner.
  sim.runUntilIdle();
  EXPECT_EQ(owner.commands, (std::vector<int>{5}));

  // The mouse move has to be processed before trackPopupAtCursor reads the cursor, or the popup
  // would open at the old point.
  sim.backend().mouseMove(POINT{640, 480});
  sim.runUntilIdle();
  ASSERT_TRUE(menu.trackPopupAtCursor(hwnd));
  EXPECT_EQ(port.openMenu()->screen, (POINT{640, 480}));
  // Dismissing closes the menu without a command, but the popup still counts in menuHistory,
  // giving two entries.
  EXPECT_TRUE(port.dismissMenu());
  sim.runUntilIdle();
  EXPECT_EQ(owner.commands, (std::vector<int>{5}));
  EXPECT_EQ(port.menuHistory().size(), 2u);
}

TEST_F(MenuTest, BadMenusAndOwnersAreRefused) {
  struct Case {
    const char* text;
    const char* reason_part;
  } cases[] = {
      {"<layout/>", "not a menu"},
      {"<menu><item>no id</item></menu>", "positive id"},
      {"<menu><item id=\"0\">zero</item></menu>", "positive id"},
      {"<menu><item id=\"1\"/><submenu/></menu>", "<submenu>"},
  };
  for (const auto& c : cases) {
    Menu menu;
    std::string error;
    // Each text parses, but loading must fail and report an error that contains the case's
    // reason_part.
    EXPECT_FALSE(menu.loadFromDocument(*XmlDocument::Parse(c.text), &error)) << c.text;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.text << " -> " << error;
    // A failed load leaves no partial items, even for the case whose valid item 1 comes before the
    // bad <submenu>.
    EXPECT_TRUE(menu.content().items.empty());
  }
  Menu menu;
  ASSERT_TRUE(menu.load("LAYOUT:XML_MENU_DOWN_TOOL"));
  // A null owner and a handle that names no window are both refused, and no menu is opened.
  EXPECT_FALSE(menu.trackPopup(nullptr, POINT{}));
  EXPECT_FALSE(menu.trackPopup(reinterpret_cast<HWND>(0x1234), POINT{}));
  EXPECT_FALSE(port.openMenu());
}

TEST(TranslatorTest, LooksUpByContextThenSharedThenKeepsTheText) {
  auto doc = XmlDocument::Parse(
      "<language name=\"en\">"
      "<context name=\"\"><message src=\"关闭\" tr=\"Close\"/><message src=\"退出\" tr=\"Exit\"/></context>"
      "<context name=\"menu_tray_icon\"><message src=\"退出\" tr=\"quit\"/></context>"
      "</language>");
  Translator translator;
  ASSERT_TRUE(translator.load(*doc));
  EXPECT_EQ(translator.language(), "en");
  // Lookup tries the named context first ("quit"), then the shared context with the empty name
  // ("Exit", "Close"), and otherwise returns the text unchanged.
  struct Case {
    const char* context;
    const char* text;
    const char* expected;
  } cases[] = {
      {"menu_tray_icon", "退出", "quit"},
      {"audio_chat_wnd", "退出", "Exit"},
      {"menu_tray_icon", "关闭", "Close"},
      {"menu_tray_icon", "未知", "未知"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(translator.translate(c.context, c.text), c.expected) << c.text;
  // A document that is not a language is refused, and the messages already loaded stay: two shared
  // plus one for menu_tray_icon make 3.
  EXPECT_FALSE(translator.load(*XmlDocument::Parse("<layout/>")));
  EXPECT_EQ(translator.size(), 3u);
}

struct LanguageTest : ToolkitFixture {};

TEST_F(LanguageTest, EnglishFlagTranslatesWindowsAndMenusOpenedAfterIt) {
  // The language is set before the window is created, so its texts are translated while it is
  // built.
  ASSERT_TRUE(toolkit.setLanguage(true));
  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND hwnd = settings.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(platform::GetWindowText(hwnd), "Settings");
  EXPECT_EQ(shown(hwnd, "btn_close").tip, "Save and close");
  EXPECT_EQ(settings.findChildByName<TabControl>("tab_setting")->page(2)->text(), "Hot keys");
  EXPECT_EQ(shown(hwnd, "edit_file_save_path").cue_text, "Choose the download folder");
  // Texts of rows built later are translated as well.
  auto* list = settings.findChildByName<ListControl>("list_hotkey");
  // Rows built from the template after creation and the header columns are translated as well.
  EXPECT_EQ(list->insertItem(0)->findChildById(300)->text(), "Normal");
  EXPECT_EQ(list->columns()[0].title, "functions Desc");

  Menu menu;
  ASSERT_TRUE(menu.load("LAYOUT:XML_MENU_TRAY_ICON"));
  EXPECT_EQ(menu.item(4)->text, "show panel");
  EXPECT_EQ(menu.item(1)->text, "about(check update)");
  EXPECT_EQ(menu.item(3)->text, "switch account");
  EXPECT_EQ(menu.item(2)->text, "quit");
  EXPECT_EQ(toolkit.translate("async_messagebox", "忽略"), "Ignore");
  // The key "prompt" has a text in both languages: "Prompt" in English and "提示" in Chinese.
  EXPECT_EQ(toolkit.translate("async_messagebox", "prompt"), "Prompt");
}

TEST_F(LanguageTest, ChineseKeepsTheLayoutTexts) {
  ASSERT_TRUE(toolkit.setLanguage(false));
  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND hwnd = settings.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(platform::GetWindowText(hwnd), "系统设置");
  EXPECT_EQ(shown(hwnd, "btn_close").tip, "保存并关闭");
  Menu menu;
  ASSERT_TRUE(menu.load("LAYOUT:XML_MENU_TRAY_ICON"));
  EXPECT_EQ(menu.item(2)->text, "退出");
  // With Chinese, a text that has no entry comes back unchanged.
  EXPECT_EQ(toolkit.translate("async_messagebox", "确定"), "确定");
  EXPECT_EQ(toolkit.translate("async_messagebox", "prompt"), "提示");
}

TEST_F(LanguageTest, ABrokenTranslatorFileLeavesTheLayoutTexts) {
  auto broken = XmlDocument::Parse("<notalanguage/>");
  // The broken document is installed under the English translator's resource name, so
  // setLanguage(true) fails, leaves no translator, and menus keep their layout texts.
  toolkit.resources().install(UiToolkit::kEnglishTranslator, *broken);
  EXPECT_FALSE(toolkit.setLanguage(true));
  EXPECT_EQ(toolkit.translator(), nullptr);
  Menu menu;
  ASSERT_TRUE(menu.load("LAYOUT:XML_MENU_TRAY_ICON"));
  EXPECT_EQ(menu.item(2)->text, "退出");
}

}  // namespace
