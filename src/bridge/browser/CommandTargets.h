#pragma once
// The services the numbered commands reach outside the browser windows:
// the notification-area icon, screen capture, the updater, sounds, audio
// meetings, the external-account login and the skin selection. Start-up
// installs one object that forwards each call to the service that owns it;
// until then every default here logs the request and answers what the
// command table gives (0, "no screenshot window").
//
// Thread rules: every method is called on the user-interface thread, from
// the command dispatcher. Install with CommandTargets::Install at start-up;
// the object lives until exit (or until replaced, tests).
#include <json/value.h>

#include <string>
#include <vector>

#include "platform/WindowTypes.h"

class CommandTargets {
 public:
  virtual ~CommandTargets() = default;

  static CommandTargets& Current();
  // Null puts the logging defaults back.
  static void Install(CommandTargets* targets);

  // ---- notification-area icon ----
  virtual int CreateTrayIcon();            // 201
  virtual int BlinkTrayIcon(int count);    // 203
  virtual int SetTrayIconGray(bool gray);  // 211

  // ---- screen capture ----
  // Whether the screenshot hot-key window exists.
  virtual bool ScreenshotWindowExists();
  // Starts a capture through that window; it restores `sender` afterwards
  // when `hide` hid it.
  virtual int StartCapture(HWND sender, bool hide);  // 204

  // ---- updater ----
  // automatic: the update thread with its delay, else one check at once.
  virtual int CheckForUpdates(bool automatic);  // 205
  virtual int DownloadOfferedUpdate();          // 206

  // ---- sounds ----
  virtual int PlayRingTone();                   // 300 ("yjm.mp3")
  virtual int StopRingTone();                   // 301
  virtual int PlayNotificationSound(int type);  // 302

  // ---- audio meetings ----
  virtual int OpenAM(const std::string& group_id, bool join);                                        // 304
  virtual int AMStateChange(const std::vector<std::string>& group_ids, bool is_new);                 // 306
  virtual int AMGrpInfo(const Json::Value& group_infos);                                             // 307
  virtual int AMState_Req(const std::vector<std::string>& group_ids, const std::string& person_id);  // 308
  virtual int AMSupport_Req(const std::string& eid);                                                 // 309
  virtual int ExitGroup_Notify(const std::string& group_id, int type);                               // 310
  virtual int ChangeEnterprice_Notify();                                                             // 311

  // ---- external-account login ----
  virtual int StartExternalLogin(int type);  // 305

  // ---- skins ----
  virtual int ChangeSkin(const std::string& skin_name);  // 116

 protected:
  // One log line: "<operation>: no service available yet".
  static int NotAvailable(const char* operation);
};
