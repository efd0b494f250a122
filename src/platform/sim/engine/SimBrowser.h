#pragma once
// Browser-side browser of the sim engine (also its host). The engine keeps
// its state; the Parts call the Browser and BrowserHost methods.
//
// Window: when the engine runs on a desktop and the browser was given a
// parent window, the browser draws in a child window of its own (style
// WS_CHILD, owned by the parent, created before OnAfterCreated and
// destroyed before OnBeforeClose), so that sizing "the browser window"
// never moves the parent. Otherwise GetWindowHandle answers the parent
// (null for pop-ups, which have no parent here).
//
// Thread rules: identity, frame lookups, SendProcessMessage, the history
// getters and GetWindowHandle from any thread; commands (navigation,
// close) hop to the user-interface thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Browser.h"
#include "platform/engine/Client.h"
#include "platform/engine/EngineTypes.h"
#include "platform/sim/engine/SimFrame.h"

namespace platform::sim {

class SimEngine;

class SimBrowser : public engine::Browser, public engine::BrowserHost, public std::enable_shared_from_this<SimBrowser> {
 public:
  SimBrowser(SimEngine& engine, int id, bool is_popup, std::shared_ptr<engine::Client> client,
             engine::WindowInfo window_info);

  // Browser
  int GetIdentifier() const override { return id_; }
  bool IsPopup() const override { return popup_; }
  std::shared_ptr<engine::Frame> GetMainFrame() const override;
  std::shared_ptr<engine::Frame> GetFrame(const std::string& name) const override;
  std::vector<std::string> GetFrameNames() const override;
  bool CanGoBack() const override;
  bool CanGoForward() const override;
  void GoBack() override;
  void GoForward() override;
  void Reload() override;
  void StopLoad() override;
  bool IsLoading() const override;
  engine::BrowserHost* GetHost() override { return this; }
  bool SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) override;

  // BrowserHost
  void CloseBrowser(bool force_close) override;
  void ParentWindowWillClose() override { parent_will_close_ = true; }
  HWND GetWindowHandle() const override;
  std::shared_ptr<engine::Client> GetClient() const override { return client_; }
  std::string GetDevToolsURL() const override;
  void SetFocus(bool focus) override { focused_ = focus; }

  // Engine-owned state. The mutex guards what other threads read.
  mutable std::mutex mutex;
  std::shared_ptr<SimFrame> main_frame;
  std::map<std::string, std::shared_ptr<SimFrame>> named_frames;
  std::vector<std::string> history;  // main-frame URLs
  int history_index = -1;
  int loads_in_progress = 0;  // UI thread
  int render_process_id = 0;
  // Close state (UI thread): a close waits for its turn on the UI queue
  // (close_pending), asks the client (closing, during DoClose), then
  // finishes (closed). window_gone: the child window was destroyed from
  // outside (its parent went), so the browser closes whatever DoClose says.
  bool close_pending = false;
  bool closing = false;
  bool window_gone = false;
  bool destroying_window = false;  // the engine itself destroys the child
  bool closed = false;
  // The child window (null when there is none). Set once on the UI thread
  // before the browser is handed out; stays readable after close.
  std::atomic<HWND> window{nullptr};
  bool parent_will_close() const { return parent_will_close_; }
  bool focused() const { return focused_; }
  const engine::WindowInfo& window_info() const { return window_info_; }

 private:
  SimEngine& engine_;
  const int id_;
  const bool popup_;
  std::shared_ptr<engine::Client> client_;
  engine::WindowInfo window_info_;
  bool parent_will_close_ = false;
  bool focused_ = false;
};

}  // namespace platform::sim
