// Host windows built from layouts: the window's styles and sizes, the
// initialisation message, finding controls, the size rule of the boxes,
// events through the render port, timers and the skin message.
#include <gtest/gtest.h>

#include "native/ToolkitFixture.h"
#include "native/toolkit/TabControl.h"
#include "native/toolkit/Utf16Text.h"

using namespace native;
using platform::sim::SimRenderPort;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// Uses the toolkit fixture unchanged; each test builds RecordingWnd windows from named layouts and
// reads the realised nodes through the sim render port.
struct HostWndTest : ToolkitFixture {};

TEST_F(HostWndTest, LayoutAttributesGiveTheWindowItsStylesAndSize) {
  // One row per layout: its expected outer size, the extended styles that must be set, those that
  // must be clear, and whether it has a sizing frame.
  struct Case {
    const char* layout;
    SIZE size;
    DWORD ex_set;
    DWORD ex_clear;
    bool resizable;
  } cases[] = {
      {"LAYOUT:XML_PROMPT_MSG_BOX", {350, 173}, WS_EX_TOOLWINDOW, WS_EX_TOPMOST | WS_EX_LAYERED, false},
      {"LAYOUT:XML_SETTING_WND", {660, 380}, 0, WS_EX_LAYERED | WS_EX_TOOLWINDOW, false},
      // The picture viewer is a managed window that takes the keyboard.
      {"LAYOUT:XML_MAINWND", {600, 400}, 0, WS_EX_TOOLWINDOW | WS_EX_LAYERED, true},
      {"XML_AUDIO_TRAY_WND", {299, 173}, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_EX_LAYERED, false},
      {"LAYOUT:XML_DOWNTOOLWND", {600, 600}, WS_EX_APPWINDOW | WS_EX_LAYERED, WS_EX_TOOLWINDOW, true},
  };
  for (const auto& c : cases) {
    RecordingWnd wnd(c.layout);
    HWND hwnd = wnd.create(nullptr);
    ASSERT_NE(hwnd, nullptr) << c.layout << ": " << wnd.lastError();
    RECT rect;
    platform::GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.width(), c.size.cx) << c.layout;
    EXPECT_EQ(rect.height(), c.size.cy) << c.layout;
    DWORD style = platform::GetWindowStyle(hwnd);
    DWORD ex = platform::GetWindowExStyle(hwnd);
    // Every layout here makes a popup window.
    EXPECT_TRUE(style & WS_POPUP) << c.layout;
    EXPECT_EQ((style & WS_THICKFRAME) != 0, c.resizable) << c.layout;
    // Masking with ex_set and comparing to it requires every listed bit; a zero mask, as in the
    // settings row, checks nothing.
    EXPECT_EQ(ex & c.ex_set, c.ex_set) << c.layout;
    EXPECT_EQ(ex & c.ex_clear, 0u) << c.layout;
    // Creating a window does not show it.
    EXPECT_FALSE(platform::IsWindowVisible(hwnd)) << c.layout;
  }
}

TEST_F(HostWndTest, UserSizingStaysWithinTheLayoutsMinimumSize) {
  RecordingWnd viewer("LAYOUT:XML_MAINWND");
  HWND hwnd = viewer.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << viewer.lastError();
  platform::ShowWindow(hwnd, SW_SHOWNORMAL);
  sim.runUntilIdle();
  // A user drag to a 100 by 100 rectangle ends at 615 by 415, larger than the 600 by 400 the
  // viewer opens at, so the lower bound is applied while the user sizes.
  sim.backend().userMoveSize(hwnd, RECT{100, 100, 200, 200}, true);
  sim.runUntilIdle();
  RECT rect;
  platform::GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.width(), 615);
  EXPECT_EQ(rect.height(), 415);
}

TEST_F(HostWndTest, InitialisationComesOnceWithTheControlsRealised) {
  RecordingWnd box("LAYOUT:XML_ASYNC_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << box.lastError();
  sim.runUntilIdle();
  // One initialisation, and by then the controls already have their nodes in the port.
  EXPECT_EQ(box.init_count, 1);
  EXPECT_TRUE(box.realized_at_init);
  // The port's root node for the window is the host's root control.
  EXPECT_EQ(port.root(hwnd), box.root()->nodeId());
  EXPECT_EQ(platform::GetWindowText(hwnd), "async_messagebox");
}

TEST_F(HostWndTest, ControlsAreFoundByNameAndIdWithTheirLayoutProperties) {
  RecordingWnd box("LAYOUT:XML_ASYNC_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << box.lastError();

  // Id 2 is btn_close, which the self-destroying window test relies on.
  Control* close = box.findChildById(2);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->name(), "btn_close");
  EXPECT_EQ(box.findChildByName("img_icon")->skin(), "_skin.msg.icon");
  EXPECT_TRUE(box.findChildByName("msgtext")->state().multi_line);
  auto* tabs = box.findChildByName<TabControl>("btnSwitch");
  ASSERT_NE(tabs, nullptr);
  EXPECT_FALSE(tabs->showsTabs());
  EXPECT_EQ(tabs->pageCount(), 3);
  // Each page holds its own buttons of the same names.
  for (int page = 0; page < 3; ++page) {
    EXPECT_EQ(tabs->page(page)->findChildByName("button1st") != nullptr, true);
    // button3rd exists only on the third page, and a page's lookup stays inside that page.
    EXPECT_EQ(tabs->page(page)->findChildByName("button3rd") != nullptr, page == 2);
  }
  EXPECT_EQ(box.findChildByName("no_such_control"), nullptr);
  // Sections that are not controls can be read from the parsed layout by path.
  EXPECT_EQ(box.layout().find("layout/buttonText/retry").text(), "重试");
  // frameSize lists left, top, right and bottom, as the box size rows use them: 60 + 100 across
  // and 45 + 95 down.
  EXPECT_EQ(box.layoutAttribute("frameSize"), "60,45,100,95");
}

TEST_F(HostWndTest, ChangesReachTheRealisedNodes) {
  RecordingWnd box("LAYOUT:XML_ASYNC_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  Control* text = box.findChildByName("msgtext");
  text->setText("保存失败");
  text->setTextColour("#FF0000");
  box.findChildByName("img_icon")->setVisible(false);
  box.findChildByName("img_icon")->setStateIndex(2);

  // Setting properties on the control updates the port's node with no separate refresh.
  EXPECT_EQ(shown(hwnd, "msgtext").text, "保存失败");
  EXPECT_EQ(shown(hwnd, "msgtext").text_colour, "#FF0000");
  EXPECT_FALSE(shown(hwnd, "img_icon").visible);
  EXPECT_EQ(shown(hwnd, "img_icon").state_index, 2);
  // A malformed value for a known attribute is refused, while an unknown attribute name is stored
  // and read back.
  EXPECT_FALSE(text->setAttribute("colorText", "red"));
  EXPECT_FALSE(text->setAttribute("visible", "maybe"));
  EXPECT_TRUE(text->setAttribute("customThing", "kept"));
  EXPECT_EQ(text->attribute("customThing"), "kept");
}

// The box size: frame left + right + text width and frame top + bottom +
// text height, never below the minimum size.
TEST_F(HostWndTest, BoxSizeFollowsTheTextWithinFrameAndMinimum) {
  // Sim text metrics: each character is kW pixels wide and each line kH high.
  constexpr int kW = SimRenderPort::kCharWidthPx;
  constexpr int kH = SimRenderPort::kLineHeightPx;
  // Worked rows: empty text gives the 300 by 150 minimum; one short line gives 45 + 95 + kH down,
  // which the row expects to reach 150 already; 30 characters give 160 + 30 kW across.
  struct Case {
    const char* layout;
    std::string text;
    SIZE expected;
  } cases[] = {
      {"LAYOUT:XML_ASYNC_MSG_BOX", "", {300, 150}},
      {"LAYOUT:XML_ASYNC_MSG_BOX", "短", {300, 45 + 95 + kH}},
      {"LAYOUT:XML_ASYNC_MSG_BOX", std::string(30, 'x'), {60 + 100 + 30 * kW, std::max(150, 45 + 95 + kH)}},
      {"LAYOUT:XML_ASYNC_MSG_BOX", "a\nb\nc\nd", {300, 45 + 95 + 4 * kH}},
      // 100 characters wrap at the text's 480-pixel limit: 68 per line.
      {"LAYOUT:XML_ASYNC_MSG_BOX", std::string(100, 'y'), {60 + 100 + 68 * kW, 45 + 95 + 2 * kH}},
      {"XML_MSG_BOX", std::string(20, 'x'), {300, 150}},
      {"XML_MSG_BOX", std::string(40, 'x'), {40 + 80 + 40 * kW, 150}},
  };
  // 68 is the most characters whose kW widths fit in 480 pixels, so 100 characters take two lines;
  // in the plain box 20 characters stay under the 300 minimum while 40 give 120 + 40 kW.
  for (const auto& c : cases) {
    RecordingWnd box(c.layout);
    ASSERT_NE(box.create(nullptr), nullptr);
    Control* text = box.findChildByName("msgtext");
    text->setText(c.text);
    SIZE size = box.sizeForText(*text);
    EXPECT_EQ(size.cx, c.expected.cx) << c.layout << " " << c.text;
    EXPECT_EQ(size.cy, c.expected.cy) << c.layout << " " << c.text;
  }
}

// Each text parses as XML but cannot make a window: createFromDocument returns null and lastError
// names the reason.
TEST_F(HostWndTest, BrokenLayoutsMakeNoWindow) {
  struct Case {
    const char* text;
    const char* reason_part;
  } cases[] = {
      {"<layout size=\"10,10\"><root><vbox><bogus/></vbox></root></layout>", "unknown element <bogus>"},
      {"<layout><root><text visible=\"perhaps\"/></root></layout>", "bad value"},
      {"<layout size=\"10\"><root/></layout>", "bad size"},
      {"<layout><window/></layout>", "not a window layout"},
      {"<menu/>", "not a window layout"},
      {"<layout><root><list itemTemplate=\"XML_MISSING\"/></root></layout>", "XML_MISSING"},
  };
  // Counting the desktop's windows before and after shows the failures, including a layout name
  // with no resource, leave no window behind.
  std::size_t windows_before = sim.desktop().zOrder().size();
  for (const auto& c : cases) {
    auto doc = XmlDocument::Parse(c.text);
    ASSERT_TRUE(doc) << c.text;
    RecordingWnd wnd("test");
    EXPECT_EQ(wnd.createFromDocument(nullptr, *doc), nullptr) << c.text;
    EXPECT_NE(wnd.lastError().find(c.reason_part), std::string::npos) << c.text << " -> " << wnd.lastError();
  }
  RecordingWnd missing("LAYOUT:XML_NOT_THERE");
  EXPECT_EQ(missing.create(nullptr), nullptr);
  EXPECT_EQ(sim.desktop().zOrder().size(), windows_before);
}

TEST_F(HostWndTest, ClicksAndChecksReachTheWindowOnlyForControlsTheUserCanReach) {
  RecordingWnd prompt("LAYOUT:XML_PROMPT_MSG_BOX");
  HWND hwnd = prompt.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << prompt.lastError();
  int ok_clicks = 0;
  // The subscription fires for btn_ok clicks alongside the general event list RecordingWnd keeps.
  prompt.subscribe(ControlEvent::Type::Click, "btn_ok", [&](const ControlEvent&) { ++ok_clicks; });

  EXPECT_TRUE(port.click(hwnd, "btn_ok"));
  EXPECT_EQ(ok_clicks, 1);
  ASSERT_EQ(prompt.events.size(), 1u);
  EXPECT_EQ(prompt.events[0].type, ControlEvent::Type::Click);
  EXPECT_EQ(prompt.events[0].sender, prompt.findChildByName("btn_ok"));

  // A click on a check box flips it and reports a Check event with the new state, which both the
  // control and the port's node hold.
  EXPECT_TRUE(port.click(hwnd, "check_switch"));
  ASSERT_EQ(prompt.events.size(), 2u);
  EXPECT_EQ(prompt.events[1].type, ControlEvent::Type::Check);
  EXPECT_TRUE(prompt.events[1].checked);
  EXPECT_TRUE(prompt.findChildByName("check_switch")->isChecked());
  EXPECT_TRUE(shown(hwnd, "check_switch").checked);

  prompt.findChildByName("btn_ok")->setEnabled(false);
  // Disabled or hidden controls refuse the click and report nothing.
  EXPECT_FALSE(port.click(hwnd, "btn_ok"));
  prompt.findChildByName("btn_cancel")->setVisible(false);
  EXPECT_FALSE(port.click(hwnd, "btn_cancel"));
  // A disabled container disables what it holds.
  prompt.root()->setEnabled(false);
  EXPECT_FALSE(port.click(hwnd, "check_switch"));
  // None of the refused clicks added an event or called the subscription.
  EXPECT_EQ(prompt.events.size(), 2u);
  EXPECT_EQ(ok_clicks, 1);
}

TEST_F(HostWndTest, OnlyButtonsOfTheSelectedTabPageCanBeClicked) {
  RecordingWnd box("LAYOUT:XML_ASYNC_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  auto* tabs = box.findChildByName<TabControl>("btnSwitch");
  Control* third_page_second = tabs->page(2)->findChildByName("button2nd");
  // A button on an unselected page is neither shown nor clickable, even by node id.
  EXPECT_FALSE(port.click(third_page_second->nodeId()));
  EXPECT_FALSE(third_page_second->isShown());

  // Selecting page 2 sets the tab node's selected index and makes that page's buttons reachable.
  EXPECT_TRUE(tabs->setCurrentPage(2));
  EXPECT_EQ(port.node(tabs->nodeId())->state.selected, 2);
  EXPECT_TRUE(third_page_second->isShown());
  EXPECT_TRUE(port.click(third_page_second->nodeId()));
  ASSERT_EQ(box.events.size(), 1u);
  EXPECT_EQ(box.events[0].sender, third_page_second);

  // Page indices run from 0 to 2; out-of-range values are refused and the current page is kept.
  EXPECT_FALSE(tabs->setCurrentPage(3));
  EXPECT_FALSE(tabs->setCurrentPage(-1));
  EXPECT_EQ(tabs->currentPage(), 2);
  // A name works as well as an index; here page_one_button selects page 0.
  EXPECT_TRUE(tabs->setCurrentPage("page_one_button"));
  EXPECT_EQ(tabs->currentPage(), 0);
}

TEST_F(HostWndTest, RadioButtonsOfAGroupExcludeEachOther) {
  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND hwnd = settings.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << settings.lastError();
  auto* tabs = settings.findChildByName<TabControl>("tab_setting");
  ASSERT_TRUE(tabs->showsTabs());
  // The radio buttons are on the message page, which is selected first so they can be clicked.
  tabs->setCurrentPage("page_message");

  ASSERT_TRUE(port.click(hwnd, "radio_enter_send"));
  ASSERT_TRUE(port.click(hwnd, "radio_shot_send_img"));
  // radio_enter_send and radio_ctrl_enter_send share a group, so the later click clears the
  // earlier; radio_shot_send_img, clicked between them, belongs to another group.
  ASSERT_TRUE(port.click(hwnd, "radio_ctrl_enter_send"));
  EXPECT_FALSE(settings.findChildByName("radio_enter_send")->isChecked());
  EXPECT_FALSE(shown(hwnd, "radio_enter_send").checked);
  EXPECT_TRUE(settings.findChildByName("radio_ctrl_enter_send")->isChecked());
  // Another group is untouched.
  EXPECT_TRUE(settings.findChildByName("radio_shot_send_img")->isChecked());
  // The user cannot switch a radio button off by itself.
  EXPECT_TRUE(port.check(hwnd, "radio_ctrl_enter_send", false));
  // The port accepts the uncheck input, but the button stays checked.
  EXPECT_TRUE(settings.findChildByName("radio_ctrl_enter_send")->isChecked());
}

TEST_F(HostWndTest, ProgressStaysInRangeAndOnlyEditableTextsTakeTyping) {
  RecordingWnd update("LAYOUT:XML_UPDATE_WND");
  HWND hwnd = update.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << update.lastError();
  Control* progress = update.findChildByName("prog_update");
  struct Case {
    int set;
    int shown;
  } cases[] = {{42, 42}, {100, 100}, {101, 100}, {-5, 0}};
  for (const auto& c : cases) {
    progress->setValue(c.set);
    EXPECT_EQ(shown(hwnd, "prog_update").value, c.shown) << c.set;
  }
  EXPECT_EQ(shown(hwnd, "text_error").text_colour, "#FF0000");

  const auto& detail = shown(hwnd, "text_update_detail");
  EXPECT_TRUE(detail.multi_line);
  EXPECT_TRUE(detail.read_only);
  // A read-only multi-line text refuses typed input.
  EXPECT_FALSE(port.editText(hwnd, "text_update_detail", "typed"));

  RecordingWnd down("LAYOUT:XML_DOWNTOOLWND");
  HWND down_hwnd = down.create(nullptr);
  // Typing into an editable field updates the control and reports one TextEdit event carrying the
  // new text.
  ASSERT_TRUE(port.editText(down_hwnd, "edit_save_path", "/home/user/Downloads"));
  EXPECT_EQ(down.findChildByName("edit_save_path")->text(), "/home/user/Downloads");
  ASSERT_EQ(down.events.size(), 1u);
  EXPECT_EQ(down.events[0].type, ControlEvent::Type::TextEdit);
  EXPECT_EQ(down.events[0].text, "/home/user/Downloads");
  // A disabled button cannot be pressed until the window enables it.
  EXPECT_FALSE(port.click(down_hwnd, "btn_download"));
  down.findChildByName("btn_download")->setEnabled(true);
  EXPECT_TRUE(port.click(down_hwnd, "btn_download"));
}

TEST_F(HostWndTest, AWindowMayDestroyItselfFromAClick) {
  // Allocated on the heap so the handler can delete it while the click is still being reported.
  auto* box = new RecordingWnd("LAYOUT:XML_ASYNC_MSG_BOX");
  HWND hwnd = box->create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  box->on_event = [&](const ControlEvent& e) {
    if (e.sender->id() == 2) delete box;  // destroys the window inside the report
  };
  // The click still reports success after the window has gone.
  ASSERT_TRUE(port.click(hwnd, "btn_close"));
  // The window, its port nodes and its toolkit registration are all gone, and a later click on the
  // old handle fails.
  EXPECT_FALSE(platform::IsWindow(hwnd));
  EXPECT_EQ(port.nodeCount(hwnd), 0u);
  EXPECT_EQ(toolkit.host(hwnd), nullptr);
  EXPECT_FALSE(port.click(hwnd, "btn_close"));
}

TEST_F(HostWndTest, TimersRunOnTheVirtualClock) {
  RecordingWnd chat("XML_AUDIO_CHAT_WND");
  HWND hwnd = chat.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << chat.lastError();
  // Timer id 3 every 1000 ms, driven only by sim.advance: two ticks by 2999 ms and the third at
  // exactly 3000 ms, each recorded by its id.
  platform::SetTimer(hwnd, 3, 1000);
  sim.advance(2999);
  EXPECT_EQ(chat.timers.size(), 2u);
  sim.advance(1);
  EXPECT_EQ(chat.timers, (std::vector<UINT_PTR>{3, 3, 3}));
}

TEST_F(HostWndTest, SkinMessageSetsTheCaptionSkinUnlessTheNameIsEmpty) {
  RecordingWnd about("LAYOUT:XML_ABOUT_WND");
  HWND hwnd = about.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << about.lastError();
  std::u16string skin = Utf16Text::FromUtf8("_skin.face.xiyang");
  // WPARAM carries a pointer to a null-terminated UTF-16 skin name, which has to outlive the
  // synchronous SendMessage.
  platform::SendMessage(hwnd, kSkinChangeMessage, reinterpret_cast<WPARAM>(skin.c_str()), 0);
  EXPECT_EQ(shown(hwnd, kCaptionFaceName).skin, "_skin.face.xiyang");
  std::u16string empty;
  // An empty name and a null pointer are both ignored, leaving the skin set before.
  platform::SendMessage(hwnd, kSkinChangeMessage, reinterpret_cast<WPARAM>(empty.c_str()), 0);
  platform::SendMessage(hwnd, kSkinChangeMessage, 0, 0);
  EXPECT_EQ(shown(hwnd, kCaptionFaceName).skin, "_skin.face.xiyang");
}

TEST_F(HostWndTest, AnEditedTemplateInstalledAgainShapesTheNextWindow) {
  auto doc = toolkit.resources().load("XML_MSG_BOX");
  ASSERT_TRUE(doc);
  doc->find("layout/root/window/caption").setAttribute("skin", "_skin.face.qinghua");
  doc->find("layout/buttonText/ok").setText("Fine");
  // The edited copy is installed under the same name, so the next window built from XML_MSG_BOX
  // takes its caption skin and button text.
  toolkit.resources().install("XML_MSG_BOX", *doc);

  RecordingWnd box("XML_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(shown(hwnd, kCaptionFaceName).skin, "_skin.face.qinghua");
  EXPECT_EQ(box.layout().find("layout/buttonText/ok").text(), "Fine");
}

TEST_F(HostWndTest, CentreingUsesTheOwnerOrTheWorkArea) {
  RecordingWnd box("LAYOUT:XML_PROMPT_MSG_BOX");
  HWND hwnd = box.create(nullptr);
  // With no owner the box centres on the 1920 by 1040 work area: (1920 - 350) / 2 = 785 and (1040
  // - 173) / 2 = 433 with integer division.
  box.centerOver(nullptr);
  RECT rect;
  platform::GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, (1920 - 350) / 2);
  EXPECT_EQ(rect.top, (1040 - 173) / 2);

  RecordingWnd settings("LAYOUT:XML_SETTING_WND");
  HWND owner = settings.create(nullptr);
  platform::MoveWindow(owner, 100, 50, 660, 380);
  // With an owner at 100,50 sized 660 by 380 it centres on the owner: 100 + 155 = 255 across and
  // 50 + 103 = 153 down.
  box.centerOver(owner);
  platform::GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.left, 100 + (660 - 350) / 2);
  EXPECT_EQ(rect.top, 50 + (380 - 173) / 2);
}

}  // namespace
