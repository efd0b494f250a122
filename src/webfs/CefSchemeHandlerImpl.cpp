/*
 * Serves one request by driving its filter. ProcessRequest opens the URL's path and lets the
 * engine continue, GetResponseHeaders reports the size and mime type, and ReadResponse copies
 * bytes until the filter has no more. After Cancel drops the filter, reads fail and headers report
 * length -1 and text/html.
 */
#include "webfs/CefSchemeHandlerImpl.h"

using platform::engine::Request;
using platform::engine::ResourceCallback;
using platform::engine::Response;

CefSchemeHandlerImpl::CefSchemeHandlerImpl(std::unique_ptr<IPlugProtocolHelper> filter) : filter_(std::move(filter)) {}

bool CefSchemeHandlerImpl::ProcessRequest(const Request& request, std::shared_ptr<ResourceCallback> callback) {
  url_ = KvfsUrl::Parse(request.url);
  // Only a negative open status fails the request here. A positive status, such as the 1 from a
  // filter without storage, still continues.
  if (!filter_ || filter_->Open(url_.path) < 0) return false;
  if (callback) callback->Continue();
  return true;
}

void CefSchemeHandlerImpl::GetResponseHeaders(Response& response, std::int64_t& response_length,
                                              std::string& /*redirect_url*/) {
  std::int64_t size = filter_ ? filter_->GetSize() : 0;
  // Size 0 becomes -1, and the body is then read until ReadResponse answers false.
  response_length = size == 0 ? -1 : size;
  response.status = 200;
  response.status_text = "OK";
  std::string mime_type = filter_ ? filter_->GetMimeType() : std::string();
  // With no mime type known, the response falls back to text/html.
  response.mime_type = mime_type.empty() ? "text/html" : mime_type;
}

bool CefSchemeHandlerImpl::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                        std::shared_ptr<ResourceCallback> callback) {
  bytes_read = 0;
  if (!filter_) return false;
  std::int64_t count = 0;
  PlugResult result = filter_->Read(data_out, bytes_to_read, count);
  if (IsFailure(result)) {
    if (callback) callback->Cancel();
    return false;
  }
  bytes_read = static_cast<int>(count);
  // False with zero bytes ends the body, so a kOk read that returns no bytes also ends it.
  return count > 0;
}

void CefSchemeHandlerImpl::Cancel() { filter_.reset(); }
