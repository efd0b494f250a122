#pragma once
// Raises bridge events in the start window: a message named after the
// event whose arguments are the given strings. One process-wide lock
// serialises the events, so two events never interleave.
// Thread rules: any thread. The singleton lives until process exit.
#include <mutex>
#include <string>
#include <vector>

class CJSMessageMgr {
 public:
  static CJSMessageMgr& Instance();

  // Builds the message `event_name` with one string argument per entry of
  // `texts` (already UTF-8 here) and sends it like SendToStartWindow.
  bool SendEventToStartWindow(const std::string& event_name, const std::vector<std::string>& texts);

 private:
  CJSMessageMgr() = default;
  std::mutex mutex_;
};
