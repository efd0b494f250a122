#pragma once
// How a simulated render process reaches the browser side: bytes only
// (serialised ProcessMessages), exactly as a real render process would
// reach it through a pipe. Implemented by SimEngine.
// Thread rules: any thread; CallBrowserSide blocks the caller.
#include <string>

namespace platform::sim {

class SimBrowserEndpoint {
 public:
  virtual ~SimBrowserEndpoint() = default;
  // Queues a channel message for the browser side. False when it is gone.
  virtual bool PostToBrowserSide(int render_process_id, std::string bytes) = 0;
  // Sends a request and waits for its answer (a serialised message whose
  // argument list is the answer); "" when the browser side is gone.
  virtual std::string CallBrowserSide(int render_process_id, std::string bytes) = 0;
};

}  // namespace platform::sim
