/*
 * Forwards this render-side browser's commands to the browser side as messages through the owning
 * SimRenderProcess, tagged with the browser id. Frame lookups read the frames map that the process
 * fills.
 */
#include "platform/sim/engine/SimRenderBrowser.h"

#include "platform/sim/engine/SimChannel.h"
#include "platform/sim/engine/SimRenderProcess.h"

namespace platform::sim {

using engine::ListValue;
using engine::ProcessMessage;

SimRenderBrowser::SimRenderBrowser(SimRenderProcess& process, int id, bool is_popup)
    : process_(process), id_(id), popup_(is_popup) {}

// The main frame is stored under the empty name.
std::shared_ptr<engine::Frame> SimRenderBrowser::GetMainFrame() const { return GetFrame(""); }

std::shared_ptr<engine::Frame> SimRenderBrowser::GetFrame(const std::string& name) const {
  auto it = frames_.find(name);
  return it == frames_.end() ? nullptr : it->second;
}

// The names come out in std::map order, so the main frame's "" is always first.
std::vector<std::string> SimRenderBrowser::GetFrameNames() const {
  std::vector<std::string> names;
  for (const auto& [name, frame] : frames_) names.push_back(name);
  return names;
}

namespace {
// The delta encodes the command: -1 is back, 1 is forward and 0 is reload.
bool SendHistory(SimRenderProcess& process, int id, int delta) {
  ListValue args;
  args.SetInt(0, id);
  args.SetInt(1, delta);
  return process.SendToBrowserSide(ProcessMessage(channel::kHistory, std::move(args)));
}
}  // namespace

void SimRenderBrowser::GoBack() { SendHistory(process_, id_, -1); }
void SimRenderBrowser::GoForward() { SendHistory(process_, id_, 1); }
void SimRenderBrowser::Reload() { SendHistory(process_, id_, 0); }

void SimRenderBrowser::StopLoad() {
  ListValue args;
  args.SetInt(0, id_);
  process_.SendToBrowserSide(ProcessMessage(channel::kStopLoad, std::move(args)));
}

bool SimRenderBrowser::SendProcessMessage(engine::ProcessId target, const ProcessMessage& message) {
  // Only the browser side is a valid target; any other target returns false and sends nothing.
  if (target != engine::ProcessId::Browser) return false;
  ListValue args;
  args.SetInt(0, id_);
  // The user message travels serialized as a string inside a kUserMessage envelope.
  args.SetString(1, message.Serialize());
  return process_.SendToBrowserSide(ProcessMessage(channel::kUserMessage, std::move(args)));
}

}  // namespace platform::sim
