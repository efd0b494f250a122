// The synchronous data service as pages use it: real synchronous requests
// from a page of the archive, answered through the window's handler and the
// platform manager's host, with files and the account database on disk.
#include <json/reader.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "browser/ClientHandlerFixture.h"
#include "bridge/StyledJson.h"
#include "bridge/data/DataService.h"
#include "core/UserFolders.h"
#include "app/startup/CPlatformMgr.h"
#include "app/startup/PlatformDataServiceHost.h"
#include "app/startup/PlatformUploadHost.h"
#include "platform/sim/SimClipboard.h"
#include "transfer/CUploadManager.h"
#include "transfer/PendingUploadFiles.h"
#include "core/OfferedFiles.h"
#include "db/CUserDatabase.h"
#include "native/CSkinManager.h"

namespace vt::test {
namespace {

// Each test starts with a window named main, whose browser is kept in page, and a host whose
// signer turns an id such as u1 into "sig/u1:x". The tests expect that signature to become the
// account id "sig_u1_x", so the slash and colon reach the account as underscores.
class DataServiceTest : public ClientHandlerFixture {
 protected:
  // The singletons outlive a test, so their state is reset here before the hosts are installed.
  // The window opens last, once the data service and upload hosts are in place.
  void SetUp() override {
    ClientHandlerFixture::SetUp();
    CPlatformMgr::Instance().ResetForTesting();
    bridge::DataService::Instance().ResetForTesting();
    OfferedFiles::Instance().ResetForTesting();
    PendingUploadFiles::Instance().Reset();
    // A stand-in signature with characters a folder name cannot hold.
    bridge::DataServiceHost::Install(std::make_shared<PlatformDataServiceHost>(
        [](const std::string& text) -> std::optional<std::string> { return "sig/" + text + ":x"; }));
    CUploadManager::Instance().SetHost(std::make_shared<PlatformUploadHost>());
    OpenWindow("main", "page.html");
    page = BrowserOf("main");
  }
  // The hosts are uninstalled before the base fixture tears down, so a later test never reaches
  // this test's host or upload host.
  void TearDown() override {
    bridge::DataServiceHost::Install(nullptr);
    CUploadManager::Instance().SetHost(nullptr);
    CPlatformMgr::Instance().ResetForTesting();
    ClientHandlerFixture::TearDown();
  }

  // "<status> <text>", or "failed" when the request failed in the page.
  std::string Ask(const std::string& method, const std::string& body = "") {
    // The body becomes a JSON string value, so its text is a valid script string literal even with
    // quotes, backslashes or zero bytes; for example, a"b is written as "a\"b" inside the script.
    Json::Value quoted(body);
    // The false third argument of open makes the request synchronous, so status and text are ready
    // when send returns. A method the service refuses makes send throw, and that is caught as
    // "failed".
    const std::string script = "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                               "', false); try { x.send(" + bridge::CompactJsonText(quoted) +
                               "); return x.status + ' ' + x.responseText; } catch (e) { return 'failed'; } })()";
    return Eval(page, script);
  }
  // The same request with its body made by a script expression in the page
  // (texts too large to pass through the test's own script).
  std::string AskMade(const std::string& method, const std::string& body_expression) {
    // Only the length of the answer comes back, because some answers here are far too large to
    // return through Eval.
    const std::string script =
        "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
        "', false); try { x.send(" + body_expression +
        "); return x.status + ' ' + x.responseText.length; } catch (e) { return 'failed'; } })()";
    return Eval(page, script);
  }
  std::string Answer(const std::string& method, const std::string& body = "") {
    const std::string reply = Ask(method, body);
    // A reply of "200 true" gives "true"; a reply of "failed" gives "(failed)". The parentheses
    // keep any other status from being mistaken for an expected answer.
    return reply.rfind("200 ", 0) == 0 ? reply.substr(4) : "(" + reply + ")";
  }
  // The text is parsed and rendered again in the bridge's styled layout, so an expectation written
  // compactly compares equal to a styled answer. A parse failure reports the text that failed.
  static std::string Styled(const std::string& json) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, nullptr)) << json;
    return bridge::StyledJsonText(value);
  }
  // ASSERT_EQ inside a void helper ends only this helper, so the calling test goes on even when
  // sign-in fails.
  void SignIn(const std::string& id = "u1") {
    ASSERT_EQ(Answer("SetTokenInfo", R"({"id":")" + id + R"(","token":"t","secret":"s","name":"Ann"})"), "true");
  }

  std::shared_ptr<platform::engine::Browser> page;
};

// An unknown name and a name that differs only in case both make the page's send throw.
// DeletePersonGrpId answers true to any body, even before sign-in.
TEST_F(DataServiceTest, UnknownMethodsFailInThePageAndKnownOnesAnswer) {
  EXPECT_EQ(Ask("NoSuchMethod"), "failed");
  EXPECT_EQ(Ask("getautorun"), "failed");  // names are case-sensitive
  EXPECT_EQ(Answer("DeletePersonGrpId", "anything"), "true");
}

TEST_F(DataServiceTest, SignInStoresTheRecordDerivesTheAccountAndOpensItsDatabase) {
  // A body that is not JSON is refused with false and stores no record.
  EXPECT_EQ(Answer("SetTokenInfo", "not json"), "false");
  EXPECT_EQ(Answer("SetTokenInfo", R"({"id":"u1","token":"tok","secret":"sec","name":"Ann","server":{"host":"a"},)"
                                   R"("langFlag":true,"enableLanguage":"yes","phone":5})"),
            "true");
  CPlatformMgr& manager = CPlatformMgr::Instance();
  const LoginRecord record = manager.GetLoginRecord();
  EXPECT_EQ(record.name, "Ann");
  EXPECT_EQ(record.token, "tok");
  // phone arrives as the number 5; only a string is taken, so the field stays empty.
  EXPECT_EQ(record.phone, "");  // not a string
  EXPECT_TRUE(record.langFlag);
  EXPECT_FALSE(record.enableLanguage);  // not a boolean
  // A server object is kept as its styled JSON text, not as the object itself.
  EXPECT_EQ(record.server, Styled(R"({"host":"a"})"));
  EXPECT_EQ(manager.UserId(), "u1");
  // The signer gives "sig/u1:x" for u1, and the account id is "sig_u1_x". Its database file exists
  // on disk at once.
  EXPECT_EQ(manager.AccountId(), "sig_u1_x");
  ASSERT_NE(manager.UserDatabase(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(UserFolders::DatabasePath("sig_u1_x")));

  // Without a token the record changes and the account stays.
  EXPECT_EQ(Answer("SetTokenInfo", R"({"id":"u2","token":"","secret":"s","name":"Bob"})"), "true");
  EXPECT_EQ(manager.GetLoginRecord().name, "Bob");
  EXPECT_EQ(manager.AccountId(), "sig_u1_x");
  EXPECT_EQ(manager.UserId(), "u1");

  // An empty id signs as "unknown".
  EXPECT_EQ(Answer("SetTokenInfo", R"({"token":"t","secret":"s"})"), "true");
  EXPECT_EQ(manager.UserId(), "unknown");
  EXPECT_EQ(manager.AccountId(), "sig_unknown_x");
}

TEST_F(DataServiceTest, AccountFilesNeedAnAccountAndAreReadAfreshEveryTime) {
  // Before any sign-in there is no account, so the settings methods answer false and the guide
  // methods answer success false.
  EXPECT_EQ(Answer("GetUserSettingFile"), "false");
  EXPECT_EQ(Answer("SetUserSettingFile", R"({"a":"b"})"), "false");
  EXPECT_EQ(Answer("GetUserGuideSetting"), Styled(R"({"success":false})"));
  EXPECT_EQ(Answer("SetUserGuideSetting", "{}"), Styled(R"({"success":false})"));
  SignIn();
  const std::string account = CPlatformMgr::Instance().AccountId();

  // Right after sign-in the settings file does not exist yet, and an empty body is refused.
  EXPECT_EQ(Answer("GetUserSettingFile"), "false");  // no file yet
  EXPECT_EQ(Answer("SetUserSettingFile", ""), "false");
  // Written up to the first zero byte, without it.
  EXPECT_EQ(Answer("SetUserSettingFile", std::string(R"({"autoRun":"false"})") + '\0' + "tail"), "true");
  EXPECT_EQ(readFile(UserFolders::SettingsPath(account)), R"({"autoRun":"false"})");
  // The file is changed behind the service's back, and the next read shows the change, so nothing
  // is cached between requests.
  writeFile(UserFolders::SettingsPath(account), R"({"changed":"on disk"})");
  EXPECT_EQ(Answer("GetUserSettingFile"), R"({"changed":"on disk"})");

  EXPECT_EQ(Answer("SetUserGuideSetting", R"({"step":2})"), Styled(R"({"success":true})"));
  const std::filesystem::path guide = UserFolders::UserDataPath(account + "/global");
  // The guide setting lives in a folder named global inside the account's user data.
  EXPECT_EQ(guide.parent_path().filename(), "global");
  EXPECT_EQ(readFile(guide), R"({"step":2})");
  EXPECT_EQ(Answer("GetUserGuideSetting"), Styled(R"({"success":true,"data":{"step":2}})"));
  // A guide file that no longer holds JSON reads back as success false, not as its raw text.
  writeFile(guide, "not json");
  EXPECT_EQ(Answer("GetUserGuideSetting"), Styled(R"({"success":false})"));
}

TEST_F(DataServiceTest, LanguageFilesComeFromTheProgramFolder) {
  const std::filesystem::path folder = platform::ProgramFolder();
  EXPECT_EQ(Answer("GetLanguageJson", "{}"), "false");  // no file
  // The zero byte and the text after it never reach the answer, as every cn case below shows.
  writeFile(folder / "i18n_cn.json", std::string("{\"hello\":\"你好\"}") + '\0' + "rest");
  writeFile(folder / "i18n_en.json", R"({"hello":"hi"})");
  writeFile(folder / "language_flag.txt", "en");
  // Only the boolean true picks the en file. Missing, false and the string "true" all fall back to
  // cn, and a body that is not JSON answers false.
  const struct {
    const char* body;
    const char* answer;
  } cases[] = {
      {"{}", "{\"hello\":\"你好\"}"},
      {R"({"language":false})", "{\"hello\":\"你好\"}"},
      {R"({"language":"true"})", "{\"hello\":\"你好\"}"},
      {R"({"language":true})", R"({"hello":"hi"})"},
      {"not json", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer("GetLanguageJson", c.body), c.answer) << c.body;
  EXPECT_EQ(Answer("GetLangFlag"), "en");
  // Once language_flag.txt is removed, GetLangFlag answers false instead of a flag.
  for (const char* file : {"i18n_cn.json", "i18n_en.json", "language_flag.txt"}) std::filesystem::remove(folder / file);
  EXPECT_EQ(Answer("GetLangFlag"), "false");
}

TEST_F(DataServiceTest, PersonMapKeepsTheLatestGroupAndMirrorsItInTheDatabase) {
  SignIn();
  // A single object instead of an array of pairs is refused.
  EXPECT_EQ(Answer("WritePersonGrpId", R"({"toUserId":"p"})"), "false");
  EXPECT_EQ(Answer("WritePersonGrpId", R"([{"toUserId":"p","groupId":"g1"},{"toUserId":"q","groupId":"h"}])"), "true");
  // A second write for p replaces g1 with g2; q keeps h from the first write.
  EXPECT_EQ(Answer("WritePersonGrpId", R"([{"toUserId":"p","groupId":"g2"}])"), "true");
  EXPECT_EQ(Answer("ReadPersonGrpId", R"({"toUserId":"p"})"), Styled(R"([{"groupId":"g2"}])"));
  EXPECT_EQ(Answer("DeletePersonGrpId", R"({"toUserId":"p"})"), "true");
  EXPECT_EQ(Answer("ReadPersonGrpId", R"({"toUserId":"p"})"), Styled(R"([{"groupId":"g2"}])"));
  EXPECT_EQ(Answer("ReadPersonGrpId", R"({"toUserId":"nobody"})"), "false");
  EXPECT_EQ(Answer("ReadPersonGrpId", "not json"), "false");

  // The database holds the same pairs.
  sqlite3* db = nullptr;
  // The account's database is opened straight from its path, so the check does not depend on the
  // service's own reads.
  ASSERT_EQ(sqlite3_open(UserFolders::DatabasePath(CPlatformMgr::Instance().AccountId()).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  // ORDER BY fixes the row order, so the vector comparison does not depend on the order of
  // insertion.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT toUserId, groupId FROM tb_PersonId ORDER BY toUserId", -1, &rows, nullptr),
            SQLITE_OK);
  std::vector<std::string> pairs;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    pairs.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))) + "=" +
                    reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)));
  }
  // The statement is finalized before close; sqlite3_close answers SQLITE_BUSY while a prepared
  // statement is still open.
  sqlite3_finalize(rows);
  sqlite3_close(db);
  EXPECT_EQ(pairs, (std::vector<std::string>{"p=g2", "q=h"}));
}

TEST_F(DataServiceTest, InitDbOpensTheNamedUsersDatabase) {
  const struct {
    const char* body;
    const char* answer;
  } cases[] = {{"not json", "false"},
               {"{}", "false"},
               {R"({"userid":5})", "false"},
               {R"({"userid":""})", "false"},
               {R"({"userid":"other"})", "true"}};
  for (const auto& c : cases) EXPECT_EQ(Answer("InitDB", c.body), c.answer) << c.body;
  // A successful InitDB leaves the named user's database file in the users folder.
  EXPECT_TRUE(std::filesystem::exists(UserFolders::DatabasePath("other")));
  // A name that leads out of the users folder opens nothing, but answers as
  // an opening that failed.
  EXPECT_EQ(Answer("InitDB", R"({"userid":"../escape"})"), "true");
  EXPECT_FALSE(std::filesystem::exists(UserFolders::UsersFolder().parent_path() / "escape"));
}

TEST_F(DataServiceTest, ReadFileDataReadsOrdinaryFilesOnly) {
  const std::filesystem::path folder = platform::ProgramFolder() / "files";
  // The 0x80 byte is not a text character on its own; the first case shows the bytes it is
  // answered as.
  writeFile(folder / "data.bin", std::string("A\x80\x7fZ", 4));
  writeFile(folder / "empty.bin", "");
  writeFile(folder / "secret.txt", "not offered");
  const std::string fifo = (folder / "pipe").string();
  // The named pipe is among the picked paths and is still refused, because only ordinary files are
  // read.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Offered by the person (the file dialog), the secret aside: a link reads
  // what it points to only when that was offered.
  std::filesystem::create_symlink(folder / "secret.txt", folder / "link-to-secret");
  std::filesystem::create_symlink(folder / "data.bin", folder / "link-to-data");
  // Being picked is not enough: the pipe, /proc/self/environ and /dev/zero are all picked and
  // still answer open_failed, and so does the picked empty.bin.
  PendingUploadFiles::Instance().SetPicked(
      {(folder / "data.bin").string(), (folder / "empty.bin").string(), fifo, "/proc/self/environ", "/dev/zero"});
  SignIn();
  const std::filesystem::path account_file =
      UserFolders::AccountFolder(CPlatformMgr::Instance().AccountId()) / "notes.txt";
  // A file inside the signed-in account's folder is read without being picked, as the notes.txt
  // case shows.
  writeFile(account_file, "mine");
  auto body = [&](const std::string& name, long long start, long long size) {
    return R"({"fileName":")" + name + R"(","start":)" + std::to_string(start) + R"(,"size":)" + std::to_string(size) +
           "}";
  };
  const std::string data = (folder / "data.bin").string();
  const std::string empty_path = Styled(R"({"success":false,"errorMsg":"文件路径为空"})");
  const std::string open_failed = Styled(R"({"success":false,"errorMsg":"文件打开失败"})");
  const struct {
    std::string body;
    std::string answer;
  } cases[] = {
      {body(data, 0, 100), "A\xef\xbe\x80\x7fZ"},
      {body(data, 3, 1), "Z"},
      {body(data, 0, 0), empty_path},
      {R"({"size":5})", empty_path},
      {body(data, 10, 5), open_failed},
      {body(data, -1, 5), open_failed},
      {body(data, 0, -5), open_failed},
      {body(data, 0, 1LL << 40), open_failed},
      {body((folder / "missing").string(), 0, 5), open_failed},
      {body((folder / "empty.bin").string(), 0, 5), open_failed},
      {body(fifo, 0, 5), open_failed},
      {body("/proc/self/environ", 0, 5), open_failed},
      {body("/dev/zero", 0, 5), open_failed},
      {body("files/data.bin", 0, 5), open_failed},
      {body((folder / "secret.txt").string(), 0, 5), open_failed},
      {body((folder / "link-to-secret").string(), 0, 5), open_failed},
      {body((folder / "link-to-data").string(), 0, 1), "A"},
      {body(account_file.string(), 0, 4), "mine"},
      {"not json", Styled(R"({"success":false})")},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer("ReadFileData", c.body), c.answer) << c.body;
}

// Answers of ReadFileData in flight share one memory budget: while two of
// the largest are held, a third read is refused at once, and reads work
// again as soon as an answer is gone.
TEST_F(DataServiceTest, ReadFileDataAnswersInFlightStayWithinTheBudget) {
  // The big file is grown to exactly the largest size one read may answer. resize_file leaves it
  // sparse, so it takes no real space on disk.
  const std::filesystem::path big = platform::ProgramFolder() / "files" / "big.bin";
  writeFile(big, "");
  std::filesystem::resize_file(big, bridge::DataService::kReadFileDataMaxBytes);  // sparse: zeros
  writeFile(platform::ProgramFolder() / "files" / "small.txt", "small");
  PendingUploadFiles::Instance().SetPicked(
      {big.string(), (platform::ProgramFolder() / "files" / "small.txt").string()});
  // Handle is called directly instead of through the page, so each answer stays held by the test
  // and keeps its share of the budget until it is reset.
  auto read = [&](const std::filesystem::path& path, std::int64_t size) {
    const std::string body = R"({"fileName":")" + path.string() + R"(","start":0,"size":)" + std::to_string(size) + "}";
    return bridge::DataService::Instance().Handle("ReadFileData", {body, nullptr});
  };
  auto first = read(big, bridge::DataService::kReadFileDataMaxBytes);
  auto second = read(big, bridge::DataService::kReadFileDataMaxBytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body.size(), static_cast<std::size_t>(bridge::DataService::kReadFileDataMaxBytes));
  EXPECT_EQ(second->body.size(), first->body.size());
  // With two full-size answers held, even a 5-byte read is refused with the open_failed answer.
  const auto refused = read(platform::ProgramFolder() / "files" / "small.txt", 5);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, Styled(R"({"success":false,"errorMsg":"文件打开失败"})"));
  // Releasing one answer frees its share, and the next read is served at once.
  first.reset();
  // A size beyond the file reserves only what the file holds.
  const auto small =
      read(platform::ProgramFolder() / "files" / "small.txt", bridge::DataService::kReadFileDataMaxBytes);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "small");
  // The second big answer and the 5 bytes reserved by small are still held, and another 5-byte
  // read still fits.
  EXPECT_EQ(read(platform::ProgramFolder() / "files" / "small.txt", 5)->body, "small");
}

TEST_F(DataServiceTest, WindowMethodsAnswerFromTheRegistryOnTheUserInterfaceThread) {
  HWND main = registry().FindHandle("main");
  ASSERT_NE(main, nullptr);
  // Settle lets the move be handled before the page asks, so the rectangle below reflects 10, 20,
  // 400 and 300.
  platform::MoveWindow(main, 10, 20, 400, 300, TRUE);
  Settle();
  EXPECT_EQ(Answer("IsWindowExist", "main"), "true");
  EXPECT_EQ(Answer("IsWindowExist", "nope"), "false");
  EXPECT_EQ(Answer("IsWindowExist", ""), "false");
  // An empty id means the asking window, here main. The rectangle answer is not JSON: its keys
  // have no quotes.
  EXPECT_EQ(Answer("GetWindowRect", ""), "{left:10,top:20,width:400,height:300}");
  EXPECT_EQ(Answer("GetWindowRect", "main"), "{left:10,top:20,width:400,height:300}");
  // An unknown id answers a zero rectangle instead of false.
  EXPECT_EQ(Answer("GetWindowRect", "nope"), "{left:0,top:0,width:0,height:0}");
  EXPECT_EQ(Answer("IsVisible", "nope"), "false");
  // No id: the asking window, shown and then hidden.
  platform::ShowWindow(main, SW_SHOW);
  EXPECT_EQ(Answer("IsVisible", ""), "true");
  platform::ShowWindow(main, SW_HIDE);
  EXPECT_EQ(Answer("IsVisible", ""), "false");
  EXPECT_EQ(Answer("IsVisible", "main"), "false");
  platform::ShowWindow(main, SW_SHOW);
  // The sim desktop's screen is 1920 x 1080 with a 40-pixel panel at the
  // bottom.
  EXPECT_EQ(Answer("GetTrayPos"), "{left:1920,top:1040,right:1920,bottom:1040,taskbaredge:3}");
  EXPECT_EQ(Answer("SetAutoRun", "true"), "true");
  EXPECT_EQ(Answer("GetAutoRun"), "true");
  // "no" is accepted with true and reads back as false.
  EXPECT_EQ(Answer("SetAutoRun", "no"), "true");
  EXPECT_EQ(Answer("GetAutoRun"), "false");
}

TEST_F(DataServiceTest, BoxesOpenOverTheMainWindowAndTheUploadsAndClipboardAnswer) {
  // A body that is not JSON opens no box and answers false.
  EXPECT_EQ(Answer("SyncMessageBox", "not json"), "false");
  EXPECT_EQ(Answer("SyncMessageBox",
                   R"({"caption":"C","message":"M","okText":"Yes","cancelText":"No","id":"b1","button":1})"),
            "true");
  ASSERT_EQ(box_host.boxes.size(), 1u);
  // With no chat window open, the box is owned by the main window.
  EXPECT_EQ(box_host.owners[0], registry().FindHandle("main"));
  EXPECT_EQ(box_host.boxes[0].caption, "C");
  EXPECT_EQ(box_host.boxes[0].message, "M");
  EXPECT_EQ(box_host.boxes[0].ok_text, "Yes");
  EXPECT_EQ(box_host.boxes[0].id, "b1");
  EXPECT_EQ(box_host.boxes[0].type, 1);
  // The user's choice reaches the pages through the start window.
  OpenWindow(bridge::kStartWindowId, "start.html");
  auto start = BrowserOf(bridge::kStartWindowId);
  Eval(start,
       "var answers = []; appMsg.setMessageCallback('msg_message_box_return', function (a) {"
       " answers.push(JSON.parse(a[0]).id + ':' + JSON.parse(a[0]).clickType); })");
  // Buttons 1 and 6 reach the pages as ok, and 2 and 7 as cancel, as the joined answers below
  // show.
  for (std::int32_t button : {1, 6, 2, 7}) box_host.boxes[0].on_done(ASYNC_BOX_RETURN{"b1", button});
  // Settle lets the choices travel to the start window's page before they are read there.
  Settle();
  EXPECT_EQ(Eval(start, "answers.join(' ')"), "b1:ok b1:ok b1:cancel b1:cancel");
  // Nothing picked or dropped, nothing on the clipboard: empty lists.
  // File lists are JSON answers: the styled layout.
  for (const char* method : {"GetPendingUploadFilePath", "GetClipboardFilePath"}) {
    EXPECT_EQ(Answer(method), Styled(R"({"data":[],"success":true})")) << method;
  }
  // The clipboard service answers over the platform's clipboard.
  platform::sim::SimClipboard clipboard;  // uninstalls itself at the end
  platform::Clipboard::Install(&clipboard);
  // Empty text is refused and leaves the clipboard unchanged.
  EXPECT_EQ(Answer("SetClipBoardData", ""), "false");
  EXPECT_EQ(Answer("SetClipBoardData", "text"), "true");
  const std::string described = Answer("GetClipBoardData");
  // The description is styled JSON, so the test searches for its spaced fields instead of
  // comparing the whole text.
  EXPECT_NE(described.find("\"type\" : 4"), std::string::npos) << described;
  EXPECT_NE(described.find("\"value\" : \"text\""), std::string::npos) << described;
  // Plain text is answered on one line.
  ASSERT_TRUE(clipboard.Replace({{platform::clipboard_format::kText, "plain \"text\""}}));
  EXPECT_EQ(Answer("GetClipBoardData"), R"({"type":1,"value":"plain \"text\""})");
  // A page's own upload makes closing its conversation a question over the
  // main window; the answer reaches the pages.
  EXPECT_EQ(Answer("RecordUploadFile", R"({"fileId":"f","groupId":"g","isUploading":true})"), "true");
  EXPECT_EQ(Answer("AbortUploadAndCloseChat", "not json"), "false");
  Eval(start,
       "var closes = []; appMsg.setMessageCallback('msg_abort_upload_return', function (a) {"
       " closes.push(JSON.parse(a[0]).id + ':' + JSON.parse(a[0]).clickType); })");
  // The question is a box of type 4 over the main window, and the page's request is answered true
  // before anyone chooses.
  EXPECT_EQ(Answer("AbortUploadAndCloseChat", R"({"groupId":"g","id":"q1"})"), "true");
  ASSERT_EQ(box_host.boxes.size(), 2u);
  EXPECT_EQ(box_host.owners[1], registry().FindHandle("main"));
  EXPECT_EQ(box_host.boxes[1].caption, "文件上传提醒");
  EXPECT_EQ(box_host.boxes[1].type, 4);
  box_host.boxes[1].on_done(ASYNC_BOX_RETURN{"q1", 6});
  Settle();
  EXPECT_EQ(Eval(start, "closes.join(' ')"), "q1:ok");
  // Choosing 6 answers q1 with ok and stops the recorded upload.
  EXPECT_FALSE(CUploadManager::Instance().AnyUploadActive());
}

TEST_F(DataServiceTest, PromptsOpenOverTheMainWindowWhenThereIsNoChat) {
  // The truncated array is not JSON, so no prompt opens.
  EXPECT_EQ(Answer("SyncPromptMessageBox", "[1"), "false");
  EXPECT_EQ(Answer("SyncPromptMessageBox", R"({"caption":"C","message":"M","switchDisableButton":"ok","id":"p1"})"),
            "true");
  ASSERT_EQ(box_host.prompts.size(), 1u);
  EXPECT_EQ(box_host.owners[0], registry().FindHandle("main"));
  EXPECT_EQ(box_host.prompts[0].switch_disable_button, "ok");
  OpenWindow(bridge::kStartWindowId, "start.html");
  auto start = BrowserOf(bridge::kStartWindowId);
  Eval(start,
       "var answers = []; appMsg.setMessageCallback('msg_prompt_box_return', function (a) {"
       " var o = JSON.parse(a[0]); answers.push(o.id + ':' + o.clickType + ':' + o.isSwitchSelected); })");
  // Button 2 with the switch selected reaches the pages as close with isSwitchSelected true.
  box_host.prompts[0].on_done(PROMPT_RETURN{2, true, "p1"});
  Settle();
  EXPECT_EQ(Eval(start, "answers.join(' ')"), "p1:close:true");
}

// The native toolkit hears each sign-in with the account's settings text.
TEST_F(DataServiceTest, SignInHandsTheAccountsSettingsToTheToolkit) {
  // The toolkit records each settings text it is handed, in order.
  struct SettingsToolkit : NativeToolkit {
    std::vector<std::string> settings;
    void OnSignedIn(const std::string& text) override { settings.push_back(text); }
  };
  auto toolkit = std::make_shared<SettingsToolkit>();
  bridge::DataServiceHost::Install(std::make_shared<PlatformDataServiceHost>(
      [](const std::string& text) -> std::optional<std::string> { return "sig/" + text + ":x"; }, toolkit));
  // The first sign-in comes before any settings are written, so its text lacks the skin value; the
  // second sign-in reads the file stored in between.
  SignIn("skin-user");
  ASSERT_EQ(Answer("SetUserSettingFile", R"({"skinUrl":"skin-qinghua"})"), "true");
  SignIn("skin-user");
  ASSERT_EQ(toolkit->settings.size(), 2u);
  EXPECT_EQ(toolkit->settings[0].find("skin-qinghua"), std::string::npos) << toolkit->settings[0];
  EXPECT_NE(toolkit->settings[1].find("skin-qinghua"), std::string::npos) << toolkit->settings[1];
}

// Hostile texts a page can send or store: none may end the client. The
// settings text a page stores is read again at every sign-in by the skin
// manager and the bridge services, so it is sent first and a sign-in
// follows every case.
TEST_F(DataServiceTest, HostileTextsFromPagesLeaveTheClientRunning) {
  // The skin manager reads each text a sign-in hands over, so every stored hostile text reaches it
  // as well.
  struct SkinToolkit : NativeToolkit {
    native::CSkinManager skins;
    int sign_ins = 0;
    void OnSignedIn(const std::string& text) override {
      ++sign_ins;
      skins.selectFromSettingsText(text);
    }
  };
  auto toolkit = std::make_shared<SkinToolkit>();
  bridge::DataServiceHost::Install(std::make_shared<PlatformDataServiceHost>(
      [](const std::string& text) -> std::optional<std::string> { return "sig/" + text + ":x"; }, toolkit));
  SignIn();
  // Each body is a script expression built in the page: arrays and objects nested 100000 deep, and
  // a string of 100 MiB inside a settings object.
  const char* const bodies[] = {
      "'['.repeat(100000) + ']'.repeat(100000)",
      "'{\"skinUrl\":' + '{\"a\":'.repeat(100000) + '1' + '}'.repeat(100000) + '}'",
      "'[{\"toUserId\":\"p\",\"groupId\":' + '['.repeat(100000) + ']'.repeat(100000) + '}]'",
      "'{\"skinUrl\":\"' + 'x'.repeat(100 * 1024 * 1024) + '\"}'",
  };
  const char* const methods[] = {"SetUserSettingFile",
                                 "SetTokenInfo",
                                 "WritePersonGrpId",
                                 "ReadPersonGrpId",
                                 "InitDB",
                                 "GetLanguageJson",
                                 "ReadFileData",
                                 "RecordUploadFile",
                                 "SyncMessageBox",
                                 "SyncPromptMessageBox",
                                 "SetUserGuideSetting",
                                 "AbortUploadAndCloseChat",
                                 "SetClipBoardData"};
  for (const char* body : bodies) {
    for (const char* method : methods) {
      // Only the answer's length comes back, so the 100 MiB text is never copied into the test.
      const std::string reply = AskMade(method, body);
      // Refused or answered; either way the page gets a reply.
      EXPECT_FALSE(reply.empty()) << method << " " << body;
    }
    // The guide setting and the settings text are read back as JSON too.
    AskMade("SetUserSettingFile", body);
    AskMade("SetUserGuideSetting", body);
    // Each stored text is read again at this sign-in, and the guide request must still answer with
    // status 200.
    SignIn();
    EXPECT_EQ(Ask("GetUserGuideSetting").rfind("200 ", 0), 0u) << body;
  }
  // There is one sign-in before the loop and one for each of the four bodies, so at least five.
  EXPECT_GE(toolkit->sign_ins, 5);
  // Still serving, with the skin of an ordinary settings text.
  ASSERT_EQ(Answer("SetUserSettingFile", R"({"skinUrl":"skin-qinghua"})"), "true");
  SignIn();
  EXPECT_EQ(Answer("DeletePersonGrpId", "x"), "true");
}

}  // namespace
}  // namespace vt::test
