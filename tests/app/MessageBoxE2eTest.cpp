// The native message box on the real desktop: a page asks the data
// service for a box, the box shows over the main window with its caption
// face and buttons drawn by GTK, a person clicks OK and the box goes.
#include <json/writer.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

constexpr const char* kCaption = "Box from the page";

class MessageBoxE2eTest : public AppE2eTest {
 protected:
  // The pages hear a box's answer as a bridge event in the start window.
  static constexpr const char* kFirstAnswer =
      "boxAnswers.length ? JSON.parse(boxAnswers[0]).id + ':' + JSON.parse(boxAnswers[0]).clickType : ''";
  void ListenForAnswers() {
    Eval("start",
         "window.boxAnswers = []; appMsg.setMessageCallback('msg_message_box_return',"
         " function (a) { boxAnswers.push(a[0]); }), 0");
  }

  // Asks for an OK/Cancel box through the synchronous data service; the
  // answer is whether a box was shown.
  std::string AskForBox(const std::string& message, int type = 1, bool own_texts = true) {
    Json::Value body;
    body["caption"] = kCaption;
    body["message"] = message;
    if (own_texts) {
      body["okText"] = "OK";
      body["cancelText"] = "Cancel";
    }
    body["id"] = "e2e-box";
    body["button"] = type;
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value quoted(Json::writeString(compact, body));
    const Json::Value answer =
        Eval("main",
             "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/SyncMessageBox', false);"
             " x.send(" +
                 Json::writeString(compact, quoted) +
                 "); return x.status == 200 ? x.responseText : "
                 "'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  static std::optional<X11Window> Box() { return FindViewableWindow(0, kCaption); }
};

TEST_F(MessageBoxE2eTest, PageAsksForABoxAndAPersonAnswersItWithOk) {
  LaunchAndWaitForMainPanel();
  ListenForAnswers();
  ASSERT_EQ(AskForBox("The upload has not finished yet. Close the window anyway and stop it?"), "true");

  std::optional<X11Window> box;
  ASSERT_TRUE(WaitUntil([&] { return (box = Box()).has_value(); }, kPageTimeoutMs)) << "no box window";
  // Big enough for the caption, the wrapped text and the two buttons.
  EXPECT_GE(box->width, 300);
  EXPECT_GE(box->height, 150);

  // The caption face is our blue gradient, beside the title text.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return input().PixelAt(box->x + 4, box->y + 15).Near({0x27, 0x71, 0xC6}, 24);
      },
      10000))
      << "caption pixel " << input().PixelAt(box->x + 4, box->y + 15).red << ","
      << input().PixelAt(box->x + 4, box->y + 15).green << "," << input().PixelAt(box->x + 4, box->y + 15).blue;
  // The body is white left of the buttons, below the text.
  const Rgb body = input().PixelAt(box->x + 20, box->y + box->height - 20);
  EXPECT_TRUE(body.Near({0xFF, 0xFF, 0xFF}, 8)) << body.red << "," << body.green << "," << body.blue;

  // OK is the left one of the two buttons at the lower right (80 px wide,
  // 8 apart, 10 from the edges); it lights up under the pointer.
  const int ok_x = box->x + box->width - 10 - 80 - 8 - 40;
  const int ok_y = box->y + box->height - 10 - 20;
  const Rgb resting = input().PixelAt(ok_x - 30, ok_y);
  EXPECT_TRUE(resting.Near({0xF4, 0xF6, 0xF9}, 10)) << resting.red << "," << resting.green << "," << resting.blue;
  input().GlideTo(box->x + box->width / 2, box->y + box->height / 2, ok_x, ok_y);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return input().PixelAt(ok_x - 30, ok_y).Near({0xE2, 0xEE, 0xFC}, 10);
      },
      5000))
      << "no hover look on OK";
  Screenshot("box");

  input().Press(1);
  input().Release(1);
  EXPECT_TRUE(WaitUntil([&] { return !Box().has_value(); }, kPageTimeoutMs)) << "the box stayed after OK";
  EXPECT_TRUE(EvalBecomes("start", kFirstAnswer, "e2e-box:ok", 10000)) << "the page never heard the answer";
  Screenshot("after-ok");

  // The main window takes input again: the page can ask for the next box.
  EXPECT_EQ(AskForBox("Second question"), "true");
  EXPECT_TRUE(WaitUntil([&] { return Box().has_value(); }, kPageTimeoutMs));
}

// A long message wraps at the text's greatest width instead of widening
// the box past the screen, and the layout's own (Chinese) texts of the
// yes/no/cancel set fit their buttons; the rightmost button answers too.
TEST_F(MessageBoxE2eTest, LongMessageWrapsAndTheThreeButtonBoxAnswersFromItsLastButton) {
  LaunchAndWaitForMainPanel();
  ListenForAnswers();
  std::string message;
  for (int i = 0; i < 12; ++i) message += "Some files are still being sent to the other person. ";
  ASSERT_EQ(AskForBox(message, 3, false), "true");
  std::optional<X11Window> box;
  ASSERT_TRUE(WaitUntil([&] { return (box = Box()).has_value(); }, kPageTimeoutMs)) << "no box window";
  // frameSize left + right (160) + the text's greatest width (480).
  EXPECT_LE(box->width, 160 + 480);
  EXPECT_GE(box->height, 150 + 48) << "the wrapped lines did not make the box taller";
  // ... but only as tall as the lines at that width need, not one word a
  // line (frameSize top + bottom is 140; 12 lines of text at most).
  EXPECT_LE(box->height, 140 + 12 * 20);
  // The caption keeps its 30 px however tall the text makes the box.
  ASSERT_TRUE(WaitUntil([&] { return input().PixelAt(box->x + 4, box->y + 15).Near({0x27, 0x71, 0xC6}, 24); }, 10000));
  Screenshot("three-buttons");
  const Rgb below_caption = input().PixelAt(box->x + 4, box->y + 36);
  EXPECT_TRUE(below_caption.Near({0xFF, 0xFF, 0xFF}, 8))
      << below_caption.red << "," << below_caption.green << "," << below_caption.blue;

  // The three buttons sit in a row at the lower right: the last is cancel.
  const int cancel_x = box->x + box->width - 10 - 40;
  const int cancel_y = box->y + box->height - 10 - 20;
  EXPECT_TRUE(input().PixelAt(cancel_x - 30, cancel_y).Near({0xF4, 0xF6, 0xF9}, 10));
  input().GlideTo(box->x + 20, box->y + box->height - 20, cancel_x, cancel_y);
  input().Press(1);
  input().Release(1);
  EXPECT_TRUE(WaitUntil([&] { return !Box().has_value(); }, kPageTimeoutMs)) << "the box stayed after cancel";
  EXPECT_TRUE(EvalBecomes("start", kFirstAnswer, "e2e-box:cancel", 10000)) << "the page never heard the answer";
}

// A box takes the keyboard when it shows: Enter answers its first button,
// Escape answers as its close button does, and Tab moves the focus to the
// second button, which Enter then answers.
TEST_F(MessageBoxE2eTest, KeyboardAnswersEnterEscapeAndTabThenEnter) {
  LaunchAndWaitForMainPanel();
  struct Case {
    std::vector<std::vector<std::string>> keys;
    int type;
    const char* expected;
  };
  // Type 4 is yes/no: its second button (no) is "cancel" to the page, as
  // is the close button's answer to the OK/Cancel box.
  const Case cases[] = {
      {{{"Return"}}, 1, "e2e-box:ok"},
      {{{"Escape"}}, 4, "e2e-box:cancel"},
      {{{"Tab"}, {"Return"}}, 4, "e2e-box:cancel"},
      {{{"Tab"}, {"Shift_L", "Tab"}, {"Return"}}, 4, "e2e-box:ok"},
  };
  for (const Case& c : cases) {
    ListenForAnswers();
    ASSERT_EQ(AskForBox("Answer me from the keyboard", c.type, false), "true");
    std::optional<X11Window> box;
    ASSERT_TRUE(WaitUntil([&] { return (box = Box()).has_value(); }, kPageTimeoutMs)) << "no box window";
    EXPECT_FALSE(box->override_redirect) << "the box is outside the window manager";
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == box->id; }, kPageTimeoutMs)) << "the box is not active";
    for (const auto& chord : c.keys) input().Chord(chord);
    EXPECT_TRUE(WaitUntil([&] { return !Box().has_value(); }, kPageTimeoutMs)) << c.expected;
    EXPECT_TRUE(EvalBecomes("start", kFirstAnswer, c.expected, 10000)) << c.expected;
  }
}

}  // namespace
}  // namespace vt::test
