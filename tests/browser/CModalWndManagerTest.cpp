/*
 * Checks CModalWndManager, which raises message and prompt boxes through the installed
 * ModalBoxHost on the user-interface thread, whichever thread asks. SetUp installs a recording
 * host and then creates the manager window, and TearDown removes them in reverse order.
 * FromOtherThread keeps pumping the simulated desktop, so a request posted from another thread can
 * be delivered and answered.
 */
#include <future>
#include <thread>

#include "BrowserWindowFixture.h"
#include "browser/CModalWndManager.h"

namespace vt::test {
namespace {

// Records the boxes asked for, with the thread that asked.
class RecordingBoxHost : public ModalBoxHost {
 public:
  // Each call records its kind, owner, caption and calling thread, and reports the box as shown.
  bool ShowMessageBox(HWND owner, MessageBoxRequest request) override {
    calls.push_back({"message", owner, request.caption, std::this_thread::get_id()});
    return true;
  }
  bool ShowPromptBox(HWND owner, PromptBoxRequest request) override {
    calls.push_back({"prompt", owner, request.caption, std::this_thread::get_id()});
    return true;
  }
  void SetTemplateButtonText(const std::string& name, const std::string& text) override {
    button_texts.push_back(name + "=" + text);
  }
  struct Call {
    std::string kind;
    HWND owner;
    std::string caption;
    std::thread::id thread;
  };
  std::vector<Call> calls;
  std::vector<std::string> button_texts;
};

class ModalWindows : public BrowserWindowFixture {
 protected:
  void SetUp() override {
    BrowserWindowFixture::SetUp();
    ModalBoxHost::Install(&host);
    ASSERT_TRUE(manager().Create());
  }
  void TearDown() override {
    manager().Destroy();
    ModalBoxHost::Install(nullptr);
    BrowserWindowFixture::TearDown();
  }
  static CModalWndManager& manager() { return CModalWndManager::Instance(); }

  // Runs `call` on another thread while this (user-interface) thread keeps
  // handling messages; answers its result.
  bool FromOtherThread(std::function<bool()> call) {
    // The call runs on a real thread; pumping here lets the request it posts run on this thread,
    // which the call waits on.
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) sim.runUntilIdle();
    return result.get();
  }

  RecordingBoxHost host;
};

TEST_F(ModalWindows, CallsFromOtherThreadsRaiseBoxesOnTheUserInterfaceThread) {
  HWND main = Create(R"({"id":"main","width":400,"height":300})");
  EXPECT_TRUE(
      FromOtherThread([&] { return manager().MessageBoxWithTexts(main, "text", "caption", 4, "Yes", "No", nullptr); }));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].owner, main);
  EXPECT_EQ(host.calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(host.button_texts, (std::vector<std::string>{"ok=Yes", "yes=Yes", "cancel=No", "no=No"}));

  // Without texts the template keeps what it has.
  EXPECT_TRUE(manager().MessageBoxWithTexts(main, "text", "caption", 0, "", "", nullptr));
  EXPECT_EQ(host.button_texts.size(), 4u);
}

TEST_F(ModalWindows, PromptsBelongToTheChatWindowWhenThereIsOne) {
  HWND main = Create(R"({"id":"main","width":400,"height":300})");
  PromptBoxRequest request;
  EXPECT_TRUE(manager().PromptBox(main, request));
  HWND chat = Create(R"({"id":"chatDialog"})");
  // Once a chatDialog window exists, prompts go to it instead of the owner passed in.
  EXPECT_TRUE(manager().PromptBox(main, request));
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].owner, main);
  EXPECT_EQ(host.calls[1].owner, chat);
}

TEST_F(ModalWindows, ABusyUserInterfaceThreadMeansNoBoxNowAndNoBoxLater) {
  MessageBoxRequest request;
  request.caption = "late";
  auto result = std::async(std::launch::async, [&] { return manager().MessageBox(nullptr, request); });
  // This thread does not handle messages; 15 s pass on the desktop clock.
  for (int i = 0; i < 5000 && result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++i) {
    // The wait is measured on the desktop clock, not in real time: each 5 ms real wait advances
    // the clock by 100 ms until the call gives up with false.
    sim.clock().advanceBy(100);
  }
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  // Running the queue afterwards must not show the abandoned box.
  sim.runUntilIdle();
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModalWindows, WithoutTheManagerWindowNothingHappens) {
  manager().Destroy();
  // With the manager window destroyed, MessageBox answers false and the host sees nothing.
  EXPECT_FALSE(manager().MessageBox(nullptr, MessageBoxRequest{}));
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace vt::test
