/*
 * Frame handles that hold their browser weakly and know a frame only by its name. Queries are
 * answered at once from the browser's state, while loads and scripts are posted to the main thread
 * to be carried out there.
 */
#include "platform/gtk/GtkFrame.h"

#include "platform/gtk/GtkBrowser.h"
#include "platform/gtk/GtkEngine.h"

namespace platform::gtk {

GtkFrame::GtkFrame(std::weak_ptr<GtkBrowser> browser, std::string name, std::int64_t identifier)
    : browser_(std::move(browser)), name_(std::move(name)), identifier_(identifier) {}

bool GtkFrame::IsValid() const {
  auto browser = browser_.lock();
  // The main frame stays valid as long as its browser is open; a sub-frame stays valid only while
  // the browser still reports a frame of that name.
  return browser && !browser->closed() && (IsMain() || browser->HasFrame(name_));
}

std::string GtkFrame::GetURL() const {
  auto browser = browser_.lock();
  // Sub-frame addresses live in the web process only.
  return browser && IsMain() ? browser->MainFrameURL() : std::string();
}

std::shared_ptr<engine::Browser> GtkFrame::GetBrowser() const { return browser_.lock(); }

void GtkFrame::LoadURL(const std::string& url) {
  auto browser = browser_.lock();
  if (!browser) return;
  // The task captures its own shared_ptr and copies of the name and url, so it still works if this
  // frame is destroyed before the task runs.
  PostToMainThread([browser, name = name_, url] { browser->LoadInFrame(name, url); });
}

void GtkFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) {
  auto browser = browser_.lock();
  if (!browser) return;
  PostToMainThread([browser, name = name_, code, script_url, start_line] {
    browser->RunInFrame(name, code, script_url, start_line);
  });
}

}  // namespace platform::gtk
