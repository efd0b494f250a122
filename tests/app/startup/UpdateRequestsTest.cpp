// A page's update requests reach the updater through the started client's
// whole bridge: codes 205 and 206 as commands, InstallUpdatePackage and
// IgnoreUpdatePackage as appMgr calls.
#include <string>
#include <vector>

#include "StartupFixture.h"

namespace startup_test {
namespace {

class RecordingUpdater : public UpdaterHolder {
 public:
  explicit RecordingUpdater(std::vector<std::string>* calls) : calls_(calls) {}
  bool CheckForUpdates(bool automatic) override { return Note(automatic ? "check auto" : "check now"); }
  bool DownloadOfferedUpdate() override { return Note("download"); }
  bool InstallUpdatePackage() override { return Note("install"); }
  bool IgnoreUpdatePackage() override { return Note("ignore"); }

 private:
  bool Note(const std::string& call) {
    calls_->push_back(call);
    return true;
  }
  std::vector<std::string>* calls_;
};

class UpdateRequestsTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    updater = std::make_unique<RecordingUpdater>(&calls);
    ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  }
  void Command(const std::string& commands) {
    Eval("start_007", "appMsg.sendMessage('COMMAND', [JSON.stringify(" + commands + ")])");
    Settle();
  }

  std::vector<std::string> calls;
};

TEST_F(UpdateRequestsTest, PageRequestsReachTheUpdater) {
  Command(R"([{code: 205, param: {auto: true}}, {code: 205, param: {}}, {code: 205, param: {auto: "yes"}}])");
  Command(R"([{code: 206, param: {}}])");
  EXPECT_EQ(Eval("start_007", "appMgr.InstallUpdatePackage()"), "true");
  EXPECT_EQ(Eval("start_007", "appMgr.IgnoreUpdatePackage()"), "true");
  Settle();
  // Only a real true asks for the periodic checks.
  EXPECT_EQ(calls, (std::vector<std::string>{"check auto", "check now", "check now", "download", "install", "ignore"}));
}

}  // namespace
}  // namespace startup_test
