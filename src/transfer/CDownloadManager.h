#pragma once
// The download manager as the program holds it: prepared at the start-up
// step "download tool" (the hidden window is made then), fed by the
// bridge (offers, "show", the download folder) and by the sign-in
// (credentials, the account database), and taken down by the orderly quit.
// The rows, transfers and history live in its window, CDownToolWnd.
//
// The user's token is only ever sent to the platform's own servers: the
// library signs for the hosts of the trusted origins alone.
//
// Thread rules: the user-interface thread, except SetTransferCredentials.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transfer/DownloadTool.h"
#include "native/NativeComponent.h"
#include "transfer/CDownToolWnd.h"
#include "transfer/DownToolServices.h"

namespace transfer {

class CDownloadManager : public NativeComponent, public DownloadTool {
 public:
  using ServicesFactory = std::function<DownToolServices()>;
  using OriginsSource = std::function<std::vector<std::string>()>;
  // Both run once, at Prepare: `make_services` gives the window's services,
  // `signed_origins` the origins whose hosts may be signed for.
  CDownloadManager(ServicesFactory make_services, OriginsSource signed_origins);
  ~CDownloadManager() override;

  // ---- NativeComponent ----
  const char* Name() const override { return "download tool"; }
  PreloadStep Step() const override { return PreloadStep::kDownloadTool; }
  void Prepare(HWND platform_window) override;
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override;

  // ---- DownloadTool ----
  void AddDownloadTask(const std::string& url, const std::string& file_name, const std::string& save_dir,
                       const std::string& file_size) override;
  void ShowDownloadTool(const std::string& download_dir) override;
  void SetDownloadFolder(const std::string& download_dir) override;
  void SetTransferCredentials(const std::string& token, const std::string& token_secret) override;
  void SetAccountDatabase(std::shared_ptr<CUserDatabase> database) override;

  CDownToolWnd* window() const { return window_.get(); }

 private:
  void ApplyCredentials();

  ServicesFactory make_services_;
  OriginsSource signed_origins_;
  std::unique_ptr<CDownToolWnd> window_;
  std::shared_ptr<CUserDatabase> database_;

  std::mutex credentials_mutex_;  // the sign-in may come from another thread
  std::optional<std::pair<std::string, std::string>> credentials_;
  std::shared_ptr<const NetfetchLibrary> library_;
};

}  // namespace transfer
