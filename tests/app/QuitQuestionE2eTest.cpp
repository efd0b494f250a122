// The quit while a page reports an upload in progress, on the real desktop:
// the person presses Quit, the plain notice box asks whether to cancel the
// uploads, "No" keeps the client running with its uploads, and a second
// Quit answered with "Yes" ends the client with exit code 0.
#include <json/value.h>
#include <json/writer.h>

#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

constexpr const char* kQuestionTitle = "文件上传提醒";

class QuitQuestionE2eTest : public AppE2eTest {
 protected:
  std::string RecordUpload(const std::string& record) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value answer =
        Eval("main",
             "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/RecordUploadFile',"
             " false); x.send(" +
                 Json::writeString(compact, Json::Value(record)) +
                 "); return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  // A person clicks the main panel's red Quit button.
  void ClickQuit() {
    std::optional<X11Window> main;
    ASSERT_TRUE(
        WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
    const Json::Value at = Eval("main",
                                "(function () { var r = document.getElementById('quit')"
                                ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(at.isArray()) << "no Quit button";
    input().Click(main->x + at[0].asInt(), main->y + at[1].asInt());
  }

  std::optional<X11Window> WaitForQuestion() {
    std::optional<X11Window> box;
    WaitUntil([&] { return (box = FindViewableWindow(first_->pid(), kQuestionTitle)).has_value(); }, kPageTimeoutMs);
    // Drawn once its caption shows the skin's blue.
    if (box && !WaitUntil(
                   [&] {
                     return input().PixelAt(box->x + 4, box->y + 15).Near({0x27, 0x71, 0xC6}, 24);
                   },
                   10000)) {
      return std::nullopt;
    }
    return box;
  }

  // Yes and No: 80 px wide, 8 apart, 10 from the box's lower right edges.
  void ClickButton(const X11Window& box, bool yes) {
    const int x = box.x + box.width - 10 - 40 - (yes ? 88 : 0);
    const int y = box.y + box.height - 10 - 20;
    input().GlideTo(box.x + box.width / 2, box.y + box.height / 2, x, y);
    input().Press(1);
    input().Release(1);
  }

  static std::string Log() { return readFile(platform::ProgramFolder() / "Veltrion.log"); }
};

TEST_F(QuitQuestionE2eTest, NoKeepsTheClientRunningAndYesEndsIt) {
  LaunchAndWaitForMainPanel();
  ASSERT_EQ(RecordUpload(R"({"fileId":"e2e-file","groupId":"e2e-group","isUploading":true})"), "true");

  ClickQuit();
  std::optional<X11Window> box = WaitForQuestion();
  ASSERT_TRUE(box) << "no question box";
  Screenshot("quit-question");
  ClickButton(*box, false);
  ASSERT_TRUE(WaitUntil([&] { return Log().find("quit dropped") != std::string::npos; }, kPageTimeoutMs))
      << "the answer No never arrived";
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(first_->pid(), kQuestionTitle); }, 10000));
  // Still running: the page answers and no quit began.
  EXPECT_EQ(Eval("main", "1 + 1"), Json::Value(2));
  EXPECT_EQ(Log().find("quit under way"), std::string::npos);

  // The upload is still reported: the next quit asks again.
  ClickQuit();
  box = WaitForQuestion();
  ASSERT_TRUE(box) << "no question box on the second quit";
  ClickButton(*box, true);
  const std::optional<platform::ExitStatus> status = WaitForExit(kPageTimeoutMs);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(Log().find("quit under way"), std::string::npos);
}

}  // namespace
}  // namespace vt::test
