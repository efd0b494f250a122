#pragma once
// The download tool window ("下载管理"): the file a page offered, the
// choice of folder, one row per download with progress, speed, result and
// actions, and the account's download history (the "tb_File" table).
// There is one, made hidden at start-up and kept for the whole run;
// closing it hides it, unless the program quits.
//
// The transfers run in libnetfetch.so. Its threads never touch this
// window: they push copies of their reports into a callback hub, which
// wakes the window with kWakeMessage; the window then applies them. When
// the window goes away the hub is detached and running transfers are told
// to stop, so no report reaches a destroyed window.
//
// Page-supplied file names must stay one entry of the chosen folder (see
// SafeFileName); a save folder must be an absolute path. Opening a
// downloaded program, script or launcher shows it in its folder instead of
// running it.
//
// Thread rules: the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "native/toolkit/HostWnd.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/Menu.h"
#include "transfer/DownToolServices.h"
#include "transfer/DownloadCallbackHub.h"
#include "transfer/DownloadRow.h"

class CUserDatabase;

namespace transfer {

class CDownToolWnd : public native::HostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_DOWNTOOLWND";
  static constexpr const char* kMenu = "LAYOUT:XML_MENU_DOWN_TOOL";
  static constexpr UINT kWakeMessage = WM_USER + 1;      // the hub has reports
  static constexpr UINT kReloadMessage = WM_USER + 3;    // read the history
  static constexpr UINT kFillPathMessage = WM_USER + 4;  // default folder into an empty edit
  static constexpr UINT kQuitMessage = WM_USER + 100;
  static constexpr UINT kContextMenuMessage = WM_USER + 5;  // wParam: the row
  static constexpr UINT_PTR kStatusTimerId = 2;
  static constexpr UINT kStatusTimerPeriodMs = 1000;
  static constexpr const char* kRetryBoxId = "id_msgbox_retry_download";
  static constexpr std::size_t kHistoryLimit = 500;
  // Menu commands.
  enum Command { kCmdDelete = 1, kCmdOpen = 2, kCmdShowFolder = 3, kCmdRestart = 4, kCmdStop = 5 };

  explicit CDownToolWnd(DownToolServices services);
  ~CDownToolWnd() override;

  // A page offers a file (AddDownloadTask); nothing is fetched until the
  // user presses "下载". A file name that cannot be one folder entry is
  // refused (false, logged).
  bool OfferDownload(const std::string& url, const std::string& file_name, const std::string& save_dir,
                     const std::string& size_text);
  // ShowDownloadTool: shown, in front, the account's "downloadDir"
  // setting (empty when none) as the default folder.
  void ShowTool(const std::string& download_dir);
  // The settings' download folder changed: it becomes the default folder
  // and the one the box shows.
  void SetDefaultFolder(const std::string& download_dir);
  // Sign-in: the account's database (null: none) and a history reload.
  void SetDatabase(std::shared_ptr<CUserDatabase> database);

  // ---- for the program's wiring and tests ----
  const std::vector<std::unique_ptr<DownloadRow>>& rows() const { return rows_; }
  DownloadRow* rowOfItem(const native::Control* item) const;
  DownloadRow* rowOfUrl(const std::string& url) const;
  native::ListControl* list() const { return list_; }
  // The greyed items of the context menu for a row.
  static std::vector<int> GreyedCommands(const DownloadRow& row);
  const native::Menu& lastMenu() const { return menu_; }

 protected:
  void onInitDialog() override;
  void onEvent(const native::ControlEvent& event) override;
  void onTimer(UINT_PTR id) override;
  void onCommand(int command) override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() override;

 private:
  bool english() const;
  std::string text(const char* key) const;
  std::string TrimmedSavePath();
  void StartOffered();
  // True when the URL must not get a new row (see the duplicate rules).
  bool IsDuplicate(const std::string& url);
  void Restart(DownloadRow& row);
  bool IsAllowedFolder(const std::string& save_dir) const;
  void StartTransfer(DownloadRow& row);
  DownloadRow& AddRow(const std::string& url, const std::string& save_dir, const std::string& file_name,
                      const std::string& size_text);
  void ApplyEvents();
  void ApplyProgress(DownloadRow& row, const DownloadEvent& event);
  void ApplyState(DownloadRow& row);
  void WriteHistory(DownloadRow& row, bool fresh_time);
  void ReloadHistory();
  void MarkFileNotFound(DownloadRow& row);
  void OpenRowFile(DownloadRow& row);
  void ShowInFolder(const DownloadRow& row);
  void DeleteOrStop(DownloadRow& row);
  void StopRow(DownloadRow& row);
  void RemoveRow(DownloadRow& row);
  void BrowseFolder();
  void RefreshStatusBar();
  void OpenContextMenu(int row_index);
  DownloadRow* SelectedRow() const;

  DownToolServices services_;
  std::shared_ptr<DownloadCallbackHub> hub_;
  std::string offered_url_, offered_name_, offered_dir_, offered_size_text_;
  std::string default_dir_;
  std::string last_browsed_dir_;
  // Folders the person picked in the folder dialog: the only hidden or
  // private folders a download may go to.
  std::set<std::filesystem::path> chosen_dirs_;
  bool exiting_ = false;
  std::vector<std::unique_ptr<DownloadRow>> rows_;
  std::uint64_t next_row_id_ = 1;
  std::uint64_t next_transfer_id_ = 1;
  std::shared_ptr<CUserDatabase> database_;
  std::uint64_t pending_retry_ = 0;  // row id awaiting the retry box's answer
  std::uint64_t menu_row_ = 0;       // row the context menu was opened for
  native::Menu menu_;
  native::ListControl* list_ = nullptr;
  native::Control* edit_save_path_ = nullptr;
};

}  // namespace transfer
