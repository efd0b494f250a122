#pragma once
// The frame a custom-scheme request came from, as handed to the resource
// handlers on the input-output threads. Its address is read from the web
// view on the GTK thread when the request arrives (WebKit may not be asked
// from another thread); everything else goes to the browser's own frame,
// which posts its work to the GTK thread.
// Thread rules: construct on the GTK thread; use from any thread.
#include <memory>
#include <string>

#include "platform/engine/Browser.h"

namespace platform::gtk {

class RequestFrame : public engine::Frame {
 public:
  // `frame` may be null (a request of no known browser).
  explicit RequestFrame(std::shared_ptr<engine::Frame> frame);
  // A frame known only by its origin: the frame that made a cross-origin
  // request, as the engine names it in the request's "Origin" header.
  RequestFrame(std::shared_ptr<engine::Frame> frame, std::string origin);

  std::int64_t GetIdentifier() const override;
  std::string GetName() const override;
  bool IsMain() const override;
  bool IsValid() const override;
  std::string GetURL() const override { return url_; }
  std::shared_ptr<engine::Browser> GetBrowser() const override;
  void LoadURL(const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;

 private:
  const std::shared_ptr<engine::Frame> frame_;
  const std::string url_;
};

}  // namespace platform::gtk
