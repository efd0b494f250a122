#include "bridge/browser/JsBridge.h"

#include <cstdio>

#include "bridge/TrustedOrigins.h"
#include "bridge/browser/JsBridgeEnvelope.h"
#include "bridge/browser/StartWindow.h"
#include "core/AssertReport.h"
#include "core/Log.h"
#include "platform/engine/Url.h"

namespace bridge {

JsBridge& JsBridge::Instance() {
  static JsBridge* instance = new JsBridge();  // lives until exit
  return *instance;
}

void JsBridge::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  request_browser_.reset();
  request_frame_.reset();
  logged_refusals_.clear();
}

void JsBridge::OnProtocolExecution(std::shared_ptr<platform::engine::Browser> browser, const std::string& url,
                                   bool& allow_os_execution) {
  if (url.rfind("spotify:", 0) == 0 || url.rfind("mailto:", 0) == 0) {
    allow_os_execution = true;
    return;
  }
  if (!browser) return;
  std::shared_ptr<platform::engine::Frame> main_frame = browser->GetMainFrame();
  if (!main_frame) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_browser_ = browser;
      request_frame_.reset();
    }
    ReportAssert("CefClientHandler", 1129, "ClientHandler::OnProtocolExecution", "无法获取JS桥请求的web frame。");
    return;
  }
  OnBridgeRequest(std::move(browser), std::move(main_frame), url);
}

void JsBridge::OnBridgeRequest(std::shared_ptr<platform::engine::Browser> browser,
                               std::shared_ptr<platform::engine::Frame> main_frame, const std::string& url) {
  if (!browser || !main_frame) return;
  // The engine does not say which frame started a navigation, and any frame
  // may navigate the top one: a request is taken only while every frame of
  // the page has committed a trusted document (where the engine reports
  // them; else the main frame is judged).
  std::vector<std::string> pages{main_frame->GetURL()};
  if (auto committed = browser->GetCommittedFrameURLs()) pages = std::move(*committed);
  if (pages.empty()) pages.emplace_back();
  for (const std::string& page : pages) {
    if (!TrustedOrigins::Current().IsTrustedUrl(page)) {
      // Once per page and origin: a page that keeps asking must not fill
      // the log. The origin only, a full address can carry tokens.
      const std::string origin = platform::engine::Url::Parse(page).Origin();
      if (FirstRefusal(browser->GetIdentifier(), main_frame->GetURL(), origin)) {
        LogToFile_Ex("bridge", "bridge request of a page holding a frame of %s dropped", origin.c_str());
      }
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request_browser_ = std::move(browser);
    request_frame_ = std::move(main_frame);
  }
  if (url.empty()) return;
  platform::engine::ProcessMessage message(JsBridgeEnvelope::kMessageName);
  message.GetArgumentList().SetString(0, JsBridgeEnvelope::BuildText(url));
  SendToStartWindow(message);
}

bool JsBridge::FirstRefusal(int browser_id, const std::string& page, const std::string& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bounded: a long session forgets old pages rather than growing.
  if (logged_refusals_.size() >= kMaxLoggedRefusals) logged_refusals_.clear();
  return logged_refusals_.insert(std::to_string(browser_id) + '\n' + page + '\n' + origin).second;
}

std::string JsBridge::EscapeForSingleQuotedLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  char escape[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c < 0x20 || c == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line inside older script parsers.
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string JsBridge::ReplyScript(int callback_id, const std::string& data) {
  std::string without_backslashes;
  without_backslashes.reserve(data.size());
  for (char c : data)
    if (c != '\\') without_backslashes.push_back(c);
  return "var a = '" + EscapeForSingleQuotedLiteral(without_backslashes) + "';KorvaneJSBridge.handleMessageFromKV(" +
         std::to_string(callback_id) + ",a)";
}

bool JsBridge::ExecuteJBCallback(const platform::engine::ListValue& arguments) {
  if (arguments.GetSize() != 3) return false;
  std::shared_ptr<platform::engine::Browser> browser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browser = request_browser_;
  }
  if (!browser) return false;
  const std::string frame_name = arguments.GetString(2);
  auto frame = frame_name.empty() ? browser->GetMainFrame() : browser->GetFrame(frame_name);
  if (!frame) return false;
  const std::string script = ReplyScript(arguments.GetInt(0), arguments.GetString(1));
  // Run as script rather than as a "javascript:" address, so that nothing
  // in the data is percent-decoded on the way.
  frame->ExecuteJavaScript(script, frame->GetURL(), 0);
  return true;
}

}  // namespace bridge
