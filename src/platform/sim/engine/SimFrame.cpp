/*
 * Browser-side frame handle: it keeps its URL under its own mutex and hands loads and script runs
 * to the SimEngine, which does the work.
 */
#include "platform/sim/engine/SimFrame.h"

#include "platform/sim/engine/SimChannel.h"
#include "platform/sim/engine/SimEngine.h"

namespace platform::sim {

SimFrame::SimFrame(SimEngine& engine, std::weak_ptr<SimBrowser> browser, std::int64_t id, std::string name)
    : engine_(engine), browser_(std::move(browser)), id_(id), name_(std::move(name)) {}

std::string SimFrame::GetURL() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void SimFrame::set_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  url_ = url;
}

std::shared_ptr<engine::Browser> SimFrame::GetBrowser() const { return browser_.lock(); }

void SimFrame::LoadURL(const std::string& url) {
  auto browser = browser_.lock();
  // A closed browser or an invalidated frame makes this a silent no-op.
  if (!browser || !valid_) return;
  engine_.Navigate(browser, name_, url);
}

void SimFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) {
  auto browser = browser_.lock();
  if (!browser || !valid_) return;
  engine::ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetString(1, name_);
  args.SetString(2, code);
  args.SetString(3, script_url);
  // Slots 0 to 4 carry browser id, frame name, code, script URL and start line; a start line of 0
  // or below is sent as 1.
  args.SetInt(4, start_line > 0 ? start_line : 1);
  engine_.SendToRender(*browser, engine::ProcessMessage(channel::kExecuteScript, std::move(args)));
}

}  // namespace platform::sim
