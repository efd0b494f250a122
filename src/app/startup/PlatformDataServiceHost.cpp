/*
 * Serves the data service's host calls in the browser process. The signed-in identity and the
 * single account database are kept in CPlatformMgr, and signing goes through the injected Signer.
 * Transfer credentials fan out to the upload manager, the downloads and the tray icon. Clipboard
 * and upload-list questions go to ClipBoardManager, PendingUploadFiles and CUploadManager.
 * OnSignedIn hands on whatever database OpenDatabase last stored. The toolkit is held weakly and
 * told of each sign-in only while it lives.
 */
#include "app/startup/PlatformDataServiceHost.h"

#include "core/Log.h"
#include "core/SettingsTargets.h"
#include "core/UserFolders.h"
#include "core/UserSettings.h"
#include "app/startup/CPlatformMgr.h"
#include "native/CShotHotKeyWnd.h"
#include "native/CTrayIcon.h"
#include "db/CUserDatabase.h"
#include "core/SigningSettings.h"
#include "services/ClipBoardManager.h"
#include "transfer/CUploadManager.h"
#include "transfer/PendingUploadFiles.h"

namespace {
constexpr const char* kLogCategory = "dataservice";
}  // namespace

PlatformDataServiceHost::PlatformDataServiceHost(Signer sign, std::weak_ptr<NativeToolkit> toolkit)
    : sign_(std::move(sign)), toolkit_(std::move(toolkit)) {}

void PlatformDataServiceHost::SetLoginRecord(const LoginRecord& record) {
  CPlatformMgr::Instance().SetLoginRecord(record);
}

void PlatformDataServiceHost::SetUserId(const std::string& user_id) { CPlatformMgr::Instance().SetUserId(user_id); }

std::string PlatformDataServiceHost::AccountId() const { return CPlatformMgr::Instance().AccountId(); }

void PlatformDataServiceHost::SetAccountId(const std::string& account_id) {
  CPlatformMgr::Instance().SetAccountId(account_id);
}

std::optional<std::string> PlatformDataServiceHost::SignWithAccountKey(const std::string& text) {
  // An empty Signer means there is no signing library, so the base class answers instead.
  if (!sign_) return DataServiceHost::SignWithAccountKey(text);
  return sign_(text);
}

void PlatformDataServiceHost::SetTransferCredentials(const std::string& token, const std::string& token_secret) {
  // The values themselves are never logged.
  const SigningSettings signing = SigningSettings::Read();
  // The consumer pair comes from the signing settings, read again on each call; the token pair
  // comes from the caller. An empty token marks the tray as signed out.
  CUploadManager::Instance().SetOAuthParam(signing.consumer_secret, signing.consumer_key, token, token_secret);
  CPlatformMgr::Instance().Downloads().SetTransferCredentials(token, token_secret);
  CTrayIcon::Instance().SetSignedIn(!token.empty());
  LogToFile_Ex(kLogCategory, "transfer credentials set");
}

std::shared_ptr<CUserDatabase> PlatformDataServiceHost::OpenDatabase(const std::string& folder_id, bool for_account) {
  const std::filesystem::path path = UserFolders::DatabasePath(folder_id);
  // An id with no database path returns null before the open database is closed, so the previous
  // user's database stays open.
  if (path.empty()) return nullptr;
  CPlatformMgr& manager = CPlatformMgr::Instance();
  // One holder for the process: another user's opening reuses it, after
  // closing what the previous user had open.
  std::shared_ptr<CUserDatabase> database = manager.UserDatabase();
  if (database) {
    database->Close();
  } else {
    database = std::make_shared<CUserDatabase>();
  }
  database->SetPath(path.string());
  // Each step runs only if the one before returned 0. The holder is stored and returned even when
  // opening failed.
  if (database->Open() == 0 && database->InitPersonTable() == 0) database->InitFileTable();
  manager.SetUserDatabase(database);
  // for_account only decides whether the log line is written.
  if (for_account) {
    LogToFile_Ex(kLogCategory, "account database opened");
  }
  return database;
}

std::shared_ptr<CUserDatabase> PlatformDataServiceHost::AccountDatabase() const {
  return CPlatformMgr::Instance().UserDatabase();
}

void PlatformDataServiceHost::OnSignedIn(const LoginRecord& /*record*/, const std::string& settings_text) {
  // The meeting logic learns of the sign-in once it exists.
  CPlatformMgr::Instance().Downloads().SetAccountDatabase(CPlatformMgr::Instance().UserDatabase());
  const std::string account = AccountId();
  // Before an account id is set, the shortcut window gets an empty settings path.
  native::CShotHotKeyWnd::Instance().SetSettingsPath(account.empty() ? std::filesystem::path()
                                                                     : UserFolders::SettingsPath(account));
  // Empty settings text is not applied, but the toolkit is still told, with that empty text.
  if (!settings_text.empty()) ApplySettings(settings_text);
  if (std::shared_ptr<NativeToolkit> toolkit = toolkit_.lock()) toolkit->OnSignedIn(settings_text);
}

void PlatformDataServiceHost::ApplySettings(const std::string& settings_text) {
  // Applies to whatever SettingsTargets::Current() is at the time, unlike the bridge services,
  // which use LoggingSettingsTargets.
  UserSettings settings(SettingsTargets::Current());
  settings.ApplySettings(settings_text);
}

bool PlatformDataServiceHost::SetClipboardText(const std::string& text) {
  // Empty text is refused before the clipboard is touched.
  if (text.empty()) return false;
  return ClipBoardManager::Instance().WritePrivate(text);
}

std::optional<Json::Value> PlatformDataServiceHost::DescribeClipboard() {
  Json::Value answer = ClipBoardManager::Instance().Describe();
  // Files on the clipboard stand in for the pending lists until the next
  // drop or pick.
  if (answer["type"].asInt() == ClipBoardManager::kFiles) PendingUploadFiles::Instance().ClearSelection();
  // The description is always returned, so the optional is never empty here.
  return answer;
}

std::optional<std::string> PlatformDataServiceHost::PendingUploadFileList() {
  // The list reflects PendingUploadFiles::Current(), which DescribeClipboard may have cleared just
  // before.
  return CUploadManager::Instance().PendingUploadFileList(PendingUploadFiles::Instance().Current());
}

std::optional<std::string> PlatformDataServiceHost::ClipboardFileList() {
  return CUploadManager::Instance().ClipboardFileList(ClipBoardManager::Instance().ListFiles());
}

bool PlatformDataServiceHost::RecordUploadFile(const Json::Value& record) {
  return CUploadManager::Instance().RecordUploadFile(record);
}

bool PlatformDataServiceHost::AbortUploadAndCloseChat(const Json::Value& request) {
  return CUploadManager::Instance().AbortUploadAndCloseChat(request);
}
