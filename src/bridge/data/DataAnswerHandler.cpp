/*
 * Serves one data-service request from memory: ProcessRequest runs the named DataService method on
 * the request body and keeps its answer, GetResponseHeaders reports status 200, the answer's mime
 * type and its length, and ReadResponse copies the body out in pieces.
 */
#include "bridge/data/DataAnswerHandler.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"

namespace bridge {

DataAnswerHandler::DataAnswerHandler(std::string method_name, std::shared_ptr<platform::engine::Browser> browser)
    : method_name_(std::move(method_name)), browser_(std::move(browser)) {}

bool DataAnswerHandler::ProcessRequest(const platform::engine::Request& request,
                                       std::shared_ptr<platform::engine::ResourceCallback> callback) {
  // No method takes more than a settings text or a file list; a larger
  // body is refused before any method sees it.
  if (request.body.size() > DataService::kMaxBodyBytes) {
    LogToFile_Ex("dataservice", "%s: a body of %zu bytes was refused", method_name_.c_str(), request.body.size());
    return false;
  }
  std::optional<DataAnswer> answer = DataService::Instance().Handle(method_name_, {request.body, browser_});
  // An unknown method name also ends here, because Handle answers nullopt for a name missing from
  // its table.
  if (!answer) return false;
  answer_ = std::move(*answer);
  // Continue tells the engine that the headers can now be asked for; answer_ is already set by
  // then.
  callback->Continue();
  return true;
}

void DataAnswerHandler::GetResponseHeaders(platform::engine::Response& response, std::int64_t& response_length,
                                           std::string& /*redirect_url*/) {
  response.status = 200;
  response.mime_type = answer_.mime_type;
  response_length = static_cast<std::int64_t>(answer_.body.size());
}

bool DataAnswerHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                     std::shared_ptr<platform::engine::ResourceCallback> /*callback*/) {
  // offset_ never passes the body size, so `left` cannot wrap. A negative request counts as 0. For
  // a 10-byte body read 4 bytes at a time: 4, 4, 2, then 0, and the answer false ends the
  // response.
  const std::size_t left = answer_.body.size() - offset_;
  const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(bytes_to_read, 0)));
  std::memcpy(data_out, answer_.body.data() + offset_, count);
  offset_ += count;
  bytes_read = static_cast<int>(count);
  return count > 0;
}

}  // namespace bridge
