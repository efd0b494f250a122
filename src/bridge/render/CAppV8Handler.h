#pragma once
// The method handler behind `appMgr`: one per render process, shared by all
// its script contexts. Install() puts a fresh `appMgr` object with the 55
// functions (in their fixed order, which is also the order of its keys) on
// a context's global object; Execute() runs one method by name.
//
// Methods answer in the render process, forward a message to the browser
// process without waiting, or wait for the browser's answer in the shared
// slot (SyncCallClient). Required argument counts that are not met give the
// method's fixed result and do nothing else.
//
// Thread rules: render thread only. `process` and `state` outlive the
// handler; the functions installed in contexts keep the handler alive.
#include <memory>
#include <string>
#include <vector>

#include "bridge/render/RenderProcessState.h"
#include "bridge/render/SyncCallClient.h"
#include "platform/engine/App.h"

class CAppV8Handler : public std::enable_shared_from_this<CAppV8Handler> {
 public:
  using Method = platform::jsc::JsValue (CAppV8Handler::*)(platform::jsc::NativeCall&);
  struct MethodEntry {
    const char* name;
    Method method;
  };

  static constexpr const char* kProgramVersion = "6.0.3";
  static constexpr const char* kProgramBuild = "20161113";
  static constexpr const char* kSetupFromFile = "SetupFrom.cfg";

  CAppV8Handler(platform::engine::RenderProcess& process, bridge::RenderProcessState& state);

  // The 55 methods in their fixed order.
  static const std::vector<MethodEntry>& Methods();

  // Creates `appMgr` on the context's global object.
  void Install(const platform::jsc::JsContext& context);
  // Deletes it again (the context is going).
  static void Uninstall(const platform::jsc::JsContext& context);

  // Runs the method `name`; an unknown name answers undefined.
  platform::jsc::JsValue Execute(const std::string& name, platform::jsc::NativeCall& call);

  // Replaces the waiting-call transport (tests use a short time-out).
  void SetSyncCallClient(std::unique_ptr<bridge::SyncCallClient> client) { sync_client_ = std::move(client); }

 private:
  platform::jsc::JsValue GetRunEnv(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetNetwork(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SetNetwork(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetTrayPos(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetDiskSerialNumber(platform::jsc::NativeCall& call);
  platform::jsc::JsValue IsWindowExist(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetWindowRect(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetLastTalkingWndPos(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetCurrWorkspace(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SetCurrWorkspace(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SetAutoRun(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetAutoRun(platform::jsc::NativeCall& call);
  platform::jsc::JsValue CreateTray(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ExecuteOtherFrameJs(platform::jsc::NativeCall& call);
  platform::jsc::JsValue IsVisible(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetProgramVersion(platform::jsc::NativeCall& call);
  platform::jsc::JsValue DestroyTray(platform::jsc::NativeCall& call);
  platform::jsc::JsValue InstallUpdatePackage(platform::jsc::NativeCall& call);
  platform::jsc::JsValue IgnoreUpdatePackage(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ModifyWindowID(platform::jsc::NativeCall& call);
  platform::jsc::JsValue PrepareChangeWorkSpace(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SaveFile(platform::jsc::NativeCall& call);
  platform::jsc::JsValue OpenDir(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetSaveFileName(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetDownloadDir(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SetDownloadDir(platform::jsc::NativeCall& call);
  platform::jsc::JsValue OpenFile(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetThirdPartLoginData(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ClearThirdPartLoginData(platform::jsc::NativeCall& call);
  platform::jsc::JsValue OpenUploadFileDialog(platform::jsc::NativeCall& call);
  platform::jsc::JsValue Log(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ImgPreview(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetOSInfo(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GoBack(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SetTokenInfo(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SaveImageToDisk(platform::jsc::NativeCall& call);
  platform::jsc::JsValue AddDownloadTask(platform::jsc::NativeCall& call);
  platform::jsc::JsValue AddUploadTask(platform::jsc::NativeCall& call);
  platform::jsc::JsValue AbortUploadTask(platform::jsc::NativeCall& call);
  platform::jsc::JsValue WriteUserData(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ReadUserData(platform::jsc::NativeCall& call);
  platform::jsc::JsValue IsInSessionContainer(platform::jsc::NativeCall& call);
  platform::jsc::JsValue Add2SessionContainer(platform::jsc::NativeCall& call);
  platform::jsc::JsValue DelFromSessionContainer(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ClearSessionContainer(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetAllSesssion(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ClearGarbage(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ShowDownloadTool(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetCapsLockStatus(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ShowSettingWnd(platform::jsc::NativeCall& call);
  platform::jsc::JsValue GetSetupFrom(platform::jsc::NativeCall& call);
  platform::jsc::JsValue ExecuteJBCallback(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SaveNewImageToDB(platform::jsc::NativeCall& call);
  platform::jsc::JsValue DelPicFromPreGroup(platform::jsc::NativeCall& call);
  platform::jsc::JsValue SendPasteEvent(platform::jsc::NativeCall& call);

  // A message to the browser process that names the calling frame's
  // committed address, which the browser side judges.
  platform::engine::ProcessMessage FromCaller(platform::jsc::NativeCall& call, const std::string& name,
                                              platform::engine::ListValue arguments) const;
  // Sends a message of `name` with `arguments`; false without a browser.
  bool Send(platform::jsc::NativeCall& call, const std::string& name, platform::engine::ListValue arguments = {});
  // A waiting call; nullopt without a browser, transport or own answer.
  std::optional<platform::SlotAnswer> Wait(platform::jsc::NativeCall& call, const std::string& name,
                                           platform::engine::ListValue arguments = {});
  platform::jsc::JsValue WaitForBool(platform::jsc::NativeCall& call, const std::string& name,
                                     platform::engine::ListValue arguments = {});
  platform::jsc::JsValue RectObject(platform::jsc::NativeCall& call, const platform::SharedRect& rect);

  platform::engine::RenderProcess& process_;
  bridge::RenderProcessState& state_;
  std::unique_ptr<bridge::SyncCallClient> sync_client_;
  bool sync_client_tried_ = false;
};
