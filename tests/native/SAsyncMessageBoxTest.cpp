// The asynchronous message box on the sim desktop: button sets, texts,
// size, the owner's state and the one answer per box.
#include <gtest/gtest.h>

#include <optional>

#include "native/NativeBoxHost.h"
#include "native/SAsyncMessageBox.h"
#include "native/ToolkitFixture.h"
#include "native/toolkit/TabControl.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

// The owner is a settings window, and answers collects each completion in the order it arrives.
struct SAsyncMessageBoxTest : ToolkitFixture {
  RecordingWnd owner_wnd{"LAYOUT:XML_SETTING_WND"};
  HWND owner = nullptr;
  std::vector<ASYNC_BOX_RETURN> answers;

  void SetUp() override {
    owner = owner_wnd.create(nullptr);
    ASSERT_NE(owner, nullptr);
    // The owner is shown and the loop run before any box opens, so the later checks on enabled
    // state and foreground start from a visible owner.
    platform::ShowWindow(owner, SW_SHOWNORMAL);
    sim.runUntilIdle();
  }

  // Caption and message are fixed, and on_done appends to answers, so answers.size() counts
  // completions.
  MessageBoxRequest request(std::int32_t type, std::string id = "box") {
    MessageBoxRequest r;
    r.caption = "标题";
    r.message = "内容";
    r.id = std::move(id);
    r.type = type;
    r.on_done = [this](const ASYNC_BOX_RETURN& answer) { answers.push_back(answer); };
    return r;
  }

  // The newest box window (boxes are the windows other than the owner).
  HWND newestBox() {
    // Returns the first hosted window other than the owner in zOrder(), which the tests take to be
    // the newest box; without a box it returns nullptr.
    for (HWND hwnd : sim.desktop().zOrder()) {
      if (hwnd != owner && toolkit.host(hwnd)) return hwnd;
    }
    return nullptr;
  }

  // Texts of the buttons of the selected page, in order.
  std::vector<std::string> buttonTexts(HWND box) {
    std::vector<std::string> texts;
    // A set with fewer than three buttons leaves the missing names unfound, so type 1 gives two
    // texts.
    for (const char* name : {"button1st", "button2nd", "button3rd"}) {
      // The page holding the buttons is the one shown.
      auto* host = toolkit.host(box);
      // btnSwitch holds one page per button set, and currentPage() picks the page that is shown.
      auto* tabs = host->findChildByName<TabControl>("btnSwitch");
      Control* button = tabs->page(tabs->currentPage())->findChildByName(name);
      if (button) texts.push_back(button->text());
    }
    return texts;
  }

  // Clicks the n-th button of the shown page as the user.
  bool press(HWND box, int index) {
    auto* tabs = toolkit.host(box)->findChildByName<TabControl>("btnSwitch");
    const char* names[] = {"button1st", "button2nd", "button3rd"};
    // index must be 0 to 2; press returns false if the shown page lacks that button or the port
    // refuses the click.
    Control* button = tabs->page(tabs->currentPage())->findChildByName(names[index]);
    return button && port.click(button->nodeId());
  }
};

TEST_F(SAsyncMessageBoxTest, EachTypeShowsItsButtonsAndAnswersTheirIdentifiers) {
  struct Case {
    std::int32_t type;
    std::vector<std::string> texts;
    std::vector<int> ids;
  } cases[] = {
      {0, {"确定"}, {1}},
      {1, {"确定", "取消"}, {1, 2}},
      {2, {"中止", "重试", "忽略"}, {3, 4, 5}},
      {3, {"是", "否", "取消"}, {6, 7, 2}},
      {4, {"是", "否"}, {6, 7}},
      {5, {"重试", "取消"}, {4, 2}},
      {0x34, {"是", "否"}, {6, 7}},  // icon bits do not change the buttons
      {6, {"确定"}, {1}},            // a set beyond the table still offers a way out
      {0x0F, {"确定"}, {1}},
  };
  // Type 0x34 shows the same buttons as 4, and types 6 and 0x0F fall back to a single OK that
  // answers 1.
  for (const auto& c : cases) {
    // A fresh box is shown for each button of the set, so type 2 shows three boxes that answer 3,
    // 4 and 5.
    for (std::size_t pressed = 0; pressed < c.ids.size(); ++pressed) {
      answers.clear();
      ASSERT_TRUE(SAsyncMessageBox::Show(owner, request(c.type, "id-" + std::to_string(c.type))));
      HWND box = newestBox();
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(buttonTexts(box), c.texts) << c.type;
      ASSERT_TRUE(press(box, static_cast<int>(pressed)));
      ASSERT_EQ(answers.size(), 1u) << c.type;
      EXPECT_EQ(answers[0].button, c.ids[pressed]) << c.type << " button " << pressed;
      EXPECT_EQ(answers[0].id, "id-" + std::to_string(c.type));
      // The box is destroyed once its button has answered.
      EXPECT_FALSE(platform::IsWindow(box));
    }
  }
}

// Custom texts change only the labels: pressing "Yes" on type 4 still answers 6.
TEST_F(SAsyncMessageBoxTest, CustomTextsLabelTheFirstTwoButtons) {
  MessageBoxRequest r = request(4);
  r.ok_text = "Yes";
  r.cancel_text = "No";
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, r));
  HWND box = newestBox();
  EXPECT_EQ(buttonTexts(box), (std::vector<std::string>{"Yes", "No"}));
  ASSERT_TRUE(press(box, 0));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].button, 6);

  // A one-button box takes the OK text only.
  MessageBoxRequest single = request(0);
  single.ok_text = "Fine";
  single.cancel_text = "Never";
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, single));
  EXPECT_EQ(buttonTexts(newestBox()), (std::vector<std::string>{"Fine"}));
}

// Neither the backend's close request nor a posted WM_CLOSE closes the box or answers.
TEST_F(SAsyncMessageBoxTest, TheCloseButtonAnswersCancelAndNothingElseClosesTheBox) {
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, request(4)));
  HWND box = newestBox();
  sim.backend().requestClose(box);
  platform::PostMessage(box, WM_CLOSE, 0, 0);
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindow(box));
  EXPECT_TRUE(answers.empty());

  ASSERT_TRUE(port.click(box, "btn_close"));
  ASSERT_EQ(answers.size(), 1u);
  // btn_close answers 2, the same identifier as a Cancel button, even though type 4 has no Cancel.
  EXPECT_EQ(answers[0].button, 2);
  EXPECT_FALSE(platform::IsWindow(box));
  // After the box is gone, a further click on its close button finds nothing, so the answer count
  // stays 1.
  EXPECT_FALSE(port.click(box, "btn_close"));
  EXPECT_EQ(answers.size(), 1u);
}

// Two boxes share one owner, and the owner stays disabled while they are open.
TEST_F(SAsyncMessageBoxTest, TheOwnerIsDisabledUntilAnAnswerAndThenActive) {
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, request(1, "first")));
  HWND first = newestBox();
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, request(1, "second")));
  HWND second = newestBox();
  ASSERT_NE(first, second);
  EXPECT_FALSE(platform::IsWindowEnabled(owner));
  EXPECT_TRUE(platform::IsWindowVisible(first));
  EXPECT_EQ(platform::GetOwner(first), owner);

  // The first answer enables the owner although the second box is open.
  ASSERT_TRUE(press(first, 0));
  sim.runUntilIdle();
  // The first answer re-enables the owner and brings it to the foreground, even with the second
  // box still open.
  EXPECT_TRUE(platform::IsWindowEnabled(owner));
  EXPECT_EQ(platform::GetForegroundWindow(), owner);
  EXPECT_TRUE(platform::IsWindow(second));
  ASSERT_TRUE(press(second, 1));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].id, "second");
  // The second button of a type 1 box answers 2.
  EXPECT_EQ(answers[1].button, 2);
}

// A null owner and a handle that names no window are both refused, without creating a window or
// answering.
TEST_F(SAsyncMessageBoxTest, NoOwnerMeansNoBoxAndNoAnswer) {
  std::size_t windows = sim.desktop().zOrder().size();
  EXPECT_FALSE(SAsyncMessageBox::Show(nullptr, request(0)));
  EXPECT_FALSE(SAsyncMessageBox::Show(reinterpret_cast<HWND>(0x4321), request(0)));
  EXPECT_EQ(sim.desktop().zOrder().size(), windows);
  EXPECT_TRUE(answers.empty());
}

TEST_F(SAsyncMessageBoxTest, TitleTextAndSizeFollowTheRequest) {
  MessageBoxRequest r = request(0);
  r.caption.clear();
  r.message = std::string(40, 'm') + "\nsecond line";
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, r));
  HWND box = newestBox();
  // An empty caption falls back to "提示".
  EXPECT_EQ(shown(box, "msgtitle").text, "提示");
  EXPECT_EQ(shown(box, "msgtext").text, r.message);
  RECT rect;
  platform::GetWindowRect(box, &rect);
  constexpr int kW = platform::sim::SimRenderPort::kCharWidthPx;
  constexpr int kH = platform::sim::SimRenderPort::kLineHeightPx;
  // Width grows with the longest line, here the 40 'm' characters rather than "second line".
  // Height grows with the two lines, each adding kH to fixed margins.
  EXPECT_EQ(rect.width(), 60 + 100 + 40 * kW);
  EXPECT_EQ(rect.height(), 45 + 95 + 2 * kH);
  // Centred over the owner.
  RECT owner_rect;
  platform::GetWindowRect(owner, &owner_rect);
  // left = owner.left + (owner width − box width) / 2, so the box is centred horizontally over the
  // owner.
  EXPECT_EQ(rect.left, owner_rect.left + (owner_rect.width() - rect.width()) / 2);
}

TEST_F(SAsyncMessageBoxTest, EnglishTranslatesTheButtonsAndTheFallbackTitle) {
  ASSERT_TRUE(toolkit.setLanguage(true));
  MessageBoxRequest r = request(3);
  r.caption.clear();
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, r));
  HWND box = newestBox();
  // In English the button labels are translated, and the fallback title becomes "Prompt".
  EXPECT_EQ(buttonTexts(box), (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(shown(box, "msgtitle").text, "Prompt");
}

TEST_F(SAsyncMessageBoxTest, ABoxWhoseOwnerGoesAwayNeverAnswers) {
  ASSERT_TRUE(SAsyncMessageBox::Show(owner, request(1)));
  HWND box = newestBox();
  platform::DestroyWindow(owner);
  // Destroying the owner destroys the box at once, and running the loop afterwards still produces
  // no answer.
  EXPECT_FALSE(platform::IsWindow(box));
  sim.runUntilIdle();
  EXPECT_TRUE(answers.empty());
}

TEST_F(SAsyncMessageBoxTest, TemplateButtonTextsAreWrittenIntoTheSharedTemplate) {
  NativeBoxHost host;
  // Only plain names under layout/buttonText are set: "buttonText/ok" and "missing" change
  // nothing, and "yes" keeps its text.
  host.SetTemplateButtonText("ok", "Go");
  host.SetTemplateButtonText("no", "Stop");
  host.SetTemplateButtonText("buttonText/ok", "ignored");
  host.SetTemplateButtonText("missing", "ignored");
  auto doc = toolkit.resources().load(NativeBoxHost::kMessageBoxTemplate);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("layout/buttonText/ok").text(), "Go");
  EXPECT_EQ(doc->find("layout/buttonText/no").text(), "Stop");
  EXPECT_EQ(doc->find("layout/buttonText/yes").text(), "是");
  EXPECT_FALSE(doc->find("layout/buttonText/missing"));

  // A box shown after the template was edited still opens and answers its one button.
  EXPECT_TRUE(host.ShowMessageBox(owner, request(0)));
  EXPECT_TRUE(press(newestBox(), 0));
  EXPECT_EQ(answers.size(), 1u);
}

}  // namespace
