#pragma once
// A sim desktop (1920 x 1080, work area 1920 x 1040) with a fresh window
// registry, and window services that record what the windows asked of the
// rest of the program. Tear-down closes every window before the desktop
// goes.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/CCefWndMgr.h"
#include "browser/WindowServices.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"

namespace vt::test {

class RecordingWindowServices : public WindowServices {
 public:
  void RequestQuit() override { ++quit_requests; }
  void CheckUploadsBeforeChatClose(HWND chat) override { upload_checks.push_back(chat); }
  std::string AccountId() override { return account_id; }

  int quit_requests = 0;
  std::vector<HWND> upload_checks;
  std::string account_id;
};

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
  return value;
}

inline RECT WindowRect(HWND hwnd) {
  RECT rect;
  platform::GetWindowRect(hwnd, &rect);
  return rect;
}

class BrowserWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowServices::Install(&services);
    registry().ResetForTesting();
  }

  void TearDown() override {
    registry().CloseAll();
    for (HWND hwnd : stray_windows) platform::PostMessage(hwnd, WM_CLOSE, 100, 0);
    sim.runUntilIdle();
    registry().DestroyManagerWindow();
    WindowServices::Install(nullptr);
  }

  static CCefWndMgr& registry() { return CCefWndMgr::Instance(); }

  // Creates a window from description text; answers its handle.
  HWND Create(const std::string& description, HWND owner = nullptr) {
    const Json::Value parsed = ParseJson(description);
    EXPECT_EQ(registry().create_cef_wnd(owner, parsed), 0) << description;
    sim.runUntilIdle();
    const std::string id = parsed.isMember("id") ? parsed["id"].asString() : "";
    return id.empty() ? nullptr : registry().FindHandle(id);
  }

  platform::sim::SimDesktop sim;
  RecordingWindowServices services;
  std::vector<HWND> stray_windows;  // closed at tear-down though not registered
};

}  // namespace vt::test
