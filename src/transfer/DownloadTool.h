#pragma once
// What the bridge and the sign-in ask of the download tool. The transfer
// library installs its own implementation (CPlatformMgr::SetDownloadTool);
// this base class stands for a program without one: offers are dropped.
//
// Header-only on purpose: the transfer library implements it without
// linking the start-up library.
// Thread rules: the user-interface thread, except SetTransferCredentials
// (any thread: the sign-in runs on the data service's thread).
#include <memory>
#include <string>

class CUserDatabase;

class DownloadTool {
 public:
  virtual ~DownloadTool() = default;

  // A page's AddDownloadTask (URL, file name, save folder, size in bytes).
  virtual void AddDownloadTask(const std::string& url, const std::string& file_name, const std::string& save_dir,
                               const std::string& file_size) {
    (void)url, (void)file_name, (void)save_dir, (void)file_size;
  }
  // ShowDownloadTool with the account's "downloadDir" setting.
  virtual void ShowDownloadTool(const std::string& download_dir) { (void)download_dir; }
  // The settings were applied: the download folder for the tool window,
  // when that window exists (empty: none chosen).
  virtual void SetDownloadFolder(const std::string& download_dir) { (void)download_dir; }
  // The signed-in user's token and token secret.
  virtual void SetTransferCredentials(const std::string& token, const std::string& token_secret) {
    (void)token, (void)token_secret;
  }
  // The signed-in account's database (null: none); its history is shown.
  virtual void SetAccountDatabase(std::shared_ptr<CUserDatabase> database) { (void)database; }
};
