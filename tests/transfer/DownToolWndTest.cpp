// The download tool window on the sim desktop, with the real libnetfetch.so
// (loaded by full path from the program folder of the build) against a
// loopback HTTP server, and a real SQLite account database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/CUserDatabase.h"
#include "native/ToolkitFixture.h"
#include "platform/toolkit/FileIconSkin.h"
#include "siblings/netfetch/RangeFileServer.h"
#include "transfer/CDownToolWnd.h"
#include "transfer/CDownloadManager.h"
#include "support/TestEnvironment.h"

namespace {

using transfer::CDownToolWnd;
using transfer::DownloadRow;

// Reads the file as raw bytes. A file that is missing or unreadable leaves the stream failed, so
// the result is an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own folder named after the test. The services handed to the window record
// what the window asks for in the fields below, instead of reaching the real desktop.
struct DownToolWndTest : vt::test::ToolkitFixture {
  std::filesystem::path root;
  std::filesystem::path downloads;
  std::vector<std::string> opened_files;
  // Each opened folder is stored with the file name the window asked to select in it, or no name.
  std::vector<std::pair<std::string, std::optional<std::string>>> opened_folders;
  // Every box the window asked for, kept in order. A box is answered only when the test calls its
  // on_done itself, so it stays pending otherwise.
  std::vector<MessageBoxRequest> boxes;
  // Answers to the folder dialog, taken front first. Once the queue is empty the dialog answers
  // with an empty string, which the window treats as a cancel.
  std::vector<std::string> browse_answers;
  // The english service reads this field on each call, so setting it before MakeWindow switches
  // the window's language.
  bool english = false;
  std::unique_ptr<CDownToolWnd> wnd;
  std::shared_ptr<CUserDatabase> database;

  DownToolWndTest() {
    root = std::filesystem::path(::testing::TempDir()) /
           ("downtool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run of the same test left behind, so file checks start from an empty
    // folder.
    std::filesystem::remove_all(root);
    downloads = root / "downloads";
    std::filesystem::create_directories(downloads);
  }
  ~DownToolWndTest() override {
    // Destroying the window first makes it stop its transfers before the wait below. The database
    // member is still alive while the window lets go of it.
    wnd.reset();
    // Transfers stopped by the window end on the library's threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  transfer::DownToolServices Services() {
    transfer::DownToolServices services;
    // The library is loaded from the full path the build passes in VT_NETFETCH_LIBRARY.
    services.library = transfer::NetfetchLibrary::LoadFrom(VT_NETFETCH_LIBRARY);
    services.english = [this] { return english; };
    services.desktop_folder = [this] { return root / "Desktop"; };
    services.open_folder = [this](const std::filesystem::path& folder, const std::optional<std::string>& select) {
      opened_folders.emplace_back(folder.string(), select);
    };
    services.open_file = [this](const std::filesystem::path& path) { opened_files.push_back(path.string()); };
    // Returns true without any answer; the test answers later through the stored request.
    services.show_box = [this](HWND, MessageBoxRequest request) {
      boxes.push_back(std::move(request));
      return true;
    };
    services.browse_folder = [this](HWND, const FolderDialogOptions&) {
      // Pops one queued answer per dialog, so a test can script several dialogs in a row.
      std::string answer = browse_answers.empty() ? std::string() : browse_answers.front();
      if (!browse_answers.empty()) browse_answers.erase(browse_answers.begin());
      return answer;
    };
    // A fixed clock text lets the time column be compared exactly.
    services.now_text = [] { return std::string("2026-12-14 08:00:00"); };
    return services;
  }

  void MakeWindow() {
    wnd = std::make_unique<CDownToolWnd>(Services());
    // lastError is streamed into the failure message, so a failed create says why.
    ASSERT_NE(wnd->create(nullptr), nullptr) << wnd->lastError();
  }

  void OpenDatabase() {
    database = std::make_shared<CUserDatabase>();
    database->SetPath((root / "account.db").string());
    // Each database call returns 0 on success.
    ASSERT_EQ(database->Open(), 0);
    ASSERT_EQ(database->InitPersonTable(), 0);
    ASSERT_EQ(database->InitFileTable(), 0);
  }

  std::vector<FileRecord> History() {
    std::vector<FileRecord> records;
    database->QueryFiles(records);
    return records;
  }

  // Real transfers finish in real time; the window applies their reports
  // through its message queue.
  bool PumpUntil(const std::function<bool()>& done) {
    // Twenty seconds caps the wait. A timeout returns false, so the caller's ASSERT fails instead
    // of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Queued reports are delivered before the check. The 5 ms sleep then gives the library's
      // threads time to move on.
      sim.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Offer(const std::string& url, const std::string& name, const std::string& size = "0") {
    // The size goes in as text. "0" is passed when the caller gives none.
    ASSERT_TRUE(wnd->OfferDownload(url, name, downloads.string(), size));
  }
  void PressDownload() {
    ASSERT_TRUE(port.click(wnd->hwnd(), "btn_download"));
    sim.runUntilIdle();
  }

  // Looks a child up by numeric id under the row's list item. ItemText and Visible dereference it
  // unchecked, so every id used must exist in the row.
  static native::Control* Item(const DownloadRow& row, int id) { return row.item->findChildById(id); }
  static std::string ItemText(const DownloadRow& row, int id) { return Item(row, id)->text(); }
  static bool Visible(const DownloadRow& row, int id) { return Item(row, id)->isVisible(); }
  std::string StatusBar() { return wnd->findChildByName("txt_down_info")->text(); }
};

TEST_F(DownToolWndTest, OfferedFileIsFetchedIntoItsRowAndHistory) {
  const std::string body(300000, 'q');
  vt::test::RangeFileServer server(body, "\"v1\"");
  OpenDatabase();
  MakeWindow();
  // The database is set before any offer, so the finished transfer is written to the history. The
  // idle run lets the window load that (still empty) history.
  wnd->SetDatabase(database);
  sim.runUntilIdle();

  Offer(server.url("/f.bin"), "report.bin", "300000");
  EXPECT_TRUE(platform::IsWindowVisible(wnd->hwnd()));
  EXPECT_EQ(wnd->findChildByName("text_file_name")->text(), "report.bin");
  // 300000 / 1024 = 292.96875, shown rounded to two places in KB.
  EXPECT_EQ(wnd->findChildByName("text_file_size")->text(), "292.97KB");
  EXPECT_EQ(wnd->findChildByName("edit_save_path")->text(), downloads.string());
  EXPECT_TRUE(wnd->rows().empty()) << "nothing is fetched before the user presses download";

  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 1u);
  const DownloadRow& row = *wnd->rows().front();
  // Waits on the row's own state, which changes only when the window applies a report from its
  // queue.
  ASSERT_TRUE(PumpUntil([&] { return row.state == transfer::kTaskFinished; })) << row.state;
  EXPECT_EQ(ReadAll(downloads / "report.bin"), body);
  EXPECT_EQ(ItemText(row, 202), "下载完成");
  EXPECT_EQ(ItemText(row, 203), "2026-12-14 08:00:00");
  EXPECT_EQ(ItemText(row, 302), "删除");
  EXPECT_EQ(Item(row, 302)->tip(), "删除下载记录");
  // A finished row shows a different set of child items than a failed one. Its state image index
  // is 1, against 2 for the terminated and not-found rows below.
  EXPECT_TRUE(Visible(row, 300));
  EXPECT_FALSE(Visible(row, 100));
  EXPECT_FALSE(Visible(row, 303));
  EXPECT_EQ(Item(row, 206)->stateIndex(), 1);
  EXPECT_EQ(Item(row, 205)->skin(), platform::toolkit::kFileIconSkin);
  // The letters come from the name's extension, upper-cased.
  EXPECT_EQ(ItemText(row, 205), "BIN");

  const std::vector<FileRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  // The history is keyed by the URL. The size is stored as the offered text, and the record type
  // is 1.
  EXPECT_EQ(history[0].fileId, server.url("/f.bin"));
  EXPECT_EQ(history[0].fileName, "report.bin");
  EXPECT_EQ(history[0].saveDir, downloads.string());
  EXPECT_EQ(history[0].fileSize, "300000");
  EXPECT_EQ(history[0].type, 1);

  // The status bar is refreshed only on its timer, so one timer period is advanced before reading
  // it.
  sim.advance(CDownToolWnd::kStatusTimerPeriodMs);
  EXPECT_EQ(StatusBar(), "共有1个下载项目");
  port.selectRow(wnd->hwnd(), "DownloadList", 0);
  // Selecting a row appends that row's full path after two spaces.
  EXPECT_EQ(StatusBar(), "共有1个下载项目  " + (downloads / "report.bin").string());
}

TEST_F(DownToolWndTest, RunningDuplicateWarnsAndStopLeavesATerminatedRowInTheHistory) {
  vt::test::RangeFileServer server(std::string(100000, 'z'), "\"v1\"");
  // The next response is held after its first 1000 bytes, so the transfer stays running until it
  // is stopped.
  server.FailNextBody(vt::test::RangeFileServer::Fault::kHoldAfter, 1000);
  OpenDatabase();
  MakeWindow();
  wnd->SetDatabase(database);
  Offer(server.url("/slow"), "slow.bin", "100000");
  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 1u);
  DownloadRow& row = *wnd->rows().front();
  // Waiting for progress above zero ensures the row has reached its running look, with the stop
  // button.
  ASSERT_TRUE(PumpUntil([&] { return row.running && row.percent > 0; }));
  EXPECT_EQ(ItemText(row, 302), "停止");
  EXPECT_EQ(Item(row, 302)->tip(), "停止下载");

  // A second press for a URL that is still running only warns. No second row is made.
  PressDownload();
  EXPECT_EQ(wnd->rows().size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "重复下载警告");
  EXPECT_EQ(boxes[0].message, "slow.bin 已在下载中。");

  ASSERT_TRUE(port.click(Item(row, 302)->nodeId()));
  // The button is disabled at the click, before the library reports that the run has ended.
  EXPECT_FALSE(Item(row, 302)->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return row.state == transfer::kTaskTerminated; }));
  EXPECT_EQ(wnd->rows().size(), 1u);
  // The state's own text: a stop is no error with a number.
  EXPECT_EQ(ItemText(row, 204), "下载被终止。");
  EXPECT_TRUE(Visible(row, 204));
  EXPECT_TRUE(Visible(row, 303));
  EXPECT_FALSE(Visible(row, 300));
  EXPECT_EQ(Item(row, 206)->stateIndex(), 2);
  // History queries the database again on each call.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].fileName, "slow.bin");
}

// Retry pressed at once after stop: the stopped run still holds the
// ".part" file, so the new one starts only when it has ended, and the row
// ends with the whole file of one run.
TEST_F(DownToolWndTest, RetryRightAfterStopRunsOneTransferAtATime) {
  const std::string body(200000, 'r');
  vt::test::RangeFileServer server(body, "\"v1\"");
  server.FailNextBody(vt::test::RangeFileServer::Fault::kHoldAfter, 1000);
  MakeWindow();
  Offer(server.url("/held"), "held.bin", "200000");
  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 1u);
  DownloadRow& row = *wnd->rows().front();
  // Waiting for received bytes means the first run has started writing its part file.
  ASSERT_TRUE(PumpUntil([&] { return row.running && row.received_bytes > 0; }));
  // The transfer id tells one run of the row from the next.
  const std::uint64_t first_run = row.transfer_id;
  ASSERT_TRUE(port.click(Item(row, 302)->nodeId()));
  PressDownload();  // the same offer again, before the stopped run has reported its end
  // The press right after the stop is held back while the stopped run is still live, so the id is
  // unchanged.
  EXPECT_EQ(row.transfer_id, first_run) << "no second run while the first is live";
  ASSERT_TRUE(PumpUntil([&] { return row.state == transfer::kTaskFinished; })) << row.state;
  // A new id appears only after the first run has ended and the retry has finished.
  EXPECT_NE(row.transfer_id, first_run);
  EXPECT_EQ(ReadAll(downloads / "held.bin"), body);
  EXPECT_FALSE(std::filesystem::exists(downloads / "held.bin.part"));
  // The retry wrote under the same name and left no part file, so no numbered copy was made.
  EXPECT_FALSE(std::filesystem::exists(downloads / "held (1).bin"));
}

// A page names the file and proposes the folder: hidden names and hidden
// folders of the home are refused unless the person chose the folder, and
// a file already there is never replaced.
TEST_F(DownToolWndTest, OfferedDownloadsKeepToVisiblePlacesAndReplaceNothing) {
  vt::test::RangeFileServer server("fresh", "\"v1\"");
  const std::filesystem::path home = root / "home";
  // HOME is saved and then pointed at the test folder, so "hidden folders of the home" refers to
  // folders under root.
  const std::filesystem::path previous_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  MakeWindow();
  // Names starting with a dot are refused at offer time, so no row is made.
  EXPECT_FALSE(wnd->OfferDownload(server.url("/a"), ".bashrc", downloads.string(), "5"));
  EXPECT_FALSE(wnd->OfferDownload(server.url("/a"), ".hidden.txt", downloads.string(), "5"));

  // A hidden folder of the home the page proposed: refused.
  const std::filesystem::path autostart = home / ".config" / "autostart";
  // The offer itself is accepted. The refusal comes when download is pressed, as a row in the
  // folder-failure state, and no file is written.
  ASSERT_TRUE(wnd->OfferDownload(server.url("/a"), "evil.desktop", autostart.string(), "5"));
  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 1u);
  EXPECT_EQ(wnd->rows().front()->state, transfer::kTaskFolderFailure);
  EXPECT_FALSE(std::filesystem::exists(autostart / "evil.desktop"));

  // The same kind of folder chosen by the person in the dialog: allowed.
  const std::filesystem::path chosen = home / ".local" / "chosen";
  // The folder is created so the dialog's answer names a real folder.
  std::filesystem::create_directories(chosen);
  browse_answers = {chosen.string()};
  // The dialog answer marks this folder as chosen by the person. The next offer proposing it is
  // then let through at download time.
  ASSERT_TRUE(port.click(wnd->hwnd(), "btn_other_dir"));
  ASSERT_TRUE(wnd->OfferDownload(server.url("/b"), "notes.txt", chosen.string(), "5"));
  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return wnd->rows().back()->state == transfer::kTaskFinished; }));
  EXPECT_EQ(ReadAll(chosen / "notes.txt"), "fresh");

  // A file of the person's own with the offered name stays as it was.
  vt::test::writeFile(downloads / "report.txt", "mine");
  browse_answers = {downloads.string()};
  ASSERT_TRUE(port.click(wnd->hwnd(), "btn_other_dir"));
  ASSERT_TRUE(wnd->OfferDownload(server.url("/c"), "report.txt", downloads.string(), "5"));
  PressDownload();
  ASSERT_EQ(wnd->rows().size(), 3u);
  const DownloadRow& row = *wnd->rows().back();
  ASSERT_TRUE(PumpUntil([&] { return row.state == transfer::kTaskFinished; }));
  EXPECT_EQ(ReadAll(downloads / "report.txt"), "mine");
  // The existing file is kept. The new one gets " (1)" inserted before its extension.
  EXPECT_EQ(ReadAll(downloads / "report (1).txt"), "fresh");
  // full_path reports the name actually written, not the offered one.
  EXPECT_EQ(row.full_path, (downloads / "report (1).txt").string());
  ::setenv("HOME", previous_home.c_str(), 1);
}

TEST_F(DownToolWndTest, CompleteFileAsksBeforeFetchingAgainAndAMissingOneGetsANewRow) {
  const std::string body = "complete file";
  vt::test::RangeFileServer server(body, "\"v1\"");
  MakeWindow();
  Offer(server.url("/c"), "c.txt", "13");
  PressDownload();
  ASSERT_TRUE(PumpUntil([&] { return wnd->rows().front()->state == transfer::kTaskFinished; }));
  // Baseline count, so the checks below can tell whether the file was fetched again.
  const std::size_t requests = server.requests().size();

  PressDownload();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].id, CDownToolWnd::kRetryBoxId);
  EXPECT_EQ(boxes[0].caption, "重复下载警告");
  EXPECT_EQ(boxes[0].message, "该文件已保存在：" + (downloads / "c.txt").string() + "\n是否需要删除并重新下载？");
  // Answer 7 leaves both the file and the row as they were, and sends no request.
  boxes[0].on_done({CDownToolWnd::kRetryBoxId, 7});  // No
  sim.runUntilIdle();
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(wnd->rows().size(), 1u);

  PressDownload();
  ASSERT_EQ(boxes.size(), 2u);
  // The file is overwritten with other content before Yes. If the content later matches the body
  // again, the file was really fetched anew.
  std::ofstream(downloads / "c.txt") << "stale";
  boxes[1].on_done({CDownToolWnd::kRetryBoxId, 6});  // Yes: deleted and fetched again
  ASSERT_TRUE(PumpUntil([&] {
    return ReadAll(downloads / "c.txt") == body && !wnd->rows().front()->running &&
           wnd->rows().front()->state == transfer::kTaskFinished;
  }));
  EXPECT_GT(server.requests().size(), requests);
  // The repeated fetch reuses the existing row instead of adding one.
  EXPECT_EQ(wnd->rows().size(), 1u);

  std::filesystem::remove(downloads / "c.txt");
  // With the file gone the window asks nothing: the box count stays 2 and a second row is added.
  PressDownload();
  EXPECT_EQ(boxes.size(), 2u);
  ASSERT_EQ(wnd->rows().size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return wnd->rows().back()->state == transfer::kTaskFinished; }));
  EXPECT_EQ(ReadAll(downloads / "c.txt"), body);
}

TEST_F(DownToolWndTest, HistoryReloadShowsMovedFilesAsNotFoundWithRetry) {
  OpenDatabase();
  std::ofstream(downloads / "kept.txt") << "12345";
  // Worked case: kept.txt holds 5 bytes and its record says "5", so it shows as present. The
  // resized record names the same file with size "6", so it shows as not found, like moved.txt,
  // which does not exist at all.
  const FileRecord kept{"http://h/kept", "kept.txt", downloads.string(), "", "0", "5", "2026-01-02 03:04:05", 1, 0, 0};
  const FileRecord moved{
      "http://h/moved", "moved.txt", downloads.string(), "", "0", "9", "2026-01-03 03:04:05", 1, 0, 0};
  const FileRecord resized{
      "http://h/big", "kept.txt", downloads.string(), "", "0", "6", "2026-01-04 03:04:05", 1, 0, 0};
  ASSERT_EQ(database->AddOrUpdateFile(kept), 0);
  ASSERT_EQ(database->AddOrUpdateFile(moved), 0);
  ASSERT_EQ(database->AddOrUpdateFile(resized), 0);

  for (bool in_english : {false, true}) {
    english = in_english;
    // Each loop pass replaces wnd. The earlier window is destroyed and a new one loads the history
    // in the other language.
    MakeWindow();
    wnd->SetDatabase(database);
    sim.runUntilIdle();
    ASSERT_EQ(wnd->rows().size(), 3u);
    for (const auto& row : wnd->rows()) {
      SCOPED_TRACE(row->url + (in_english ? " en" : " cn"));
      const bool present = row->url == "http://h/kept";
      // Records whose file is missing or differs in size are shown in the network-failure state.
      EXPECT_EQ(row->state, present ? transfer::kTaskFinished : transfer::kTaskNetworkFailure);
      EXPECT_EQ(ItemText(*row, 202),
                present ? (in_english ? "Downloaded" : "下载完成") : (in_english ? "File not found" : "文件未找到"));
      EXPECT_EQ(ItemText(*row, 203), row->time_text);
      EXPECT_EQ(Visible(*row, 303), !present);
      EXPECT_EQ(Visible(*row, 300), present);
      EXPECT_EQ(Item(*row, 206)->stateIndex(), present ? 1 : 2);
      EXPECT_EQ(ItemText(*row, 302), in_english ? "Delete" : "删除");
      // A file that is gone still shows what kind it was.
      EXPECT_EQ(ItemText(*row, 205), "TXT");
      EXPECT_EQ(Item(*row, 205)->stateIndex(), static_cast<int>(platform::toolkit::FileIconKind::kDocument));
    }
    // The first row is the one from the first record added.
    EXPECT_EQ(wnd->rows()[0]->time_text, "2026-01-02 03:04:05");
  }
  // Setting the same database again leaves three rows; no record is loaded twice.
  wnd->SetDatabase(database);  // signing in again adds no second copy
  sim.runUntilIdle();
  EXPECT_EQ(wnd->rows().size(), 3u);

  // Delete on a history row: gone from the list and from the history.
  DownloadRow& moved_row = *wnd->rowOfUrl("http://h/moved");
  // Delete on a history row removes it from the rows, from the list control and from the database.
  ASSERT_TRUE(port.click(Item(moved_row, 302)->nodeId()));
  EXPECT_EQ(wnd->rows().size(), 2u);
  EXPECT_EQ(wnd->list()->itemCount(), 2);
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(DownToolWndTest, ContextMenuGreysByStateAndActsOnItsRow) {
  struct Case {
    const char* name;
    std::int32_t state;
    bool running;
    std::vector<int> greyed;
  };
  // Ids of the menu items greyed for each state. The list is compared in order, so it must match
  // the order GreyedCommands returns.
  const Case cases[] = {
      {"running", transfer::kTaskRunning, true, {1, 2, 4}},
      {"finished", transfer::kTaskFinished, false, {5}},
      {"failed", transfer::kTaskTerminated, false, {5, 2}},
      {"idle", transfer::kTaskIdle, false, {5, 2}},
  };
  for (const Case& c : cases) {
    DownloadRow row;
    row.state = c.state;
    row.running = c.running;
    EXPECT_EQ(CDownToolWnd::GreyedCommands(row), c.greyed) << c.name;
  }

  OpenDatabase();
  std::ofstream(downloads / "tool.sh") << "#!/bin/sh\necho hi\n";
  std::ofstream(downloads / "doc.txt") << "doc";
  ASSERT_EQ(database->AddOrUpdateFile({"http://h/tool", "tool.sh", downloads.string(), "", "0", "18", "t", 1, 0, 0}),
            0);
  ASSERT_EQ(database->AddOrUpdateFile({"http://h/doc", "doc.txt", downloads.string(), "", "0", "3", "t", 1, 0, 0}), 0);
  MakeWindow();
  wnd->SetDatabase(database);
  sim.runUntilIdle();
  ASSERT_EQ(wnd->rows().size(), 2u);
  // Row positions are read from the list instead of assumed from the order of the records.
  const int doc_index = wnd->list()->rowOf(wnd->rowOfUrl("http://h/doc")->item);
  const int tool_index = wnd->list()->rowOf(wnd->rowOfUrl("http://h/tool")->item);

  ASSERT_TRUE(port.rightClickRow(wnd->hwnd(), "DownloadList", doc_index));
  sim.runUntilIdle();
  ASSERT_TRUE(port.openMenu().has_value());
  EXPECT_EQ(wnd->list()->selectedIndex(), doc_index);
  const auto menu = port.openMenu();
  for (const auto& item : menu->menu.items) {
    // The doc row is finished, so the table above allows only item 5 to be greyed.
    EXPECT_EQ(item.greyed, item.id == 5) << item.id;
  }
  ASSERT_TRUE(port.chooseMenuItem(2));  // open file
  sim.runUntilIdle();
  EXPECT_EQ(opened_files, std::vector<std::string>{(downloads / "doc.txt").string()});

  // A downloaded script is shown in its folder, never run.
  ASSERT_TRUE(port.doubleClickRow(wnd->hwnd(), "DownloadList", tool_index));
  EXPECT_EQ(opened_files.size(), 1u);
  ASSERT_EQ(opened_folders.size(), 1u);
  EXPECT_EQ(opened_folders[0].first, downloads.string());
  EXPECT_EQ(opened_folders[0].second, "tool.sh");

  // The file went away meanwhile: the row says so and offers a retry.
  std::filesystem::remove(downloads / "doc.txt");
  ASSERT_TRUE(port.rightClickRow(wnd->hwnd(), "DownloadList", doc_index));
  sim.runUntilIdle();
  ASSERT_TRUE(port.chooseMenuItem(2));
  sim.runUntilIdle();
  const DownloadRow& doc = *wnd->rowOfUrl("http://h/doc");
  // Opening a file that no longer exists puts the row into failure with this text. The retry item
  // is shown and open_file is not called.
  EXPECT_EQ(ItemText(doc, 204), "文件不存在，打开失败。");
  EXPECT_TRUE(Visible(doc, 204));
  EXPECT_TRUE(Visible(doc, 303));
  EXPECT_FALSE(Visible(doc, 300));
  EXPECT_EQ(opened_files.size(), 1u);

  ASSERT_TRUE(port.rightClickRow(wnd->hwnd(), "DownloadList", doc_index));
  sim.runUntilIdle();
  ASSERT_TRUE(port.chooseMenuItem(1));  // delete the record
  sim.runUntilIdle();
  // rowOfUrl gives nullptr once the row is deleted. One record is left in the history.
  EXPECT_EQ(wnd->rowOfUrl("http://h/doc"), nullptr);
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(DownToolWndTest, FolderChoicesAndRefusedNamesAndFolders) {
  MakeWindow();
  // Nothing is fetched in this test. The URL only fills the form and makes the row below.
  ASSERT_TRUE(wnd->OfferDownload("http://127.0.0.1:9/x", "x.bin", "/srv/offered", "10"));
  auto edit = [&] { return wnd->findChildByName("edit_save_path")->text(); };
  port.click(wnd->hwnd(), "btn_desktop_dir");
  EXPECT_EQ(edit(), (root / "Desktop").string());
  // This button puts back the folder the offer proposed.
  port.click(wnd->hwnd(), "btn_veltrion_dir");
  EXPECT_EQ(edit(), "/srv/offered");
  // The first answer picks a folder. The empty second answer is a cancel, which leaves the edit
  // field as it was.
  browse_answers = {downloads.string(), ""};
  port.click(wnd->hwnd(), "btn_other_dir");
  EXPECT_EQ(edit(), downloads.string());
  port.click(wnd->hwnd(), "edit_dir");  // cancelled: unchanged
  EXPECT_EQ(edit(), downloads.string());
  // ShowTool replaces the folder that the button above puts back.
  wnd->ShowTool("/from/settings");
  port.click(wnd->hwnd(), "btn_veltrion_dir");
  EXPECT_EQ(edit(), "/from/settings");

  // Names from pages must stay one entry of the folder.
  EXPECT_FALSE(wnd->OfferDownload("http://h/y", "", downloads.string(), "1"));
  EXPECT_FALSE(wnd->OfferDownload("http://h/y", "..", downloads.string(), "1"));
  // Refused offers leave the form showing the previous name.
  EXPECT_EQ(wnd->findChildByName("text_file_name")->text(), "x.bin");
  // Separators become "_"; a name that then starts with a dot is hidden.
  EXPECT_FALSE(wnd->OfferDownload("http://h/y", "../../evil.sh", downloads.string(), "1"));
  ASSERT_TRUE(wnd->OfferDownload("http://h/y", "sub/../evil.sh", downloads.string(), "1"));
  EXPECT_EQ(wnd->findChildByName("text_file_name")->text(), "sub_.._evil.sh");

  // A relative save folder is refused as a folder that cannot be made.
  port.editText(wnd->hwnd(), "edit_save_path", "  relative/dir ");
  PressDownload();
  EXPECT_EQ(edit(), "relative/dir");
  ASSERT_EQ(wnd->rows().size(), 1u);
  EXPECT_EQ(wnd->rows()[0]->state, transfer::kTaskFolderFailure);
  EXPECT_EQ(ItemText(*wnd->rows()[0], 204), "创建文件夹失败。");
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(DownToolWndTest, WindowGoingAwayStopsItsTransfersAndHearsNoMore) {
  vt::test::RangeFileServer server(std::string(100000, 'z'), "\"v1\"");
  server.FailNextBody(vt::test::RangeFileServer::Fault::kHoldAfter, 1000);
  MakeWindow();
  Offer(server.url("/held"), "held.bin", "100000");
  PressDownload();
  ASSERT_TRUE(PumpUntil([&] { return wnd->rows().front()->percent > 0; }));
  const HWND hwnd = wnd->hwnd();
  // Resetting wnd destroys the native window while the held transfer is still running.
  wnd.reset();
  EXPECT_FALSE(platform::IsWindow(hwnd));
  // The held transfer ends (stopped) without reaching anything destroyed;
  // its part file is all that stays.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to ten seconds for the stopped run's part file to appear.
  while (std::filesystem::exists(downloads / "held.bin.part") == false && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sim.runUntilIdle();
  // The stopped run never renames its part file to the final name.
  EXPECT_FALSE(std::filesystem::exists(downloads / "held.bin"));
}

TEST_F(DownToolWndTest, ManagerSignsOnlyForTrustedHostsWithTheSignedInUsersToken) {
  vt::test::RangeFileServer server("signed body", "\"v1\"");
  const std::string trusted = "http://127.0.0.1:" + std::to_string(server.port());
  transfer::CDownloadManager manager([this] { return Services(); }, [&] { return std::vector<std::string>{trusted}; });
  manager.SetTransferCredentials("user-token", "user-secret");
  manager.Prepare(nullptr);
  ASSERT_NE(manager.window(), nullptr);
  // Prepare makes the window without showing it.
  EXPECT_FALSE(platform::IsWindowVisible(manager.window()->hwnd()));

  manager.AddDownloadTask(server.url("/trusted"), "a.txt", downloads.string(), "11");
  port.click(manager.window()->hwnd(), "btn_download");
  ASSERT_TRUE(PumpUntil([&] { return manager.window()->rows().front()->state == transfer::kTaskFinished; }));
  // Same server under the name localhost, which is not in the trusted list.
  manager.AddDownloadTask(server.url("/other", "localhost"), "b.txt", downloads.string(), "11");
  port.click(manager.window()->hwnd(), "btn_download");
  ASSERT_TRUE(PumpUntil([&] {
    return manager.window()->rows().size() == 2 && manager.window()->rows().back()->state == transfer::kTaskFinished;
  }));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The trusted request carries the signed-in user's token in its Authorization header.
  EXPECT_NE(requests[0].header("Authorization").find("oauth_token=\"user-token\""), std::string::npos)
      << requests[0].header("Authorization");
  EXPECT_EQ(requests[1].header("Authorization"), "") << "a host that is not trusted gets no token";

  manager.DestroyWindows();
  // The idle run lets the destroyed windows be released before Windows() is checked.
  sim.runUntilIdle();
  EXPECT_TRUE(manager.Windows().empty());
}

}  // namespace
