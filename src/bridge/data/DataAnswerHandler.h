#pragma once
// The engine's handler for one data-service request: the method runs when
// the request arrives with its body, and its answer is served from memory.
// Thread rules: as every resource handler, on the engine's input-output
// thread, one request per handler.
#include <memory>
#include <string>

#include "bridge/data/DataService.h"
#include "platform/engine/ResourceHandler.h"

namespace bridge {

class DataAnswerHandler : public platform::engine::ResourceHandler {
 public:
  DataAnswerHandler(std::string method_name, std::shared_ptr<platform::engine::Browser> browser);

  bool ProcessRequest(const platform::engine::Request& request,
                      std::shared_ptr<platform::engine::ResourceCallback> callback) override;
  void GetResponseHeaders(platform::engine::Response& response, std::int64_t& response_length,
                          std::string& redirect_url) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                    std::shared_ptr<platform::engine::ResourceCallback> callback) override;
  void Cancel() override {}

 private:
  const std::string method_name_;
  const std::shared_ptr<platform::engine::Browser> browser_;
  DataAnswer answer_;
  std::size_t offset_ = 0;
};

}  // namespace bridge
