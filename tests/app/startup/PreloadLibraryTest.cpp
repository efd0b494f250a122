// The platform manager prepares the native components in the start-up
// steps' order, whatever order their owners registered them in, with the
// modal-window manager's window made between the meeting manager and the
// rest.
#include "StartupFixture.h"
#include "browser/CModalWndManager.h"

namespace startup_test {
namespace {

// Records its name into the shared list when prepared. The name gets a suffix if the modal-window
// manager already has a window, so one list shows both the order and when that window appeared.
class StepComponent : public NativeComponent {
 public:
  StepComponent(std::string name, PreloadStep step, std::vector<std::string>* prepared)
      : name_(std::move(name)), step_(step), prepared_(prepared) {}
  const char* Name() const override { return name_.c_str(); }
  PreloadStep Step() const override { return step_; }
  void Prepare(HWND) override {
    prepared_->push_back(name_ + (CModalWndManager::Instance().hwnd() ? " (modal window there)" : ""));
  }

 private:
  std::string name_;
  PreloadStep step_;
  std::vector<std::string>* prepared_;
};

using PreloadLibraryTest = StartupTest;

TEST_F(PreloadLibraryTest, ComponentsArePreparedInTheStartStepsOrder) {
  std::vector<std::string> prepared;
  using Step = NativeComponent::PreloadStep;
  // This registration order differs from the expected one, so matching only passes if the manager
  // sorts by step.
  const std::pair<const char*, Step> registered[] = {
      {"tray", Step::kAfterStartSteps},
      {"meeting", Step::kMeetingManager},
      {"template", Step::kMessageBoxTemplate},
      {"viewer", Step::kPictureViewer},
      {"hotkeys", Step::kHotKeys},
      {"downloads", Step::kDownloadTool},
      {"screenshot", Step::kScreenshotWindow},
  };
  for (const auto& [name, step] : registered) {
    parts.native_components.push_back(std::make_shared<StepComponent>(name, step, &prepared));
  }
  ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
  const std::vector<std::string> expected = {
      "screenshot", "downloads", "hotkeys", "viewer", "template", "meeting", "tray (modal window there)"};
  std::vector<std::string> ours;
  for (const std::string& name : prepared) {
    // rfind(prefix, 0) == 0 is a starts-with test, so a suffixed entry such as "tray (modal window
    // there)" still matches "tray".
    if (std::find_if(std::begin(registered), std::end(registered),
                     [&](const auto& r) { return name.rfind(r.first, 0) == 0; }) != std::end(registered)) {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace startup_test
