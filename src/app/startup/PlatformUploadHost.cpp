/*
 * Gives the upload manager its ways out of the transfer code. Events go to the start window's
 * pages as styled JSON. Questions and notices become asynchronous message boxes owned by the chat
 * dialog or the main window. The network id comes from the bridge dispatcher and the language from
 * the language flag.
 */
#include "app/startup/PlatformUploadHost.h"

#include "bridge/StyledJson.h"
#include "bridge/browser/BridgeMessageDispatcher.h"
#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "browser/CModalWndManager.h"
#include "core/LanguageFlag.h"
#include "core/Log.h"

namespace {

constexpr const char* kLogCategory = "UploadManager";
// The box styles and button codes that requests and answers carry. AskYesNo treats either answer
// code as consent.
constexpr std::int32_t kOkBox = 0x0;
constexpr std::int32_t kYesNoBox = 0x4;
constexpr std::int32_t kAnswerOk = 1;
constexpr std::int32_t kAnswerYes = 6;

// The box's owner: the "chatDialog" window, else the main window (the
// native boxes need an owner to centre over and to block), looked up on the
// user-interface thread, which owns the registry.
HWND BoxOwner() {
  HWND owner = nullptr;
  CModalWndManager::Instance().RunOnUiThread([&] {
    CCefWndMgr& registry = CCefWndMgr::Instance();
    owner = registry.ChatDialogHandle();
    // With no chat dialog open, the main window owns the box.
    if (!owner) owner = registry.MainHandle();
    return true;
  });
  return owner;
}

}  // namespace

void PlatformUploadHost::SendToPages(const std::string& event_name, const Json::Value& data) {
  // A null value travels as one empty argument rather than as the text "null".
  const std::string text = data.isNull() ? std::string() : bridge::StyledJsonText(data);
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(event_name, {text}))
    LogToFile_Ex(kLogCategory, "%s could not reach the pages", event_name.c_str());
}

bool PlatformUploadHost::AskYesNo(const std::string& id, const std::string& caption, const std::string& text,
                                  std::function<void(bool ok)> on_answer) {
  MessageBoxRequest request;
  request.id = id;
  request.caption = caption;
  request.message = text;
  request.type = kYesNoBox;
  request.on_done = [on_answer = std::move(on_answer)](const ASYNC_BOX_RETURN& answer) {
    // Either OK (1) or Yes (6) counts as consent; any other button, such as No, gives false.
    on_answer(answer.button == kAnswerOk || answer.button == kAnswerYes);
  };
  // The answer arrives later through on_done. The returned bool reports whether MessageBox
  // accepted the request.
  return CModalWndManager::Instance().MessageBox(BoxOwner(), std::move(request));
}

void PlatformUploadHost::ShowNotice(const std::string& caption, const std::string& text, const std::string& ok_text) {
  MessageBoxRequest request;
  request.caption = caption;
  request.message = text;
  request.ok_text = ok_text;
  request.type = kOkBox;
  if (!CModalWndManager::Instance().MessageBox(BoxOwner(), std::move(request)))
    LogToFile_Ex(kLogCategory, "the notice about files left out could not be shown");
}

std::string PlatformUploadHost::NetworkId() { return bridge::BridgeMessageDispatcher::NetworkId(); }

bool PlatformUploadHost::IsEnglish() { return LanguageFlag::Read(); }
