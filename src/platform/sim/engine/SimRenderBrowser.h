#pragma once
// Render-side browser of the sim engine. Its frames are kept by the render
// process; history questions are answered from the last state the browser
// side reported, and history commands go to the browser side as messages.
// Thread rules: render thread, except GetIdentifier and SendProcessMessage
// (any thread).
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/sim/engine/SimRenderFrame.h"

namespace platform::sim {

class SimRenderProcess;

class SimRenderBrowser : public engine::Browser, public std::enable_shared_from_this<SimRenderBrowser> {
 public:
  SimRenderBrowser(SimRenderProcess& process, int id, bool is_popup);

  int GetIdentifier() const override { return id_; }
  bool IsPopup() const override { return popup_; }
  std::shared_ptr<engine::Frame> GetMainFrame() const override;
  std::shared_ptr<engine::Frame> GetFrame(const std::string& name) const override;
  std::vector<std::string> GetFrameNames() const override;
  bool CanGoBack() const override { return can_go_back_; }
  bool CanGoForward() const override { return can_go_forward_; }
  void GoBack() override;
  void GoForward() override;
  void Reload() override;
  void StopLoad() override;
  bool IsLoading() const override { return loading_; }
  bool SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) override;

  // Owned by SimRenderProcess (render thread).
  std::map<std::string, std::shared_ptr<SimRenderFrame>>& frames() { return frames_; }
  void SetHistoryState(bool can_go_back, bool can_go_forward, bool loading) {
    can_go_back_ = can_go_back, can_go_forward_ = can_go_forward, loading_ = loading;
  }

 private:
  SimRenderProcess& process_;
  const int id_;
  const bool popup_;
  std::map<std::string, std::shared_ptr<SimRenderFrame>> frames_;  // "" is the main frame
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  bool loading_ = false;
};

}  // namespace platform::sim
