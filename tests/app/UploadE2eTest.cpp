// Uploads and the clipboard's files on the real desktop: a person picks a
// file in the GTK file dialog and the page lists it; the page starts its
// upload and asks to close the conversation, the question box appears and
// a click on Yes cancels the conversation's uploads; and files another
// program copied are listed, re-put with this program's marker, and a
// folder among them is named in a notice; Control+V over a window leaves a
// copied picture alone on the clipboard, without the text beside it.
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

class UploadE2eTest : public AppE2eTest {
 protected:
  std::string Ask(const std::string& method, const std::string& body) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value answer =
        Eval("main", "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                         "', false); try { x.send(" + Json::writeString(compact, Json::Value(body)) +
                         "); } catch (e) { return 'failed ' + e.name; }"
                         " return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  static Json::Value Parse(const std::string& text) {
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::istringstream in(text);
    if (!Json::parseFromStream(reader, in, &parsed, nullptr)) return Json::Value("unparsable: " + text);
    return parsed;
  }

  // The first argument of the latest start-page event `name` ("" when none).
  std::string LastEvent(const std::string& name) {
    const Json::Value value = Eval(
        "start", "(function() { var e = startState.events.filter(function (x) { return x.name == '" + name +
                     "'; }); return e.length ? String(e[e.length - 1].args[0] || '') + '#' + e.length : ''; })()");
    return value.isString() ? value.asString() : "";
  }

  std::optional<std::string> PeerReads(const std::string& target) {
    const std::filesystem::path out = scratch_ / ("read-" + std::to_string(++reads_));
    auto peer =
        platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "get", target, out.string()}, platform::SpawnOptions{});
    if (!peer) return std::nullopt;
    const std::optional<platform::ExitStatus> status = peer->WaitFor(15000);
    if (!status) peer->Kill(9);
    if (!status || !status->exited || status->code != 0) return std::nullopt;
    return readFile(out);
  }

  // Clicks the left one of a two-button box's buttons (OK or Yes: 80 px
  // wide, 8 apart, 10 from the lower right edges).
  void ClickFirstButton(const X11Window& box) {
    const int x = box.x + box.width - 10 - 80 - 8 - 40;
    const int y = box.y + box.height - 10 - 20;
    input().GlideTo(box.x + box.width / 2, box.y + box.height / 2, x, y);
    input().Press(1);
    input().Release(1);
  }

  std::filesystem::path scratch_ = makeTempDir("uploads");
  int reads_ = 0;
};

TEST_F(UploadE2eTest, PickedFileIsListedAndTheCloseQuestionIsAnsweredWithAClick) {
  const std::filesystem::path file = scratch_ / "notes.txt";
  writeFile(file, "twelve bytes");
  LaunchAndWaitForMainPanel();

  Eval("main", "appMgr.OpenUploadFileDialog(), 0");
  std::optional<X11Window> dialog;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindViewableWindow(0, "请选择需要上传的文件")).has_value(); },
                        kPageTimeoutMs))
      << "no file dialog";
  // A person types the file's path into the dialog's location box.
  input().Chord({"Control_L", "l"});
  input().Type(file.string());
  Screenshot("upload-dialog");
  input().Chord({"Return"});
  ASSERT_TRUE(WaitUntil([&] { return !LastEvent("msg_file_pending_upload").empty(); }, kPageTimeoutMs))
      << "the pages never heard of the picked file";
  ASSERT_TRUE(EvalBecomes("main", "document.querySelectorAll('.upload-file').length", 1, 10000));
  EXPECT_EQ(Eval("main", "document.querySelector('.upload-file').firstChild.textContent.indexOf("
                         "'notes.txt (12 bytes, id ')")
                .asInt(),
            0);

  // The page uploads the listed file into its conversation; this program
  // folder holds no upload library, so the upload stays running.
  Eval("main", "document.querySelector('.upload-file button').click(), 0");
  const std::string close_request = R"({"groupId": "demo-group", "id": "close-1"})";
  ASSERT_EQ(Ask("AbortUploadAndCloseChat", close_request), "true");
  std::optional<X11Window> box;
  ASSERT_TRUE(WaitUntil([&] { return (box = FindViewableWindow(0, "文件上传提醒")).has_value(); }, kPageTimeoutMs))
      << "no question box";
  Screenshot("upload-question");
  EXPECT_EQ(LastEvent("msg_abort_upload_return"), "") << "answered before the person did";
  ClickFirstButton(*box);
  ASSERT_TRUE(WaitUntil([&] { return !LastEvent("msg_abort_upload_return").empty(); }, kPageTimeoutMs));
  const std::string answer = LastEvent("msg_abort_upload_return");
  const Json::Value returned = Parse(answer.substr(0, answer.rfind('#')));
  EXPECT_EQ(returned["id"], "close-1") << answer;
  EXPECT_EQ(returned["groupId"], "demo-group") << answer;
  EXPECT_EQ(returned["clickType"], "ok") << answer;
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(0, "文件上传提醒").has_value(); }, kPageTimeoutMs));

  // The group's upload was cancelled: closing again asks nobody.
  ASSERT_EQ(Ask("AbortUploadAndCloseChat", R"({"groupId": "demo-group", "id": "close-2"})"), "true");
  EXPECT_TRUE(WaitUntil([&] { return LastEvent("msg_abort_upload_return").find("close-2") != std::string::npos; },
                        10000));
  EXPECT_FALSE(FindViewableWindow(0, "文件上传提醒").has_value());
  EXPECT_EQ(LastEvent("msg_upload_fail"), "") << "the upload of the picked file was refused";
}

TEST_F(UploadE2eTest, FilesCopiedInAnotherProgramAreListedAndReputWithTheMarker) {
  const std::filesystem::path file = scratch_ / "photo.png";
  writeFile(file, "not really a picture");
  const std::filesystem::path folder = scratch_ / "album";
  std::filesystem::create_directory(folder);
  LaunchAndWaitForMainPanel();

  const std::string uris = "file://" + file.string() + "\r\nfile://" + folder.string() + "\r\nfile://" +
                           (scratch_ / "gone.txt").string() + "\r\n";
  const std::filesystem::path ready = scratch_ / "files-ready";
  auto owner =
      platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "set-files", uris, ready.string()}, platform::SpawnOptions{});
  ASSERT_TRUE(owner);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }));

  // The paste query sees files once the client has fetched them, and puts
  // back the files that exist with its marker.
  Json::Value described;
  ASSERT_TRUE(WaitUntil([&] {
    described = Parse(Ask("GetClipBoardData", ""));
    return described["type"] == 3;
  }))
      << described;
  EXPECT_EQ(PeerReads("veltrion_dropfiles").value_or("nothing"), std::string("\x01\x00\x00\x00", 4));
  const std::string listed_uris = PeerReads("text/uri-list").value_or("nothing");
  EXPECT_NE(listed_uris.find("photo.png"), std::string::npos) << listed_uris;
  EXPECT_EQ(listed_uris.find("gone.txt"), std::string::npos) << listed_uris;

  const Json::Value list = Parse(Ask("GetClipboardFilePath", ""));
  ASSERT_EQ(list["data"].size(), 1u) << list;
  EXPECT_EQ(list["data"][0]["name"], "photo.png");
  EXPECT_EQ(list["data"][0]["size"], 20);
  EXPECT_EQ(list["data"][0]["fileId"].asString().size(), 10u);
  // The folder is named in a notice for the person.
  EXPECT_TRUE(WaitUntil([&] { return FindViewableWindow(0, "读取文件错误").has_value(); }, kPageTimeoutMs))
      << "no notice about the folder";
  Screenshot("clipboard-notice");
  owner->Kill(15);
  owner->Wait();
}

TEST_F(UploadE2eTest, ControlVLeavesOnlyThePictureForThePage) {
  LaunchAndWaitForMainPanel();
  const std::string png = "\x89PNG\r\n\x1a\n-picture-bytes";
  const std::filesystem::path ready = scratch_ / "picture-ready";
  auto owner =
      platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "set-picture", png, ready.string()}, platform::SpawnOptions{});
  ASSERT_TRUE(owner);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }));
  ASSERT_TRUE(WaitUntil([&] { return Parse(Ask("GetClipBoardData", ""))["type"] == 2; }))
      << "the client never saw the picture";
  ASSERT_EQ(PeerReads("text").value_or("nothing"), "picture caption");

  // A person clicks into the main panel's heading and presses Control+V.
  std::optional<X11Window> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }));
  const Json::Value heading = Eval("main", "(function () { var r = document.querySelector('h2')"
                                           ".getBoundingClientRect(); return [r.left + 8, r.top + r.height / 2]; })()");
  input().Click(window->x + heading[0].asInt(), window->y + heading[1].asInt());
  input().Chord({"Control_L", "v"});

  EXPECT_TRUE(WaitUntil([&] { return !PeerReads("text").has_value(); }, kPageTimeoutMs))
      << "the caption text stayed on the clipboard";
  EXPECT_EQ(PeerReads("image/png").value_or("nothing"), png);
  owner->Kill(15);
  owner->Wait();
}

}  // namespace
}  // namespace vt::test
