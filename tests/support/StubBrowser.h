#pragma once
// Engine stand-ins for tests and benches that need a Browser but no engine:
// a frame that only tells its address, and a browser around one such frame
// (or none) with no history and no navigation. A subclass says where the
// browser's process messages go; the stub drops them. Header-only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Browser.h"

namespace vt::test {

class StubFrame : public platform::engine::Frame {
 public:
  explicit StubFrame(std::string url) : url_(std::move(url)) {}
  std::int64_t GetIdentifier() const override { return 1; }
  std::string GetName() const override { return {}; }
  bool IsMain() const override { return true; }
  bool IsValid() const override { return true; }
  std::string GetURL() const override { return url_; }
  std::shared_ptr<platform::engine::Browser> GetBrowser() const override { return nullptr; }
  void LoadURL(const std::string&) override {}
  void ExecuteJavaScript(const std::string&, const std::string&, int) override {}

 private:
  std::string url_;
};

class StubBrowser : public platform::engine::Browser {
 public:
  StubBrowser(int identifier, std::shared_ptr<platform::engine::Frame> main_frame)
      : identifier_(identifier), frame_(std::move(main_frame)) {}
  int GetIdentifier() const override { return identifier_; }
  bool IsPopup() const override { return false; }
  std::shared_ptr<platform::engine::Frame> GetMainFrame() const override { return frame_; }
  std::shared_ptr<platform::engine::Frame> GetFrame(const std::string&) const override { return frame_; }
  std::vector<std::string> GetFrameNames() const override {
    return frame_ ? std::vector<std::string>{""} : std::vector<std::string>{};
  }
  bool CanGoBack() const override { return false; }
  bool CanGoForward() const override { return false; }
  void GoBack() override {}
  void GoForward() override {}
  void Reload() override {}
  void StopLoad() override {}
  bool IsLoading() const override { return false; }
  bool SendProcessMessage(platform::engine::ProcessId, const platform::engine::ProcessMessage&) override {
    return false;
  }

 private:
  const int identifier_;
  const std::shared_ptr<platform::engine::Frame> frame_;
};

}  // namespace vt::test
