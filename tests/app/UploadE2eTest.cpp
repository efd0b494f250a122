// Uploads and the clipboard's files on the real desktop: a person picks a
// file in the GTK file dialog and the page lists it; the page uploads it
// through the shipped upload library to a loopback HTTPS server the user's
// settings name (with their own CA), which receives the exact bytes, and the
// page hears the progress and the server's answer, or its failure; an
// upload the person aborts, or cancels by closing its conversation, ends
// with one failure; files another program copied are listed, re-put with
// this program's marker, and a folder among them is named in a notice;
// Control+V over a window leaves a copied picture alone on the clipboard,
// without the text beside it.
#include <json/reader.h>
#include <json/writer.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "app/ClipboardPeerFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/LoopbackListener.h"
#include "support/TestEnvironment.h"
#include "support/TransferTestServer.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

class UploadE2eTest : public ClipboardPeerE2eTest {
 protected:
  // The first argument of the latest start-page event `name` ("" when none).
  std::string LastEvent(const std::string& name) {
    const Json::Value value =
        Eval("start", "(function() { var e = startState.events.filter(function (x) { return x.name == '" + name +
                          "'; }); return e.length ? String(e[e.length - 1].args[0] || '') + '#' + e.length : ''; })()");
    return value.isString() ? value.asString() : "";
  }

  // The data of every start-page event `name` so far, parsed, in order.
  std::vector<Json::Value> Events(const std::string& name) {
    const Json::Value texts = Eval("start", "startState.events.filter(function (x) { return x.name == '" + name +
                                                "'; }).map(function (x) { return String(x.args[0] || ''); })");
    std::vector<Json::Value> events;
    for (const Json::Value& text : texts) events.push_back(Parse(text.asString()));
    return events;
  }

  // Waits until there are `count` events `name`; answers the last one.
  Json::Value WaitForEvents(const std::string& name, std::size_t count) {
    std::vector<Json::Value> events;
    if (!WaitUntil([&] { return (events = Events(name)).size() >= count; }, kPageTimeoutMs)) return Json::Value();
    return events.back();
  }

  // The user's upload settings, as a person (or an administrator) writes
  // them before starting the client.
  static void WriteUploadSettings(const std::string& server, const std::filesystem::path& ca_file) {
    Json::Value settings(Json::objectValue);
    settings["server"] = server;
    if (!ca_file.empty()) settings["caFile"] = ca_file.string();
    const std::filesystem::path path = platform::ConfigHome() / "Veltrion" / "upload.json";
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, Json::writeString(Json::StreamWriterBuilder(), settings));
  }

  // A person opens the file dialog, types the file's path into its location
  // box and clicks Open; the main panel lists the file.
  void PickInFileDialog(const std::filesystem::path& file) {
    Eval("main", "appMgr.OpenUploadFileDialog(), 0");
    std::optional<X11Window> dialog;
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = FindViewableWindow(0, "请选择需要上传的文件")).has_value(); }, kPageTimeoutMs))
        << "no file dialog";
    input().Chord({"Control_L", "l"});
    input().Type(file.string());
    Screenshot("upload-dialog");
    // Open is the lower right button. Return in the location box is not
    // used: about one time in five GTK's entry lost it (the dialog stayed
    // open with the whole path typed), which the button does not depend on.
    const int open_x = dialog->x + dialog->width - 50;
    const int open_y = dialog->y + dialog->height - 25;
    input().GlideTo(dialog->x + dialog->width / 2, dialog->y + dialog->height / 2, open_x, open_y);
    input().Press(1);
    input().Release(1);
    ASSERT_TRUE(WaitUntil([&] { return !LastEvent("msg_file_pending_upload").empty(); }, kPageTimeoutMs))
        << "the pages never heard of the picked file";
    ASSERT_TRUE(EvalBecomes("main", "document.querySelectorAll('.upload-file').length", 1, 10000));
  }

  // The id the page shows for its listed file.
  std::string ListedFileId() {
    const Json::Value id = Eval("main",
                                "(document.querySelector('.upload-file').firstChild.textContent"
                                ".match(/, id ([0-9A-Za-z]+)\\)/) || [])[1] || ''");
    return id.isString() ? id.asString() : "";
  }

  // A person clicks the element `selector` of the main panel (scrolled into
  // view first).
  void ClickInMain(const std::string& selector) {
    std::optional<X11Window> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }));
    const Json::Value at =
        Eval("main", "(function () { var e = document.querySelector('" + selector +
                         "'); e.scrollIntoView({block: 'center'}); var r = e.getBoundingClientRect();"
                         " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    ASSERT_TRUE(at.isArray() && at.size() == 2u) << selector;
    input().Click(window->x + at[0].asInt(), window->y + at[1].asInt());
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
};

// Bytes no text conversion leaves alone: every byte value, zeros included.
std::string MixedBytes(std::size_t size) {
  std::mt19937 random(20261214);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST_F(UploadE2eTest, PickedFileReachesTheServerAndThePageHearsItsAnswer) {
  TransferTestServer server(TransferTestServer::Scheme::kHttps);
  ASSERT_TRUE(server.ok());
  server.acceptUploads("/snsapi/demo-net/multipart/upload/kvfile.json", 200,
                       R"({"ok": true, "key": "kv/notes.bin", "name": "notes"})");
  server.acceptUploads("/snsapi/broken-net/multipart/upload/kvfile.json", 500, "server trouble");
  WriteUploadSettings("https://127.0.0.1:" + std::to_string(server.port()), server.caFile());
  const std::filesystem::path file = scratch_ / "notes.bin";
  const std::string content = MixedBytes(3 << 20);
  writeFile(file, content);
  LaunchAndWaitForMainPanel();
  PickInFileDialog(file);
  if (HasFatalFailure()) return;
  const std::string file_id = ListedFileId();
  ASSERT_EQ(file_id.size(), 10u);

  ClickInMain(".upload-file button");
  const Json::Value success = WaitForEvents("msg_upload_success", 1);
  ASSERT_FALSE(success.isNull()) << "no success; failures: " << LastEvent("msg_upload_fail");
  EXPECT_EQ(success["fileId"], file_id);
  EXPECT_EQ(success["httpCode"], 200);
  EXPECT_EQ(success["httpResponse"], Parse(R"({"ok": true, "key": "kv/notes.bin", "name": "notes"})")) << success;
  // Progress came before the end, for this file, never falling, up to 100.
  const std::vector<Json::Value> progress = Events("msg_upload_progress");
  ASSERT_FALSE(progress.empty());
  int last_percent = -1;
  for (const Json::Value& report : progress) {
    EXPECT_EQ(report["fileId"], file_id);
    EXPECT_GE(report["percent"].asInt(), last_percent) << report;
    last_percent = report["percent"].asInt();
  }
  EXPECT_EQ(last_percent, 100);

  const std::vector<ServedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  const ServedRequest& request = requests[0];
  const auto part = std::find_if(request.parts.begin(), request.parts.end(),
                                 [](const ReceivedPart& p) { return p.file_name == "notes.bin"; });
  ASSERT_NE(part, request.parts.end()) << "no file part";
  EXPECT_TRUE(part->bytes == content) << "the server received " << part->bytes.size() << " other bytes";

  // The same file into another network, whose server fails: the page gets
  // the server's body as text and its status.
  Eval("main", "document.getElementById('uploadNetwork').value = 'broken-net', 0");
  ClickInMain(".upload-file button");
  const Json::Value failure = WaitForEvents("msg_upload_fail", 1);
  ASSERT_FALSE(failure.isNull());
  EXPECT_EQ(failure["fileId"], file_id);
  EXPECT_EQ(failure["httpCode"], 500);
  EXPECT_EQ(failure["httpResponse"], "server trouble");
  EXPECT_EQ(Events("msg_upload_success").size(), 1u);

  // The log as the person sees it, once the scrolled page has been drawn.
  Eval("main",
       "window.shotReady = false; document.getElementById('log').scrollIntoView({block: 'start'});"
       " requestAnimationFrame(function () { requestAnimationFrame(function () { shotReady = true; }); }), 0");
  EXPECT_TRUE(EvalBecomes("main", "window.shotReady", true, 10000));
  EXPECT_NE(Eval("main", "document.getElementById('log').textContent").asString().find("msg_upload_fail"),
            std::string::npos);
  Screenshot("upload-log");
}

TEST_F(UploadE2eTest, AbortedAndCancelledUploadsEndOnceAndTheCloseQuestionIsAnsweredWithAClick) {
  // A server that takes connections and never reads them: uploads to it
  // stall part way and run until they are stopped.
  int port = 0;
  struct Listener {
    int fd;
    ~Listener() {
      if (fd >= 0) ::close(fd);
    }
  } stalled_server{ListenOnLoopback(&port)};
  ASSERT_GE(stalled_server.fd, 0);
  WriteUploadSettings("http://127.0.0.1:" + std::to_string(port), {});
  const std::filesystem::path file = scratch_ / "film.bin";
  writeFile(file, MixedBytes(48 << 20));
  LaunchAndWaitForMainPanel();
  PickInFileDialog(file);
  if (HasFatalFailure()) return;
  const std::string file_id = ListedFileId();
  ASSERT_EQ(file_id.size(), 10u);

  // Aborted by the person during the upload: one final failure.
  ClickInMain(".upload-file button");
  const Json::Value progress = WaitForEvents("msg_upload_progress", 1);
  ASSERT_FALSE(progress.isNull());
  EXPECT_LT(progress["percent"].asInt(), 100) << "not stalled: " << progress;
  ClickInMain(".upload-file button + button");
  const Json::Value aborted = WaitForEvents("msg_upload_fail", 1);
  ASSERT_FALSE(aborted.isNull()) << "the aborted upload never ended";
  EXPECT_EQ(aborted["fileId"], file_id);
  // It no longer counts: closing the conversation asks nobody.
  ASSERT_EQ(Ask("AbortUploadAndCloseChat", R"({"groupId": "demo-group", "id": "close-0"})"), "true");
  ASSERT_TRUE(
      WaitUntil([&] { return LastEvent("msg_abort_upload_return").find("close-0") != std::string::npos; }, 10000));
  EXPECT_FALSE(FindViewableWindow(0, "文件上传提醒").has_value());

  // Uploaded again, then the conversation is closed while it runs.
  const std::size_t progress_so_far = Events("msg_upload_progress").size();
  ClickInMain(".upload-file button");
  ASSERT_FALSE(WaitForEvents("msg_upload_progress", progress_so_far + 1).isNull());
  const std::string close_request = R"({"groupId": "demo-group", "id": "close-1"})";
  ASSERT_EQ(Ask("AbortUploadAndCloseChat", close_request), "true");
  std::optional<X11Window> box;
  ASSERT_TRUE(WaitUntil([&] { return (box = FindViewableWindow(0, "文件上传提醒")).has_value(); }, kPageTimeoutMs))
      << "no question box";
  Screenshot("upload-question");
  EXPECT_EQ(LastEvent("msg_abort_upload_return").find("close-1"), std::string::npos)
      << "answered before the person did";
  ClickFirstButton(*box);
  ASSERT_TRUE(WaitUntil([&] { return LastEvent("msg_abort_upload_return").find("close-1") != std::string::npos; },
                        kPageTimeoutMs));
  const std::string answer = LastEvent("msg_abort_upload_return");
  const Json::Value returned = Parse(answer.substr(0, answer.rfind('#')));
  EXPECT_EQ(returned["id"], "close-1") << answer;
  EXPECT_EQ(returned["groupId"], "demo-group") << answer;
  EXPECT_EQ(returned["clickType"], "ok") << answer;
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(0, "文件上传提醒").has_value(); }, kPageTimeoutMs));
  // The cancelled upload really stopped: its one final message arrives.
  ASSERT_FALSE(WaitForEvents("msg_upload_fail", 2).isNull()) << "the cancelled upload never ended";

  // The group's upload was cancelled: closing again asks nobody.
  ASSERT_EQ(Ask("AbortUploadAndCloseChat", R"({"groupId": "demo-group", "id": "close-2"})"), "true");
  EXPECT_TRUE(
      WaitUntil([&] { return LastEvent("msg_abort_upload_return").find("close-2") != std::string::npos; }, 10000));
  EXPECT_FALSE(FindViewableWindow(0, "文件上传提醒").has_value());
  // One end each, and nothing after it.
  EXPECT_EQ(Events("msg_upload_fail").size(), 2u);
  EXPECT_TRUE(Events("msg_upload_success").empty());

  // Quitting while an upload runs asks first; once the person has said yes
  // the client ends cleanly, however late the library's last report of the
  // cancelled upload comes.
  const std::size_t progress_before_quit = Events("msg_upload_progress").size();
  ClickInMain(".upload-file button");
  ASSERT_FALSE(WaitForEvents("msg_upload_progress", progress_before_quit + 1).isNull());
  Eval("main", "document.getElementById('quit').click(), 0");
  std::optional<X11Window> quit_box;
  ASSERT_TRUE(WaitUntil([&] { return (quit_box = FindViewableWindow(0, "文件上传提醒")).has_value(); }, kPageTimeoutMs))
      << "the quit did not ask about the running upload";
  ClickFirstButton(*quit_box);
  const std::optional<platform::ExitStatus> status = WaitForExit(kPageTimeoutMs);
  ASSERT_TRUE(status) << "the client did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST_F(UploadE2eTest, FilesCopiedInAnotherProgramAreListedAndReputWithTheMarker) {
  const std::filesystem::path file = scratch_ / "photo.png";
  writeFile(file, "not really a picture");
  const std::filesystem::path folder = scratch_ / "album";
  std::filesystem::create_directory(folder);
  LaunchAndWaitForMainPanel();

  const std::string uris = "file://" + file.string() + "\r\nfile://" + folder.string() + "\r\nfile://" +
                           (scratch_ / "gone.txt").string() + "\r\n";
  auto owner = PeerOwns("set-files", uris);
  ASSERT_TRUE(owner);

  // The paste query sees files once the client has fetched them, and puts
  // back the files that exist with its marker.
  Json::Value described;
  ASSERT_TRUE(WaitUntil([&] {
    described = Parse(Ask("GetClipBoardData", ""));
    return described["type"] == 3;
  })) << described;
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
  auto owner = PeerOwns("set-picture", png);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(WaitUntil([&] { return Parse(Ask("GetClipBoardData", ""))["type"] == 2; }))
      << "the client never saw the picture";
  ASSERT_EQ(PeerReads("text").value_or("nothing"), "picture caption");

  // A person clicks into the main panel's heading and presses Control+V.
  std::optional<X11Window> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }));
  const Json::Value heading = Eval("main",
                                   "(function () { var r = document.querySelector('h2')"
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
