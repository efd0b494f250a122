#pragma once
// What the browser-side bridge asks of the services behind it: the window
// registry, the notification-area icon, the updater, the picture viewer,
// downloads, uploads, the settings window, input injection and the
// platform manager. Start-up installs one object that forwards each call to
// the service that owns it; every default here logs that the service is
// not available and answers "nothing there" (false, an empty rectangle),
// except the autorun entry, which it reads and writes itself.
//
// Thread rules: every method is called on the user-interface thread, from
// the message dispatch. Install with SetBridgeServices at start-up; the
// object then lives until exit (or until replaced, tests).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/os/SharedAnswerSlot.h"

namespace bridge {

class BridgeServices {
 public:
  virtual ~BridgeServices() = default;

  // ---- window registry ----
  virtual bool WindowExists(const std::string& window_id);
  // The window `window_id`, or the window showing `asking` for an empty id,
  // exists and is visible.
  virtual bool IsWindowVisible(const std::string& window_id, const platform::engine::Browser& asking);
  virtual platform::SharedRect WindowRect(const std::string& window_id);
  virtual platform::SharedRect LastTalkingRect();
  // Runs `script` in the frame `frame_name` (main frame for "") of the
  // window `window_id`; nothing when either is missing.
  virtual void ExecuteOtherFrameJs(const std::string& window_id, const std::string& script,
                                   const std::string& frame_name);
  // Closes every browser window except "main", "message" and "start_007".
  virtual void CloseWindowsForWorkspaceChange();
  virtual void RenameWindow(const std::string& old_id, const std::string& new_id);

  // ---- autorun entry ----
  virtual bool AutorunExists();
  virtual void SetAutorun(bool on);

  // ---- notification-area icon ----
  virtual bool CreateTray();
  virtual void DestroyTray();
  virtual platform::SharedRect TrayRect();
  // The edge of the desktop's panel: 0 left, 1 top, 2 right, 3 bottom.
  virtual int TaskbarEdge();

  // ---- updater ----
  // True when the downloaded package went to the updater / the offered
  // version is now ignored; false when there is nothing to install or
  // ignore (the implementation tells the pages why).
  virtual bool InstallUpdatePackage();
  virtual bool IgnoreUpdatePackage();

  // ---- platform manager ----
  virtual void SetCurrentWorkspace(const std::string& workspace);
  virtual void SetDownloadDir(const std::string& folder);

  // ---- picture viewer and picture store ----
  virtual void ImgPreview(const std::string& first, const std::string& second, double number);
  virtual void SaveNewImageToDB(const std::string& image);
  virtual void DelPicFromPreGroup(const std::string& first, const std::string& second);

  // ---- downloads ----
  virtual void AddDownloadTask(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
  virtual void ShowDownloadTool();

  // ---- uploads ----
  virtual void AddUploadTask(const std::string& a, const std::string& b, const std::string& c);
  virtual void AbortUploadTask(const std::string& id);
  virtual void OpenUploadFileDialog();

  // ---- settings window ----
  virtual void ShowSettingWnd();

  // ---- desktop shell (DesktopShell; starts real programs) ----
  // Opens `folder` in the file manager, with `select_name` selected when it
  // is a plain name of a file inside it; true when a program started.
  virtual bool OpenFolder(const std::string& folder, const std::optional<std::string>& select_name);
  // Opens `path` with its default application; `answer` gets 0, -1, -3 or
  // -4 (DesktopShell::OpenPath), possibly later and on another thread.
  virtual void OpenPath(const std::string& path, std::function<void(int)> answer);

  // ---- input ----
  // Control down, V down, V up, Control up into the system input queue.
  virtual void SendPasteEvent();
  // Caps Lock is toggled on and its key is not held down.
  virtual bool IsCapsLockOn();

 protected:
  // One log line: "<operation>: no service available yet".
  static void NotAvailable(const char* operation);
};

// The installed services (the logging defaults until one is installed).
BridgeServices& CurrentBridgeServices();
void SetBridgeServices(std::shared_ptr<BridgeServices> services);

}  // namespace bridge
