#pragma once
// A frame of a browser, browser side. The main frame drives the web view
// directly; a named frame is a handle whose work is carried out by the
// web-process extension (WebKit's browser-side API knows no sub-frames).
// "javascript:" URLs given to LoadURL run their (percent-decoded) text as
// script in the frame, as browsers do.
// Thread rules: UI thread (calls from other threads are posted there).
// Lifetime: shared_ptr; stays valid, doing nothing, after the browser closed.
#include <memory>
#include <string>

#include "platform/engine/Browser.h"

namespace platform::gtk {

class GtkBrowser;

class GtkFrame : public engine::Frame {
 public:
  GtkFrame(std::weak_ptr<GtkBrowser> browser, std::string name, std::int64_t identifier);

  std::int64_t GetIdentifier() const override { return identifier_; }
  std::string GetName() const override { return name_; }
  bool IsMain() const override { return name_.empty(); }
  bool IsValid() const override;
  std::string GetURL() const override;
  std::shared_ptr<engine::Browser> GetBrowser() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;

 private:
  std::weak_ptr<GtkBrowser> browser_;
  const std::string name_;
  const std::int64_t identifier_;
};

}  // namespace platform::gtk
