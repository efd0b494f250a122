#pragma once
// The data service's host as the browser process provides it today: the
// signed-in user and the account database live in the platform manager,
// the account's settings are applied through the settings code, and the
// signing library signs the account name, the clipboard service copies
// and describes the pages' clipboard content, and the upload manager lists
// the files to upload and takes the upload library's credentials. The
// downloads, skins and meetings keep the base class's "not available yet" answers
// until their owners exist; hand-offs to them are the hooks here.
// Thread rules: as DataServiceHost. Installed by the start-up for the life
// of the browser process.
#include <functional>

#include "bridge/data/DataServiceHost.h"
#include "native/NativeToolkit.h"

class PlatformDataServiceHost : public bridge::DataServiceHost {
 public:
  // `sign` is the signing library's account signature (empty function: no
  // library).
  using Signer = std::function<std::optional<std::string>(const std::string& text)>;
  // `toolkit` learns of each sign-in (the skin of the account's settings)
  // while it exists; this host may outlive it and never keeps it alive.
  explicit PlatformDataServiceHost(Signer sign, std::weak_ptr<NativeToolkit> toolkit = {});

  void SetLoginRecord(const LoginRecord& record) override;
  void SetUserId(const std::string& user_id) override;
  std::string AccountId() const override;
  void SetAccountId(const std::string& account_id) override;
  std::optional<std::string> SignWithAccountKey(const std::string& text) override;
  void SetTransferCredentials(const std::string& token, const std::string& token_secret) override;
  std::shared_ptr<CUserDatabase> OpenDatabase(const std::string& folder_id, bool for_account) override;
  std::shared_ptr<CUserDatabase> AccountDatabase() const override;
  void OnSignedIn(const LoginRecord& record, const std::string& settings_text) override;
  void ApplySettings(const std::string& settings_text) override;
  std::optional<std::string> PendingUploadFileList() override;
  std::optional<std::string> ClipboardFileList() override;
  bool RecordUploadFile(const Json::Value& record) override;
  bool AbortUploadAndCloseChat(const Json::Value& request) override;
  bool SetClipboardText(const std::string& text) override;
  std::optional<Json::Value> DescribeClipboard() override;

 private:
  Signer sign_;
  std::weak_ptr<NativeToolkit> toolkit_;
};
