// Waiting calls between two real processes: this test is the render side,
// a child copy of the test executable is the browser side answering through
// the real dispatcher, shared slot and sync event.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "PipeBrowser.h"
#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/SyncCallProtocol.h"
#include "bridge/render/SyncCallClient.h"
#include "platform/os/SharedRecursiveMutex.h"
#include "support/SelfChild.h"
#include "support/WaitUntil.h"

namespace bridge_test {
namespace {

// Browser side: "main" exists (rectangle 1, 2, 30, 40), "slow" exists but
// takes VT_SLOW_MS to say so, nothing else exists.
class ChildServices : public bridge::BridgeServices {
 public:
  bool WindowExists(const std::string& id) override {
    if (id == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(std::getenv("VT_SLOW_MS"))));
    return id == "main" || id == "slow";
  }
  platform::SharedRect WindowRect(const std::string& id) override {
    return id == "main" ? platform::SharedRect{1, 2, 30, 40} : platform::SharedRect{};
  }
};

TEST(SyncCallChild, DISABLED_BrowserSideAnswers) {
  bridge::SetBridgeServices(std::make_shared<ChildServices>());
  const int fd = ::open(std::getenv("VT_FIFO"), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto browser = std::make_shared<PipeBrowser>(-1, std::getenv("VT_PAGE"));
  bridge::BridgeMessageDispatcher dispatcher;
  while (auto message = ReadMessage(fd)) {
    if (message->GetName() == "quit") break;
    dispatcher.OnProcessMessageReceived(browser, ProcessId::Renderer, *message);
  }
  ::close(fd);
}

class SyncCallCrossProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = (vt::test::makeTempDir("fifo") / "requests").string();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    fd_ = ::open(fifo_.c_str(), O_RDWR);  // never blocks, keeps the pipe open
    ASSERT_GE(fd_, 0);
    // The browser side finds this xdg-open first: it notes what it was
    // asked to open and knows no application for "*.noapp" files.
    const std::filesystem::path bin = vt::test::makeTempDir("bin");
    opened_ = bin / "opened.txt";
    vt::test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() +
                                              "'\ncase \"$1\" in *.noapp) exit 3;; esac\nexit 0\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // No file manager answers on the bus: showing a file in its folder
    // falls back to opening the folder.
    vt::test::writeFile(bin / "dbus-send", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(bin / "dbus-send", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    child_ = vt::test::spawnSelfTest("SyncCallChild.DISABLED_BrowserSideAnswers",
                                     {{"VT_FIFO", fifo_},
                                      {"VT_SLOW_MS", "800"},
                                      {"VT_PAGE", Page()},
                                      {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(child_);
    browser_ = std::make_shared<PipeBrowser>(fd_, "kvfs://webkvfs/page.html");
  }
  void TearDown() override {
    browser_->SendProcessMessage(ProcessId::Browser, ProcessMessage("quit"));
    auto status = child_->WaitFor(10000);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    ::close(fd_);
  }
  // The page the browser side shows.
  virtual std::string Page() const { return "kvfs://webkvfs/main.html"; }
  static ProcessMessage Ask(const std::string& name, const std::string& id) {
    ProcessMessage message(name);
    message.GetArgumentList().SetString(0, id);
    return message;
  }

  // Children of the browser side that ended and were never waited for.
  int ZombieChildren() const {
    int zombies = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string stat = vt::test::readFile(entry.path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == child_->pid() && state == 'Z')
        ++zombies;
    }
    return zombies;
  }

  std::filesystem::path opened_;
  std::string fifo_;
  int fd_ = -1;
  std::unique_ptr<platform::Process> child_;
  std::shared_ptr<PipeBrowser> browser_;
};

TEST_F(SyncCallCrossProcessTest, AnswersComeBackThroughTheSharedSlot) {
  auto client = bridge::SyncCallClient::Open(5000);
  ASSERT_TRUE(client);
  auto exists = client->Call(*browser_, Ask("IsWindowExist", "main"));
  ASSERT_TRUE(exists);
  EXPECT_TRUE(exists->flag);
  auto missing = client->Call(*browser_, Ask("IsWindowExist", ""));
  ASSERT_TRUE(missing);  // an empty id is answered too, with false
  EXPECT_FALSE(missing->flag);
  auto rect = client->Call(*browser_, Ask("GetWindowRect", "main"));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->rect, (platform::SharedRect{1, 2, 30, 40}));
}

TEST_F(SyncCallCrossProcessTest, LateAnswerIsNeverTakenForTheNextCall) {
  auto impatient = bridge::SyncCallClient::Open(200);
  auto patient = bridge::SyncCallClient::Open(5000);
  ASSERT_TRUE(impatient && patient);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(impatient->Call(*browser_, Ask("IsWindowExist", "slow")));  // its true comes too late
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
  // The late "true" lands while this call waits; its own answer is false.
  auto next = patient->Call(*browser_, Ask("IsWindowExist", "nope"));
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->flag);
}

TEST_F(SyncCallCrossProcessTest, CallsOfSeveralRenderThreadsNeverMixTheirAnswers) {
  auto run = [this](const std::string& id, bool expected, int* wrong) {
    auto client = bridge::SyncCallClient::Open(5000);
    for (int i = 0; i < 40; ++i) {
      auto answer = client ? client->Call(*browser_, Ask("IsWindowExist", id)) : std::nullopt;
      if (!answer || answer->flag != expected) ++*wrong;
    }
  };
  int wrong_a = 0, wrong_b = 0;
  std::thread a(run, "main", true, &wrong_a);
  std::thread b(run, "other", false, &wrong_b);
  a.join();
  b.join();
  EXPECT_EQ(wrong_a, 0);
  EXPECT_EQ(wrong_b, 0);
}

// A holder of the calls' lock that never lets go (here another thread;
// across processes the same) costs a call its deadline, not its life.
TEST_F(SyncCallCrossProcessTest, CallGivesUpOnALockHeldPastItsDeadline) {
  std::promise<void> held, release;
  std::thread holder([&] {
    platform::SharedRecursiveMutex lock(bridge::kSyncCallLockName);
    std::lock_guard<platform::SharedRecursiveMutex> guard(lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto client = bridge::SyncCallClient::Open(300);
  ASSERT_TRUE(client);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Call(*browser_, Ask("IsWindowExist", "main")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  release.set_value();
  holder.join();
  // Free again: the next call is answered. A caller of its own with an
  // ordinary deadline: the short one above is only for the blocked call, and
  // a loaded machine (or a sanitizer build) may take longer than it to answer.
  auto patient = bridge::SyncCallClient::Open(5000);
  ASSERT_TRUE(patient);
  auto again = patient->Call(*browser_, Ask("IsWindowExist", "main"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->flag);
}

// The browser process starts the opener, answers with its result and waits
// for it: no zombie is left behind.
TEST_F(SyncCallCrossProcessTest, OpenFileRunsTheOpenerFromTheBrowserSideAndReapsIt) {
  const std::filesystem::path folder = vt::test::makeTempDir("open");
  vt::test::writeFile(folder / "report.txt", "x");
  vt::test::writeFile(folder / "data.noapp", "x");
  // Programs, scripts and launchers a page names are shown in their folder.
  const std::filesystem::path programs = folder / "programs";
  const std::filesystem::path ran = folder / "ran";
  vt::test::writeFile(programs / "tool.sh", "#!/bin/sh\ntouch '" + ran.string() + "'\n");
  std::filesystem::permissions(programs / "tool.sh", std::filesystem::perms::owner_all);
  vt::test::writeFile(programs / "start.desktop", "[Desktop Entry]\nExec=touch " + ran.string() + "\n");
  auto client = bridge::SyncCallClient::Open(5000);
  ASSERT_TRUE(client);
  struct Case {
    std::string path;
    int code;
  } cases[] = {{(folder / "report.txt").string(), 0},
               {(folder / "data.noapp").string(), -1},
               {(folder / "missing.txt").string(), -1},
               {(programs / "tool.sh").string(), 0},
               {(programs / "start.desktop").string(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = client->Call(*browser_, Ask("OpenFile", c.path));
    ASSERT_TRUE(answer);
    EXPECT_EQ(bridge::CodeOf(*answer), c.code);
  }
  const std::string shown = programs.string() + "\n";
  EXPECT_TRUE(vt::test::WaitUntil(
      [&] { return vt::test::readFile(opened_) == cases[0].path + "\n" + cases[1].path + "\n" + shown + shown; }, 5000))
      << vt::test::readFile(opened_);
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_TRUE(vt::test::WaitUntil([&] { return ZombieChildren() == 0; }, 5000));
}

class SyncCallFromUntrustedPageTest : public SyncCallCrossProcessTest {
 protected:
  std::string Page() const override { return "https://remote.example/page.html"; }
};

// A refused call is answered at once (with nothing), never left to the
// caller's deadline.
TEST_F(SyncCallFromUntrustedPageTest, RefusedCallsAreAnsweredAtOnce) {
  auto client = bridge::SyncCallClient::Open(5000);
  ASSERT_TRUE(client);
  const auto start = std::chrono::steady_clock::now();
  auto exists = client->Call(*browser_, Ask("IsWindowExist", "main"));
  ASSERT_TRUE(exists);
  EXPECT_FALSE(exists->flag);
  auto rect = client->Call(*browser_, Ask("GetWindowRect", "main"));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->rect, platform::SharedRect{});
  // A page of another origin opens nothing; its code is the failure's.
  auto open = client->Call(*browser_, Ask("OpenFile", "/etc/hostname"));
  ASSERT_TRUE(open);
  EXPECT_EQ(bridge::CodeOf(*open), -4);
  EXPECT_FALSE(std::filesystem::exists(opened_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace bridge_test
