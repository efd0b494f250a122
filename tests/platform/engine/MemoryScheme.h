/*
 * MemoryFactory holds a table from request path to a MIME type and body. Create parses the request
 * URL, looks up its path and returns a new MemoryHandler built from that pair, or null when the
 * path is absent. The handler answers without waiting. ProcessRequest continues at once,
 * GetResponseHeaders reports the type and the full body length, and ReadResponse copies the body
 * out in chunks through a cursor that only moves forward.
 */
#pragma once
// Pages served from memory through a scheme handler factory, the way an
// archive-backed scheme would serve them.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/engine/ResourceHandler.h"
#include "platform/engine/Url.h"

namespace vt::test {

class MemoryHandler : public platform::engine::ResourceHandler {
 public:
  MemoryHandler(std::string mime, std::string body) : mime_(std::move(mime)), body_(std::move(body)) {}
  bool ProcessRequest(const platform::engine::Request&,
                      std::shared_ptr<platform::engine::ResourceCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(platform::engine::Response& response, std::int64_t& length, std::string&) override {
    response.mime_type = mime_;
    length = static_cast<std::int64_t>(body_.size());
  }
  bool ReadResponse(void* out, int bytes_to_read, int& bytes_read,
                    std::shared_ptr<platform::engine::ResourceCallback>) override {
    // The copy is clamped to what remains of the body. With a 10-byte body, pos_ at 8 and a
    // request of 4, two bytes are copied and pos_ becomes 10. The next call copies zero bytes and
    // returns false, which ends the read.
    bytes_read = static_cast<int>(std::min<std::size_t>(bytes_to_read, body_.size() - pos_));
    std::memcpy(out, body_.data() + pos_, static_cast<std::size_t>(bytes_read));
    pos_ += static_cast<std::size_t>(bytes_read);
    return bytes_read > 0;
  }
  void Cancel() override {}

 private:
  std::string mime_, body_;
  std::size_t pos_ = 0;
};

class MemoryFactory : public platform::engine::SchemeHandlerFactory {
 public:
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> (mime, body)
  std::shared_ptr<platform::engine::ResourceHandler> Create(platform::engine::Browser*, platform::engine::Frame*,
                                                            const std::string&,
                                                            const platform::engine::Request& request) override {
    // Only the path of the URL is matched, so two URLs that differ only in scheme or host find the
    // same entry.
    auto it = files.find(platform::engine::Url::Parse(request.url).path);
    if (it == files.end()) return nullptr;
    return std::make_shared<MemoryHandler>(it->second.first, it->second.second);
  }
};

}  // namespace vt::test
