/*
 * Sends named events with text arguments to the start window through one shared instance,
 * serialised by its mutex.
 */
#include "bridge/browser/CJSMessageMgr.h"

#include "bridge/browser/StartWindow.h"

CJSMessageMgr& CJSMessageMgr::Instance() {
  // Never deleted, so it stays usable until exit.
  static CJSMessageMgr* instance = new CJSMessageMgr();  // lives until exit
  return *instance;
}

bool CJSMessageMgr::SendEventToStartWindow(const std::string& event_name, const std::vector<std::string>& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::engine::ProcessMessage message(event_name);
  // Texts become string arguments 0, 1, 2 in order.
  for (std::size_t i = 0; i < texts.size(); ++i) message.GetArgumentList().SetString(i, texts[i]);
  return SendToStartWindow(message);
}
