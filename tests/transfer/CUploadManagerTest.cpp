// The upload manager's rules against an in-test stand-in of the upload
// library (same C signatures): what reaches the pages, which uploads count
// as running, what an abort and the close-chat question do, and which
// requests are refused before anything leaves the machine.
#include "transfer/CUploadManager.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/os/Utf16.h"
#include "support/TestEnvironment.h"
#include "transfer/RecordingUploadHost.h"

namespace {

// ---- the stand-in library -------------------------------------------------

struct StandInTask {
  // The manager's own task head, kept so tests can play the library's part by calling its
  // callbacks.
  const UploadTaskHead* head;
  std::string url;
  std::string path;
};

// The mutex guards tasks, add_answer and on_add in StandInAdd, which runs on the thread that
// starts an upload.
struct StandInLibrary {
  std::mutex mutex;
  std::vector<StandInTask> tasks;
  // The value StandInAdd returns: 1 accepts the task and 0 makes the library refuse it.
  int32_t add_answer = 1;
  int stop_all_calls = 0;
  std::vector<std::string> oauth;
  std::string signed_hosts;
  // Called inside add_oauth_upload_task, on the caller's thread.
  std::function<void(const UploadTaskHead*)> on_add;
};
StandInLibrary* g_library = nullptr;

// The task is recorded with its URL and path converted from UTF-16 to UTF-8. on_add and the answer
// are copied under the lock and on_add runs after it is released, so the lock is not held while
// on_add starts threads that call back into the manager.
int32_t StandInAdd(const UploadTaskHead* head, const char16_t* url, const char16_t* path) {
  std::function<void(const UploadTaskHead*)> on_add;
  int32_t answer = 0;
  {
    std::lock_guard<std::mutex> lock(g_library->mutex);
    g_library->tasks.push_back({head, platform::Utf16ToUtf8(url), platform::Utf16ToUtf8(path)});
    on_add = g_library->on_add;
    answer = g_library->add_answer;
  }
  if (on_add) on_add(head);
  return answer;
}
// The four credential strings are kept in the order the manager passes them.
void StandInOAuth(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d) {
  g_library->oauth = {platform::Utf16ToUtf8(a), platform::Utf16ToUtf8(b), platform::Utf16ToUtf8(c),
                      platform::Utf16ToUtf8(d)};
}
void StandInStopAll() { ++g_library->stop_all_calls; }
// A null host list is recorded as an empty string.
void StandInSignedHosts(const char* hosts) { g_library->signed_hosts = hosts ? hosts : ""; }

class CUploadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_library = &library_;
    UploadEntryPoints points;
    points.add_oauth_upload_task = &StandInAdd;
    points.upload_set_oauth_param = &StandInOAuth;
    points.stop_all_uploading = &StandInStopAll;
    points.upload_set_signed_hosts = &StandInSignedHosts;
    manager_.SetEntryPoints(points);
    UploadSettings settings;
    settings.server = "https://files.example.test";
    settings.signed_hosts = "files.example.test";
    manager_.Configure(settings);
    manager_.SetHost(host_);
    folder_ = vt::test::makeTempDir("uploads");
  }
  void TearDown() override { g_library = nullptr; }

  // A chosen file, offered to the pages through the pending list.
  std::string Offered(const std::string& name, const std::string& bytes = "content") {
    const std::string path = (folder_ / name).string();
    vt::test::writeFile(path, bytes);
    manager_.PendingUploadFileList({path});
    return path;
  }
  // The file is named after the id, offered, then started, so the i-th Start normally becomes
  // library task i.
  void Start(const std::string& file_id, const std::string& group_id) {
    manager_.AddUploadTask(Offered(file_id + ".txt"), file_id, group_id);
  }
  // at() throws if the library never received that task, which turns a missing task into a test
  // failure instead of a bad read.
  const UploadTaskHead* Task(std::size_t index) { return library_.tasks.at(index).head; }
  // Plays the library's final callback with a status, an HTTP code and a body.
  static void Report(const UploadTaskHead* head, int32_t status, int32_t code, const char* body) {
    const UploadResult result{status, code, body};
    head->OnUploadResult(head->context, &result);
  }
  // Returns the manager's answer to a progress report: 0 to go on and -1 once the upload was
  // aborted.
  static int32_t Progress(const UploadTaskHead* head, int32_t percent) {
    return head->OnUploadProgress(head->context, &percent);
  }

  StandInLibrary library_;
  CUploadManager manager_;
  // Declared after manager_ because it is built from it, and members are initialised in
  // declaration order.
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>(manager_);
  std::filesystem::path folder_;
};

TEST_F(CUploadManagerTest, UploadGoesToTheServerWithTheNetworkIdAndReportsProgressAndResult) {
  const std::string path = Offered("report.pdf");
  manager_.AddUploadTask(path, "f1", "g1");
  ASSERT_EQ(library_.tasks.size(), 1u);
  // The URL is the configured server, then "/snsapi/", then the host's network id ("net42"), then
  // the fixed upload path.
  EXPECT_EQ(library_.tasks[0].url, "https://files.example.test/snsapi/net42/multipart/upload/kvfile.json");
  EXPECT_EQ(library_.tasks[0].path, path);
  EXPECT_EQ(library_.signed_hosts, "files.example.test");

  // A report of 140 is sent on as 100. The manager answers 0, so the upload goes on.
  EXPECT_EQ(Progress(Task(0), 140), 0);
  // A successful result's JSON body is parsed into httpResponse.
  Report(Task(0), NETSEND_STATUS_SUCCESS, 200, R"({"fid":"x9"})");
  const std::vector<Sent> sent = host_->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "msg_upload_progress");
  EXPECT_EQ(sent[0].data["fileId"].asString(), "f1");
  EXPECT_EQ(sent[0].data["percent"].asInt(), 100);  // clamped
  EXPECT_EQ(sent[1].name, "msg_upload_success");
  EXPECT_EQ(sent[1].data["httpResponse"]["fid"].asString(), "x9");
  EXPECT_EQ(sent[1].data["httpCode"].asInt(), 200);
  // The upload is forgotten once its final result has been sent on.
  EXPECT_EQ(manager_.UploadCount(), 0u);
}

TEST_F(CUploadManagerTest, FinalResultsBecomeSuccessOrFailMessages) {
  struct Case {
    const char* name;
    int32_t status;
    const char* body;
    const char* event;  // nullptr: nothing sent, record kept
    Json::Value response;
  };
  const Case cases[] = {
      {"json success", 0, R"([1,2])", "msg_upload_success",
       [] {
         Json::Value v(Json::arrayValue);
         v.append(1);
         v.append(2);
         return v;
       }()},
      {"success that is not json", 0, "<html>ok</html>", "msg_upload_success", Json::Value()},
      {"http failure keeps the body as text", NETSEND_STATUS_HTTP_FAILURE, R"({"e":1})", "msg_upload_fail",
       Json::Value(R"({"e":1})")},
      {"stopped", NETSEND_STATUS_STOPPED, "", "msg_upload_fail", Json::Value("")},
      {"not final", NETSEND_STATUS_NOT_FINAL, "", nullptr, Json::Value()},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::size_t before = host_->sent().size();
    Start("id" + std::to_string(i), "g");
    // Start adds one library task per case, so Task(i) is this case's upload.
    Report(Task(i), c.status, 500, c.body);
    const std::vector<Sent> sent = host_->sent();
    // The non-final case comes last, so the record it keeps does not disturb the counts of the
    // cases before it.
    if (!c.event) {
      EXPECT_EQ(sent.size(), before) << c.name;
      EXPECT_EQ(manager_.UploadCount(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1) << c.name;
    EXPECT_EQ(sent.back().name, c.event) << c.name;
    EXPECT_EQ(sent.back().data["httpResponse"], c.response) << c.name;
    EXPECT_EQ(sent.back().data["fileId"].asString(), "id" + std::to_string(i)) << c.name;
    EXPECT_EQ(manager_.UploadCount(), 0u) << c.name;
  }
}

TEST_F(CUploadManagerTest, AbortMarksEveryUploadOfThatIdAndTheLibraryStillEndsThem) {
  // Two uploads share the id "same" in different groups; the third differs only in case.
  Start("same", "g1");
  Start("same", "g2");
  Start("Same", "g1");
  ASSERT_EQ(manager_.UploadCount(), 3u);

  manager_.AbortUploadTask("not-uploading");
  // An unknown id aborts nothing, so all three uploads go on.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Progress(Task(i), 10), 0);

  manager_.AbortUploadTask("same");
  // Every upload with that id in any group is told to stop with -1.
  EXPECT_EQ(Progress(Task(0), 20), -1);
  EXPECT_EQ(Progress(Task(1), 20), -1);
  EXPECT_EQ(Progress(Task(2), 20), 0);  // ids compare case-sensitively

  // The library decides how an aborted upload ends.
  Report(Task(0), NETSEND_STATUS_STOPPED, 0, "");
  Report(Task(1), NETSEND_STATUS_SUCCESS, 200, "{}");
  const std::vector<Sent> sent = host_->sent();
  EXPECT_EQ(sent[sent.size() - 2].name, "msg_upload_fail");
  EXPECT_EQ(sent.back().name, "msg_upload_success");
  EXPECT_EQ(manager_.UploadCount(), 1u);
}

TEST_F(CUploadManagerTest, RefusedRequestsFailAtOnceWithoutReachingTheLibrary) {
  struct Case {
    const char* name;
    std::string path;
    std::string network_id;
    int32_t library_answer;
  };
  // The file is offered once, and every case reuses it with a different network id or library
  // answer.
  const std::string chosen = Offered("chosen.txt");
  const Case cases[] = {
      {"a path the user never chose", "/etc/passwd", "net42", 1},
      {"a chosen file's neighbour", (folder_ / "other.txt").string(), "net42", 1},
      {"network id with a slash", chosen, "a/b", 1},
      {"network id with a query", chosen, "a?x=1", 1},
      {"network id with a fragment", chosen, "a#b", 1},
      {"network id climbing up", chosen, "..", 1},
      {"no network id yet", chosen, "", 1},
      {"the library refuses", chosen, "net42", 0},
  };
  for (const Case& c : cases) {
    // The network id becomes part of the upload URL path, so slashes, queries, fragments, ".." and
    // an empty id are all refused before the library is called.
    host_->network_id_ = c.network_id;
    library_.add_answer = c.library_answer;
    const std::size_t tasks_before = library_.tasks.size();
    manager_.AddUploadTask(c.path, "fid", "g");
    const std::vector<Sent> sent = host_->sent();
    ASSERT_FALSE(sent.empty()) << c.name;
    EXPECT_EQ(sent.back().name, "msg_upload_fail") << c.name;
    EXPECT_EQ(sent.back().data["fileId"].asString(), "fid") << c.name;
    EXPECT_EQ(manager_.UploadCount(), 0u) << c.name;
    // When the library itself refuses, the task did reach it, so the task count is only checked
    // for refusals made by the manager.
    if (c.library_answer == 1) {
      EXPECT_EQ(library_.tasks.size(), tasks_before) << c.name;
    }
  }
}

TEST_F(CUploadManagerTest, WithoutTheLibraryTheRecordIsListedAndNothingIsEverSent) {
  // This manager has no entry points, and loading the library from an empty folder fails.
  CUploadManager bare;
  auto host = std::make_shared<RecordingHost>(bare);
  bare.SetHost(host);
  EXPECT_FALSE(bare.LoadLibrary(vt::test::makeTempDir("nolib")));
  const std::string path = (folder_ / "a.txt").string();
  vt::test::writeFile(path, "x");
  bare.PendingUploadFileList({path});
  bare.AddUploadTask(path, "f", "g");
  // The upload is kept and counts as active, but with no library nothing ever reports progress or
  // a result, so no message is sent.
  EXPECT_EQ(bare.UploadCount(), 1u);
  EXPECT_TRUE(bare.AnyUploadActive());
  EXPECT_TRUE(host->sent().empty());
  // Cancelling everything makes it stop counting even with no library.
  bare.CancelAllUploads();
  EXPECT_FALSE(bare.AnyUploadActive());
}

TEST_F(CUploadManagerTest, RecordUploadFileKeepsEachGroupsSetAndRefusesMalformedRecords) {
  Json::Value add(Json::objectValue);
  add["fileId"] = "a";
  add["groupId"] = "g";
  add["isUploading"] = true;
  EXPECT_TRUE(manager_.RecordUploadFile(add));
  add["fileId"] = "b";
  EXPECT_TRUE(manager_.RecordUploadFile(add));
  Json::Value remove = add;
  remove["fileId"] = "a";
  remove["isUploading"] = false;
  EXPECT_TRUE(manager_.RecordUploadFile(remove));
  EXPECT_TRUE(manager_.RecordUploadFile(remove));  // removing twice is harmless
  EXPECT_EQ(manager_.RecordedUploads(), (std::map<std::string, std::set<std::string>>{{"g", {"b"}}}));

  // Loosely typed records as pages send them: the library's conversions.
  const struct {
    const char* record;
    bool accepted;
    std::map<std::string, std::set<std::string>> after;
  } loose[] = {
      {R"({"fileId":7,"groupId":"g","isUploading":1})", true, {{"g", {"7", "b"}}}},
      {R"({"fileId":"c","groupId":12,"isUploading":true})", true, {{"g", {"7", "b"}}, {"12", {"c"}}}},
      {R"({"fileId":"c","groupId":12,"isUploading":0})", true, {{"g", {"7", "b"}}, {"12", {}}}},
      {R"({"fileId":"b","groupId":"g"})", true, {{"g", {"7"}}, {"12", {}}}},  // no flag: not uploading
      {R"({"fileId":"x","groupId":"g","isUploading":"yes"})", false, {{"g", {"7"}}, {"12", {}}}},
      {R"({"fileId":["x"],"groupId":"g","isUploading":true})", false, {{"g", {"7"}}, {"12", {}}}},
      {R"({"fileId":"x","groupId":{},"isUploading":true})", false, {{"g", {"7"}}, {"12", {}}}},
      {R"("text")", false, {{"g", {"7"}}, {"12", {}}}},
  };
  for (const auto& c : loose) {
    Json::Value record;
    ASSERT_TRUE(Json::Reader().parse(c.record, record)) << c.record;
    EXPECT_EQ(manager_.RecordUploadFile(record), c.accepted) << c.record;
    EXPECT_EQ(manager_.RecordedUploads(), c.after) << c.record;
  }
}

TEST_F(CUploadManagerTest, CloseChatAsksOnlyWhileTheGroupUploadsAndActsOnTheAnswer) {
  struct Case {
    const char* name;
    std::string group;    // of the request
    bool native_in_g1;    // a running native upload of group g1
    bool recorded_in_g2;  // a page-run upload of group g2
    bool asks;
    bool answer_ok;
    std::string click;
    bool g1_aborted;   // afterwards
    bool g2_recorded;  // afterwards
    int stop_all_calls;
  };
  // An empty group means any group: the question is asked if anything uploads, and "yes" aborts
  // the native upload, drops the recorded one and calls stop_all once.
  const Case cases[] = {
      {"nothing uploading: ok at once, no box", "g1", false, false, false, false, "ok", false, false, 0},
      {"other group uploading: no box", "g3", true, true, false, false, "ok", false, true, 0},
      {"native upload, yes", "g1", true, false, true, true, "ok", true, false, 0},
      {"native upload, no", "g1", true, false, true, false, "cancel", false, false, 0},
      {"recorded upload, yes", "g2", false, true, true, true, "ok", false, false, 0},
      {"any group, yes stops everything", "", true, true, true, true, "ok", true, false, 1},
      {"any group, no keeps everything", "", true, true, true, false, "cancel", false, true, 0},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh manager, host and library, so no state carries between cases.
    // g_library is pointed at this case's library and cleared in TearDown.
    CUploadManager manager;
    auto host = std::make_shared<RecordingHost>(manager);
    StandInLibrary library;
    g_library = &library;
    UploadEntryPoints points;
    points.add_oauth_upload_task = &StandInAdd;
    points.stop_all_uploading = &StandInStopAll;
    manager.SetEntryPoints(points);
    manager.SetHost(host);
    if (c.native_in_g1) {
      const std::string path = (folder_ / "n.txt").string();
      vt::test::writeFile(path, "n");
      manager.PendingUploadFileList({path});
      manager.AddUploadTask(path, "n", "g1");
    }
    if (c.recorded_in_g2) {
      Json::Value record(Json::objectValue);
      record["fileId"] = "r";
      record["groupId"] = "g2";
      record["isUploading"] = true;
      manager.RecordUploadFile(record);
    }
    Json::Value request(Json::objectValue);
    request["groupId"] = c.group;
    request["id"] = "box7";
    // The call returns true even when it only asks; the reply is sent once the answer comes.
    EXPECT_TRUE(manager.AbortUploadAndCloseChat(request)) << c.name;
    ASSERT_EQ(host->questions_.size(), c.asks ? 1u : 0u) << c.name;
    if (c.asks) {
      EXPECT_EQ(host->questions_[0],
                (std::vector<std::string>{"box7", "文件上传提醒", "会话组仍有文件正在上传，是否取消上传？"}))
          << c.name;
      // Nothing is sent until the host's stored answer callback runs.
      EXPECT_TRUE(host->sent().empty()) << c.name << ": the answer comes later";
      host->answer_(c.answer_ok);
    }
    const std::vector<Sent> sent = host->sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].name, "msg_abort_upload_return") << c.name;
    EXPECT_EQ(sent[0].data["id"].asString(), "box7") << c.name;
    // groupId is echoed only when the request carried one.
    EXPECT_EQ(sent[0].data.isMember("groupId"), !c.group.empty()) << c.name;
    EXPECT_EQ(sent[0].data["clickType"].asString(), c.click) << c.name;
    if (c.native_in_g1) {
      // -1 shows the native upload in g1 was aborted.
      EXPECT_EQ(Progress(library.tasks.at(0).head, 50), c.g1_aborted ? -1 : 0) << c.name;
    }
    EXPECT_EQ(manager.RecordedUploads().count("g2") == 1, c.g2_recorded) << c.name;
    EXPECT_EQ(library.stop_all_calls, c.stop_all_calls) << c.name;
  }
}

TEST_F(CUploadManagerTest, AQuestionThatCannotBeShownAnswersCancel) {
  Start("f", "g");
  // The host cannot show the box, so the question is answered "cancel" at once and the upload
  // stays active.
  host_->box_shows_ = false;
  Json::Value request(Json::objectValue);
  request["groupId"] = "g";
  request["id"] = "x";
  EXPECT_TRUE(manager_.AbortUploadAndCloseChat(request));
  ASSERT_FALSE(host_->sent().empty());
  EXPECT_EQ(host_->sent().back().data["clickType"].asString(), "cancel");
  EXPECT_TRUE(manager_.AnyUploadActive());
  // A request that is not an object is refused with false.
  EXPECT_FALSE(manager_.AbortUploadAndCloseChat(Json::Value("not an object")));
}

TEST_F(CUploadManagerTest, CredentialsReachTheLibraryAsWideTexts) {
  // The non-ASCII "tök" must survive the trip to UTF-16 and back.
  manager_.SetOAuthParam("cs", "ck", "tök", "ts");
  EXPECT_EQ(library_.oauth, (std::vector<std::string>{"cs", "ck", "tök", "ts"}));
}

TEST_F(CUploadManagerTest, LibraryThreadsReportWhileThePageStartsAndAbortsMore) {
  // A library that uploads on its own threads: progress, then the result.
  std::vector<std::thread> threads;
  std::mutex threads_mutex;
  // Each started upload gets a thread that reports 0, 25, 50, 75 and 100 percent and then success.
  // It stops reporting progress once the manager answers nonzero, but still reports success.
  library_.on_add = [&](const UploadTaskHead* head) {
    std::lock_guard<std::mutex> lock(threads_mutex);
    threads.emplace_back([head] {
      for (int32_t percent = 0; percent <= 100; percent += 25) {
        if (Progress(head, percent) != 0) break;
      }
      Report(head, NETSEND_STATUS_SUCCESS, 200, "{}");
    });
  };
  constexpr int kUploads = 8;
  for (int i = 0; i < kUploads; ++i) {
    Start("t" + std::to_string(i), "g");
    // The previous upload is aborted while its thread may still be reporting. For i = 0 the id
    // "t-1" matches nothing.
    manager_.AbortUploadTask("t" + std::to_string(i - 1));
  }
  {
    // All Starts are done, so on_add adds no more threads while they are joined.
    std::lock_guard<std::mutex> lock(threads_mutex);
    for (std::thread& thread : threads) thread.join();
  }
  int results = 0;
  for (const Sent& sent : host_->sent()) results += sent.name == "msg_upload_success";
  // All 8 succeed, the aborted ones too, because each thread reports success whatever the abort
  // did.
  EXPECT_EQ(results, kUploads);
  EXPECT_EQ(manager_.UploadCount(), 0u);
}

}  // namespace
