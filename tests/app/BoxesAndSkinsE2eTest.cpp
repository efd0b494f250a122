// Prompt boxes and skins on the real desktop: a page raises a prompt, a
// person presses Escape and the page hears "close"; a page switches the
// skin and the caption of an open box changes colour on the screen.
#include <json/writer.h>

#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

constexpr const char* kPromptCaption = "Prompt from the page";
constexpr const char* kBoxCaption = "Box to be reskinned";

// The middle of each caption gradient (the row 15 px down a 30 px caption).
constexpr Rgb kBlueCaption{0x27, 0x71, 0xC6};
constexpr Rgb kXiyangCaption{0xCC, 0x6A, 0x2D};
constexpr Rgb kQinghuaCaption{0x30, 0x7A, 0x80};

class BoxesAndSkinsE2eTest : public AppE2eTest {
 protected:
  static std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    return Json::writeString(compact, value);
  }

  // A synchronous data-service call from the main page; its answer text.
  std::string SyncData(const std::string& method, const Json::Value& body) {
    const Json::Value quoted(Compact(body));
    const Json::Value answer =
        Eval("main", "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                         "', false); x.send(" + Compact(quoted) +
                         "); return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  // Every answer the start page hears, as "id:clickType[:switch]".
  void ListenForAnswers() {
    Eval("start",
         "window.answers = [];"
         "['msg_prompt_box_return', 'msg_message_box_return'].forEach(function (n) {"
         "  appMsg.setMessageCallback(n, function (a) { var o = JSON.parse(a[0]);"
         "    answers.push(o.id + ':' + o.clickType + ('isSwitchSelected' in o ? ':' + o.isSwitchSelected : '')); });"
         "}), 0");
  }

  std::optional<X11Window> WaitForWindow(const char* title) {
    std::optional<X11Window> window;
    if (!WaitUntil([&] { return (window = FindViewableWindow(0, title)).has_value(); }, kPageTimeoutMs)) return {};
    return window;
  }

  bool CaptionBecomes(const X11Window& box, const Rgb& colour) {
    return WaitUntil([&] { return input().PixelAt(box.x + 4, box.y + 15).Near(colour, 24); }, 10000);
  }

  std::string Pixel(int x, int y) {
    const Rgb p = input().PixelAt(x, y);
    return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue);
  }
};

TEST_F(BoxesAndSkinsE2eTest, EscapeInAPromptAnswersCloseToThePage) {
  LaunchAndWaitForMainPanel();
  ListenForAnswers();
  Json::Value body;
  body["caption"] = kPromptCaption;
  body["message"] = "Leave the meeting now? The others stay connected.";
  body["okText"] = "Leave";
  body["cancelText"] = "Stay";
  body["switchText"] = "Do not ask again";
  body["switchDisableButton"] = "cancel";
  body["id"] = "e2e-prompt";
  ASSERT_EQ(SyncData("SyncPromptMessageBox", body), "true");

  std::optional<X11Window> box = WaitForWindow(kPromptCaption);
  ASSERT_TRUE(box) << "no prompt window";
  EXPECT_EQ(box->width, 350);
  EXPECT_EQ(box->height, 173);
  ASSERT_TRUE(CaptionBecomes(*box, kBlueCaption)) << Pixel(box->x + 4, box->y + 15);
  // The two buttons at the lower right have our resting button colour.
  const int cancel_x = box->x + box->width - 15 - 40;
  const int buttons_y = box->y + box->height - 10 - 20;
  EXPECT_TRUE(input().PixelAt(cancel_x - 30, buttons_y).Near({0xF4, 0xF6, 0xF9}, 10))
      << Pixel(cancel_x - 30, buttons_y);
  Screenshot("prompt");

  // The prompt has the keyboard: Escape is its own key.
  ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == box->id; }, 10000)) << "the prompt never became active";
  input().KeyDown("Escape");
  input().KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(0, kPromptCaption).has_value(); }, kPageTimeoutMs))
      << "the prompt stayed after Escape";
  EXPECT_TRUE(EvalBecomes("start", "answers.join(',')", "e2e-prompt:close:false", 10000));

  // Escape is not taken from the rest of the desktop once the box is gone:
  // a later prompt answers with its buttons as usual. Ticking the switch
  // greys out the cancel button this prompt names.
  body["id"] = "e2e-second";
  ASSERT_EQ(SyncData("SyncPromptMessageBox", body), "true");
  box = WaitForWindow(kPromptCaption);
  ASSERT_TRUE(box);
  ASSERT_TRUE(CaptionBecomes(*box, kBlueCaption));
  ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == box->id; }, 10000)) << "the second prompt never became active";
  const int ok_x = cancel_x - 80 - 6;
  input().GlideTo(box->x + 100, box->y + 60, box->x + 15 + 40, buttons_y);
  input().Press(1);
  input().Release(1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return input().PixelAt(cancel_x - 30, buttons_y).Near({0xEE, 0xEE, 0xEE}, 6);
      },
      10000))
      << "cancel not greyed: " << Pixel(cancel_x - 30, buttons_y);
  EXPECT_TRUE(input().PixelAt(ok_x - 30, buttons_y).Near({0xF4, 0xF6, 0xF9}, 10)) << Pixel(ok_x - 30, buttons_y);
  Screenshot("prompt-switch-ticked");
  // The greyed button does not answer; OK does.
  input().GlideTo(box->x + 15 + 40, buttons_y, cancel_x, buttons_y);
  input().Press(1);
  input().Release(1);
  input().GlideTo(cancel_x, buttons_y, ok_x, buttons_y);
  input().Press(1);
  input().Release(1);
  EXPECT_TRUE(EvalBecomes("start", "answers.join(',')", "e2e-prompt:close:false,e2e-second:ok:true", 10000));
}

TEST_F(BoxesAndSkinsE2eTest, ASkinChangeRecoloursTheCaptionOfAnOpenBox) {
  LaunchAndWaitForMainPanel();
  ListenForAnswers();
  Json::Value body;
  body["caption"] = kBoxCaption;
  body["message"] = "The skin of this box follows the page's choice.";
  body["id"] = "e2e-skin";
  body["button"] = 1;
  ASSERT_EQ(SyncData("SyncMessageBox", body), "true");
  std::optional<X11Window> box = WaitForWindow(kBoxCaption);
  ASSERT_TRUE(box) << "no box window";
  ASSERT_TRUE(CaptionBecomes(*box, kBlueCaption)) << Pixel(box->x + 4, box->y + 15);
  Screenshot("skin-default");

  // The main window is disabled by the box; the hidden start page asks.
  Eval("start", "demo.command(116, { skinName: 'skin-xiyang' }), 0");
  EXPECT_TRUE(CaptionBecomes(*box, kXiyangCaption)) << "caption stayed " << Pixel(box->x + 4, box->y + 15);
  // Only the caption changed: the body stays white.
  EXPECT_TRUE(input().PixelAt(box->x + 20, box->y + box->height - 20).Near({0xFF, 0xFF, 0xFF}, 8));
  Screenshot("skin-xiyang");

  Eval("start", "demo.command(116, { skinName: 'skin-qinghua' }), 0");
  EXPECT_TRUE(CaptionBecomes(*box, kQinghuaCaption)) << "caption stayed " << Pixel(box->x + 4, box->y + 15);
  Screenshot("skin-qinghua");

  // A name the client does not know is the default skin.
  Eval("start", "demo.command(116, { skinName: 'skin-unknown' }), 0");
  EXPECT_TRUE(CaptionBecomes(*box, kBlueCaption)) << "caption stayed " << Pixel(box->x + 4, box->y + 15);
}

// The demo's "Boxes and skins" section: its skin button recolours a box its
// own prompt button raised, and the answer shows in the main page's log.
TEST_F(BoxesAndSkinsE2eTest, TheDemoSectionRaisesAPromptSwitchesSkinsAndLogsTheAnswer) {
  LaunchAndWaitForMainPanel();
  Eval("main", "document.querySelector('[data-action=prompt][data-switch=ok]').click(), 0");
  std::optional<X11Window> box = WaitForWindow("Prompt");
  ASSERT_TRUE(box) << "no prompt window";
  ASSERT_TRUE(CaptionBecomes(*box, kBlueCaption)) << Pixel(box->x + 4, box->y + 15);
  // The main window is disabled under the prompt; the page's script still runs.
  Eval("main", "document.querySelector('[data-action=skin][data-skin=skin-xiyang]').click(), 0");
  EXPECT_TRUE(CaptionBecomes(*box, kXiyangCaption)) << "caption stayed " << Pixel(box->x + 4, box->y + 15);
  Screenshot("demo-prompt-xiyang");
  ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == box->id; }, 10000)) << "the prompt never became active";
  input().KeyDown("Escape");
  input().KeyUp("Escape");
  EXPECT_TRUE(EvalBecomes("main",
                          "/box answer: msg_prompt_box_return .*\"clickType\":\"close\".*\"id\":\"prompt-ok-/.test("
                          "document.getElementById('log').textContent)",
                          true, 10000))
      << Eval("main", "document.getElementById('log').textContent").asString();
}

}  // namespace
}  // namespace vt::test
