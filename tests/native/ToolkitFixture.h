#pragma once
// A sim desktop with the sim render port and an installed toolkit, and a
// host window that records what reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/toolkit/HostWnd.h"
#include "native/toolkit/UiToolkit.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRenderPort.h"

namespace vt::test {

class RecordingWnd : public native::HostWnd {
 public:
  using native::HostWnd::HostWnd;

  std::vector<native::ControlEvent> events;
  std::vector<UINT_PTR> timers;
  std::vector<int> commands;
  int init_count = 0;
  bool realized_at_init = false;
  std::function<void(const native::ControlEvent&)> on_event;  // may delete the window

 protected:
  void onInitDialog() override {
    ++init_count;
    realized_at_init = root() && root()->isRealized();
  }
  void onEvent(const native::ControlEvent& event) override {
    events.push_back(event);
    HostWnd::onEvent(event);
    // Last: the hook may delete the window.
    if (on_event) on_event(event);
  }
  void onTimer(UINT_PTR id) override { timers.push_back(id); }
  void onCommand(int command) override { commands.push_back(command); }
};

struct ToolkitFixture : ::testing::Test {
  platform::sim::SimDesktop sim;
  platform::sim::SimRenderPort port;
  native::UiToolkit toolkit{port};

  ToolkitFixture() { native::UiToolkit::Install(&toolkit); }
  ~ToolkitFixture() override { native::UiToolkit::Install(nullptr); }

  const platform::toolkit::NodeState& shown(HWND host, const std::string& name) {
    const auto* state = port.state(host, name);
    EXPECT_NE(state, nullptr) << name;
    static const platform::toolkit::NodeState kNone;
    return state ? *state : kNone;
  }
};

}  // namespace vt::test
