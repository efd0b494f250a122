/*
 * Answers the browser's queries from the state the engine writes into it, each read under the
 * browser's mutex, and hands every command (history moves, reload, stop, close) to the engine
 * along with a shared pointer to itself. Because of shared_from_this, those commands need the
 * browser to be owned by a shared_ptr already, as the engine's MakeBrowser does. Messages for the
 * renderer are wrapped in the engine's own user-message channel.
 */
#include "platform/sim/engine/SimBrowser.h"

#include "platform/sim/engine/SimChannel.h"
#include "platform/sim/engine/SimEngine.h"

namespace platform::sim {

SimBrowser::SimBrowser(SimEngine& engine, int id, bool is_popup, std::shared_ptr<engine::Client> client,
                       engine::WindowInfo window_info)
    : engine_(engine), id_(id), popup_(is_popup), client_(std::move(client)), window_info_(window_info) {}

std::shared_ptr<engine::Frame> SimBrowser::GetMainFrame() const {
  std::lock_guard lock(mutex);
  return main_frame;
}

std::shared_ptr<engine::Frame> SimBrowser::GetFrame(const std::string& name) const {
  std::lock_guard lock(mutex);
  if (name.empty()) return main_frame;
  auto it = named_frames.find(name);
  return it == named_frames.end() ? nullptr : it->second;
}

std::vector<std::string> SimBrowser::GetFrameNames() const {
  std::lock_guard lock(mutex);
  // The main frame comes first under the empty name, the same name GetFrame maps to the main
  // frame; named frames follow in map order.
  std::vector<std::string> names{""};
  for (const auto& [name, frame] : named_frames) names.push_back(name);
  return names;
}

bool SimBrowser::CanGoBack() const {
  std::lock_guard lock(mutex);
  return history_index > 0;
}

bool SimBrowser::CanGoForward() const {
  std::lock_guard lock(mutex);
  // With three entries and index 1, 1 + 1 < 3 allows forward; at index 2 it does not. An empty
  // history (index -1) gives 0 < 0, so false.
  return history_index + 1 < static_cast<int>(history.size());
}

bool SimBrowser::IsLoading() const {
  std::lock_guard lock(mutex);
  return loads_in_progress > 0;
}

void SimBrowser::GoBack() { engine_.NavigateHistory(shared_from_this(), -1); }
void SimBrowser::GoForward() { engine_.NavigateHistory(shared_from_this(), 1); }
// Delta 0 makes the engine load the current history entry again.
void SimBrowser::Reload() { engine_.NavigateHistory(shared_from_this(), 0); }
void SimBrowser::StopLoad() { engine_.StopLoad(shared_from_this()); }

bool SimBrowser::SendProcessMessage(engine::ProcessId target, const engine::ProcessMessage& message) {
  // Only the renderer is a valid target; any other process id is refused.
  if (target != engine::ProcessId::Renderer) return false;
  engine::ListValue args;
  args.SetInt(0, id_);
  args.SetString(1, message.Serialize());
  // Argument 0 is the browser id and argument 1 the serialised user message, the layout the
  // channel gives kUserMessage.
  return engine_.SendToRender(*this, engine::ProcessMessage(channel::kUserMessage, std::move(args)));
}

HWND SimBrowser::GetWindowHandle() const {
  HWND child = window.load();
  // The browser's own child window comes first; without one, the parent window given at creation
  // is answered.
  return child ? child : window_info_.parent_window;
}

void SimBrowser::CloseBrowser(bool force_close) { engine_.CloseBrowser(shared_from_this(), force_close); }

std::string SimBrowser::GetDevToolsURL() const {
  const int port = engine_.GetSettings().remote_debugging_port;
  if (port <= 0) return {};
  const std::string host = "127.0.0.1:" + std::to_string(port);
  return "http://" + host + "/devtools/inspector.html?ws=" + host + "/devtools/page/" + std::to_string(id_);
}

}  // namespace platform::sim
