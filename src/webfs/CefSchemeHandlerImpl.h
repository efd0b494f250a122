#pragma once
// The resource handler of one "kvfs" request: answers the engine's calls
// from its filter.
// Thread rules: the engine's input-output thread; one request only.
#include <memory>

#include "platform/engine/ResourceHandler.h"
#include "webfs/IPlugProtocolHelper.h"
#include "webfs/KvfsUrl.h"

class CefSchemeHandlerImpl : public platform::engine::ResourceHandler {
 public:
  explicit CefSchemeHandlerImpl(std::unique_ptr<IPlugProtocolHelper> filter);

  // Opens the URL's path; on success tells the engine to continue.
  bool ProcessRequest(const platform::engine::Request& request,
                      std::shared_ptr<platform::engine::ResourceCallback> callback) override;
  // Status 200; the filter's mime type or "text/html"; the stream size, or
  // -1 when it is 0 or unknown.
  void GetResponseHeaders(platform::engine::Response& response, std::int64_t& response_length,
                          std::string& redirect_url) override;
  // A failed read cancels the request; true while bytes come.
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                    std::shared_ptr<platform::engine::ResourceCallback> callback) override;
  bool CanGetCookie() override { return true; }
  bool CanSetCookie() override { return true; }
  // Drops the filter (and with it the open stream).
  void Cancel() override;

  const KvfsUrl& url() const { return url_; }

 private:
  std::unique_ptr<IPlugProtocolHelper> filter_;
  KvfsUrl url_;
};
