#pragma once
// The page bridge's services as the browser process provides them today:
// the window-registry operations go to CCefWndMgr and the desktop, the
// workspace to the platform manager, the download folder to the account's
// settings file, paste and Caps Lock to the desktop's keyboard, pictures to
// the picture viewer, the settings window to its owner; every other service
// (updater, transfers)
// keeps the base class's logging answer until its owner exists.
// Thread rules: as BridgeServices (user-interface thread; the registry's
// look-ups are safe there). Installed by the start-up for the life of the
// browser process.
#include "bridge/browser/BridgeServices.h"
#include "update/UpdaterHolder.h"

class PlatformBridgeServices : public bridge::BridgeServices {
 public:
  // `updater`: not owned, outlives these services; null answers as before.
  explicit PlatformBridgeServices(UpdaterHolder* updater = nullptr) : updater_(updater) {}

  // Where a person looks first in the upload dialog.
  static constexpr const char* kUploadDialogPrompt = "请选择需要上传的文件";

  bool WindowExists(const std::string& window_id) override;
  bool IsWindowVisible(const std::string& window_id, const platform::engine::Browser& asking) override;
  platform::SharedRect WindowRect(const std::string& window_id) override;
  platform::SharedRect LastTalkingRect() override;
  void ExecuteOtherFrameJs(const std::string& window_id, const std::string& script,
                           const std::string& frame_name) override;
  void CloseWindowsForWorkspaceChange() override;
  void RenameWindow(const std::string& old_id, const std::string& new_id) override;

  void SetCurrentWorkspace(const std::string& workspace) override;
  // The in-place update of "downloadDir" in the signed-in account's
  // settings; nothing before sign-in, for a folder that does not exist or
  // for a relative path.
  void SetDownloadDir(const std::string& folder) override;
  // To the platform manager's download tool; "show" with the account's
  // "downloadDir" setting.
  void AddDownloadTask(const std::string& url, const std::string& file_name, const std::string& save_dir,
                       const std::string& file_size) override;
  void ShowDownloadTool() override;

  // Uploads go to the upload manager; the dialog's picks become the
  // pending list and the pages hear "msg_file_pending_upload".
  void AddUploadTask(const std::string& file_path, const std::string& file_id, const std::string& group_id) override;
  void AbortUploadTask(const std::string& file_id) override;
  void OpenUploadFileDialog() override;

  // Control+V into the keyboard, only while one of our windows is active.
  void SendPasteEvent() override;
  bool IsCapsLockOn() override;

  // The notification-area icon; its rectangle is the work area's
  // bottom-right corner.
  bool CreateTray() override;
  void DestroyTray() override;
  platform::SharedRect TrayRect() override;

  // To the picture viewer and its store.
  void ImgPreview(const std::string& address, const std::string& group_id, double send_time) override;
  void SaveNewImageToDB(const std::string& json_text) override;
  void DelPicFromPreGroup(const std::string& group_id, const std::string& msg_id) override;
  // The settings window for the signed-in account's "setting.dat", owned by
  // the window registry's window.
  void ShowSettingWnd() override;

  // To the updater.
  // A refusal reaches the start page as kUpdateRefusedEvent with
  // {"action": <method>, "reason": <plain words>}.
  static constexpr const char* kUpdateRefusedEvent = "msg_update_action_refused";
  bool InstallUpdatePackage() override;
  bool IgnoreUpdatePackage() override;

 private:
  UpdaterHolder* updater_;
};
