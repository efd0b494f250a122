#pragma once
// Bridge requests and replies in the browser process.
//
// OnProtocolExecution: "spotify:" and "mailto:" addresses go to the system
// opener; every other address is a bridge request: the window and its main
// frame become the bridge request frame (replaced by every request, never
// cleared), and the envelope "msg_js_bridge" goes to the start window.
// Requests of pages whose main frame is not of a trusted origin are
// dropped and logged.
//
// ExecuteJBCallback [callback number, data, frame name]: runs
//   var a = '<data>';KorvaneJSBridge.handleMessageFromKV(<number>,a)
// in the named frame of the window of the latest request (the main frame
// for an empty name). Backslashes are removed from the data, and the data
// is written as a properly escaped string literal, so no reply text can end
// the literal and run script of its own.
//
// Thread rules: the user-interface thread (a lock guards the remembered
// frame all the same). Process-wide singleton, lives until exit.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/engine/ListValue.h"

namespace bridge {

class JsBridge {
 public:
  static JsBridge& Instance();

  // The whole protocol policy, for clients that have none of their own.
  void OnProtocolExecution(std::shared_ptr<platform::engine::Browser> browser, const std::string& url,
                           bool& allow_os_execution);
  // A bridge request whose main frame the caller already holds (the window
  // client has applied the system-scheme rule and the no-frame check).
  void OnBridgeRequest(std::shared_ptr<platform::engine::Browser> browser,
                       std::shared_ptr<platform::engine::Frame> main_frame, const std::string& url);
  // False when ignored (another argument count, no request yet, no frame).
  bool ExecuteJBCallback(const platform::engine::ListValue& arguments);

  // The script a reply runs; exposed for tests.
  static std::string ReplyScript(int callback_id, const std::string& data);
  // `text` as the body of a single-quoted script string literal.
  static std::string EscapeForSingleQuotedLiteral(const std::string& text);

  // Forgets the remembered window (tests; the engine's shutdown).
  void Reset();

 private:
  JsBridge() = default;
  // True the first time a page (browser, address) holding a frame of
  // `origin` is refused.
  bool FirstRefusal(int browser_id, const std::string& page, const std::string& origin);
  static constexpr std::size_t kMaxLoggedRefusals = 1024;

  std::mutex mutex_;
  std::set<std::string> logged_refusals_;  // guarded by mutex_
  std::shared_ptr<platform::engine::Browser> request_browser_;
  std::shared_ptr<platform::engine::Frame> request_frame_;
};

}  // namespace bridge
