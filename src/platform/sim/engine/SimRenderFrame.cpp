/*
 * Routes a frame's URL loads and scripts into its render process, and does nothing once the frame
 * has been invalidated.
 */
#include "platform/sim/engine/SimRenderFrame.h"

#include "platform/engine/Url.h"
#include "platform/sim/engine/SimRenderBrowser.h"
#include "platform/sim/engine/SimRenderProcess.h"

namespace platform::sim {

SimRenderFrame::SimRenderFrame(SimRenderProcess& process, std::weak_ptr<SimRenderBrowser> browser, std::int64_t id,
                               std::string name)
    : process_(process), browser_(std::move(browser)), id_(id), name_(std::move(name)) {}

std::shared_ptr<engine::Browser> SimRenderFrame::GetBrowser() const { return browser_.lock(); }

void SimRenderFrame::LoadURL(const std::string& url) {
  if (!valid_) return;
  if (url.size() >= 11 && engine::Url::Parse(url).scheme == "javascript") {
    process_.RunScript(*this, engine::Url::PercentDecode(url.substr(11)), {}, 1);
    return;
  }
  process_.RequestNavigation(*this, url);
}

void SimRenderFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) {
  if (!valid_) return;
  // A start line of zero or less becomes 1.
  process_.RunScript(*this, code, script_url, start_line > 0 ? static_cast<unsigned>(start_line) : 1);
}

}  // namespace platform::sim
