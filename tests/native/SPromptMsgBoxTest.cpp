// The prompt box on the sim desktop: texts and defaults, the switch and the
// button it disables, Escape as the box's own key, the owner's state and
// the one answer per box.
#include <gtest/gtest.h>

#include "native/NativeBoxHost.h"
#include "native/SPromptMsgBox.h"
#include "native/ToolkitFixture.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// box holds the latest box from show(), and the completion reads it to fill box_gone_at_answer.
struct SPromptMsgBoxTest : ToolkitFixture {
  RecordingWnd owner_wnd{"LAYOUT:XML_SETTING_WND"};
  HWND owner = nullptr;
  std::vector<PROMPT_RETURN> answers;
  // Whether the box was already gone when its completion ran.
  std::vector<bool> box_gone_at_answer;
  HWND box = nullptr;

  void SetUp() override {
    owner = owner_wnd.create(nullptr);
    ASSERT_NE(owner, nullptr);
    platform::ShowWindow(owner, SW_SHOWNORMAL);
    sim.runUntilIdle();
  }

  // An empty disable names no button, and id lets each case tell its answer apart.
  PromptBoxRequest request(std::string disable = "", std::string id = "p1") {
    PromptBoxRequest r;
    r.caption = "提醒";
    r.message = "确定要退出吗？";
    r.switch_disable_button = std::move(disable);
    r.id = std::move(id);
    r.on_done = [this](const PROMPT_RETURN& answer) {
      answers.push_back(answer);
      // The handle checked here must be the box stored by show(); the tests require it to be gone
      // already when the completion runs.
      box_gone_at_answer.push_back(!platform::IsWindow(box));
    };
    return r;
  }

  // Returns nullptr when Show refuses. Otherwise it stores and returns the first hosted window
  // other than the owner in zOrder().
  HWND show(PromptBoxRequest r) {
    if (!SPromptMsgBox::Show(owner, std::move(r))) return nullptr;
    for (HWND hwnd : sim.desktop().zOrder()) {
      if (hwnd != owner && toolkit.host(hwnd)) return box = hwnd;
    }
    return nullptr;
  }
};

TEST_F(SPromptMsgBoxTest, TextsComeFromTheRequestWithDefaultsForEmptyOnes) {
  PromptBoxRequest custom = request();
  custom.ok_text = "Leave";
  custom.cancel_text = "Stay";
  custom.switch_text = "Never ask";
  ASSERT_NE(show(custom), nullptr);
  EXPECT_EQ(shown(box, "txt_caption").text, "提醒");
  EXPECT_EQ(shown(box, "txt_message").text, "确定要退出吗？");
  EXPECT_EQ(shown(box, "btn_ok").text, "Leave");
  EXPECT_EQ(shown(box, "btn_cancel").text, "Stay");
  EXPECT_EQ(shown(box, "check_switch").text, "Never ask");

  PromptBoxRequest plain = request();
  plain.caption.clear();
  ASSERT_NE(show(plain), nullptr);
  // An empty caption becomes "提示：", and the button and switch texts, left empty, take their
  // defaults.
  EXPECT_EQ(shown(box, "txt_caption").text, "提示：");
  EXPECT_EQ(shown(box, "btn_ok").text, "确定");
  EXPECT_EQ(shown(box, "btn_cancel").text, "取消");
  EXPECT_EQ(shown(box, "check_switch").text, "不再提示");
}

// The box is a tool window without the app-window style or a thick frame, 350 by 173 pixels,
// centred on both axes over the owner.
TEST_F(SPromptMsgBoxTest, ABoxIsAFixedToolWindowCentredOverItsDisabledOwner) {
  ASSERT_NE(show(request()), nullptr);
  EXPECT_TRUE(platform::IsWindowVisible(box));
  EXPECT_EQ(platform::GetOwner(box), owner);
  EXPECT_FALSE(platform::IsWindowEnabled(owner));
  const DWORD ex_style = platform::GetWindowExStyle(box);
  EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ex_style & WS_EX_APPWINDOW);
  EXPECT_FALSE(platform::GetWindowStyle(box) & WS_THICKFRAME);
  RECT rect, owner_rect;
  platform::GetWindowRect(box, &rect);
  platform::GetWindowRect(owner, &owner_rect);
  EXPECT_EQ(rect.width(), 350);
  EXPECT_EQ(rect.height(), 173);
  EXPECT_EQ(rect.left, owner_rect.left + (owner_rect.width() - 350) / 2);
  EXPECT_EQ(rect.top, owner_rect.top + (owner_rect.height() - 173) / 2);
}

// OK answers 0 and Cancel answers 1. The close button, Escape and WM_CLOSE all answer 2, and each
// answer carries the switch state.
TEST_F(SPromptMsgBoxTest, EachWayOutAnswersOnceAfterTheBoxIsGoneAndFreesTheOwner) {
  struct Case {
    const char* way;
    bool tick_switch;
    std::int32_t click_type;
  } cases[] = {
      {"btn_ok", false, 0}, {"btn_cancel", true, 1}, {"btn_close", false, 2},
      {"escape", true, 2},  {"wm_close", false, 2},
  };
  for (const Case& c : cases) {
    answers.clear();
    box_gone_at_answer.clear();
    ASSERT_NE(show(request("", c.way)), nullptr);
    if (c.tick_switch) {
      // Ticking the switch before leaving must show up as isSwitchSelected in the answer.
      ASSERT_TRUE(port.check(box, "check_switch", true));
    }
    std::string way = c.way;
    if (way == "escape") {
      // Escape is pressed with the box in the foreground so that the key reaches the box.
      platform::SetForegroundWindow(box);
      sim.backend().pressKey(VK_ESCAPE);
    } else if (way == "wm_close") {
      platform::PostMessage(box, WM_CLOSE, 0, 0);
    } else {
      ASSERT_TRUE(port.click(box, way)) << way;
    }
    sim.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u) << way;
    EXPECT_EQ(answers[0].clickType, c.click_type) << way;
    EXPECT_EQ(answers[0].isSwitchSelected, c.tick_switch) << way;
    EXPECT_EQ(answers[0].id, way);
    EXPECT_TRUE(box_gone_at_answer[0]) << way;
    EXPECT_TRUE(platform::IsWindowEnabled(owner)) << way;
    EXPECT_EQ(platform::GetForegroundWindow(), owner) << way;
    // Nothing answers a second time.
    EXPECT_FALSE(port.click(box, "btn_ok"));
    // A further Escape after the box is gone adds no answer either.
    sim.backend().pressKey(VK_ESCAPE);
    sim.runUntilIdle();
    EXPECT_EQ(answers.size(), 1u) << way;
  }
}

TEST_F(SPromptMsgBoxTest, EscapeCountsOnlyWithoutModifiersAndOnlyForAVisibleBox) {
  ASSERT_NE(show(request()), nullptr);
  platform::SetForegroundWindow(box);
  for (UINT modifiers : {MOD_SHIFT, MOD_CONTROL, MOD_ALT}) {
    // Escape with Shift, Control or Alt held gives no answer.
    sim.backend().pressKey(VK_ESCAPE, modifiers);
    sim.runUntilIdle();
  }
  EXPECT_TRUE(answers.empty());

  sim.backend().keyUp(VK_ESCAPE);  // no modifier held any more
  // The box is hidden, so the Escape posted to it afterwards is ignored and the box stays open.
  platform::ShowWindow(box, SW_HIDE);
  platform::PostMessage(box, WM_KEYDOWN, VK_ESCAPE, 1);
  sim.runUntilIdle();
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(platform::IsWindow(box));
}

TEST_F(SPromptMsgBoxTest, TheSwitchDisablesTheButtonItNames) {
  struct Case {
    const char* disable;
    bool ok_enabled_when_on;
    bool cancel_enabled_when_on;
  } cases[] = {{"ok", false, true}, {"cancel", true, false}, {"", true, true}, {"close", true, true}};
  for (const Case& c : cases) {
    ASSERT_NE(show(request(c.disable)), nullptr);
    ASSERT_TRUE(port.check(box, "check_switch", true));
    EXPECT_EQ(shown(box, "btn_ok").enabled, c.ok_enabled_when_on) << c.disable;
    EXPECT_EQ(shown(box, "btn_cancel").enabled, c.cancel_enabled_when_on) << c.disable;
    ASSERT_TRUE(port.check(box, "check_switch", false));
    EXPECT_TRUE(shown(box, "btn_ok").enabled) << c.disable;
    EXPECT_TRUE(shown(box, "btn_cancel").enabled) << c.disable;
    // Each case closes its box, so the next show() finds the new one.
    ASSERT_TRUE(port.click(box, "btn_close"));
  }

  // A disabled OK does not answer; the switch's state goes with the answer.
  answers.clear();
  ASSERT_NE(show(request("ok")), nullptr);
  ASSERT_TRUE(port.check(box, "check_switch", true));
  // The click result is not checked: the disabled OK must simply give no answer.
  port.click(box, "btn_ok");
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(port.click(box, "btn_cancel"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].clickType, 1);
  // Cancel still answers 1 and carries the ticked switch.
  EXPECT_TRUE(answers[0].isSwitchSelected);
}

TEST_F(SPromptMsgBoxTest, NoOwnerNoBoxAndTheHostRaisesPrompts) {
  std::size_t windows = sim.desktop().zOrder().size();
  EXPECT_FALSE(SPromptMsgBox::Show(nullptr, request()));
  EXPECT_FALSE(SPromptMsgBox::Show(reinterpret_cast<HWND>(0x4321), request()));
  EXPECT_EQ(sim.desktop().zOrder().size(), windows);

  NativeBoxHost host;
  // The host shows exactly one new window and does not answer until a button is used.
  ASSERT_TRUE(host.ShowPromptBox(owner, request("", "via-host")));
  EXPECT_EQ(sim.desktop().zOrder().size(), windows + 1);
  EXPECT_TRUE(answers.empty());
}

}  // namespace
