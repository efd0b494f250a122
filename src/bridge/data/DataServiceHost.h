#pragma once
// What the data service needs from outside the bridge: the platform
// manager's signed-in user, the signing library, the account database, the
// account's settings, and the hand-offs to the transfers, skins, meetings,
// uploads and the clipboard. Start-up installs one implementation; every
// default here logs that the service is not there yet and answers
// "nothing" (no account, no database, false), so the data service answers
// its failure texts until the parts behind it exist.
//
// Thread rules: the methods marked "any thread" are called on the engine's
// input-output threads, possibly several at once; those marked "UI thread"
// only on the user-interface thread (the data service hands them over and
// waits). Install at start-up; the object then lives until replaced.
#include <json/value.h>

#include <memory>
#include <optional>
#include <string>

#include "core/LoginRecord.h"

class CUserDatabase;

namespace bridge {

class DataServiceHost {
 public:
  virtual ~DataServiceHost() = default;

  static DataServiceHost& Current();
  // Null puts the logging defaults back.
  static void Install(std::shared_ptr<DataServiceHost> host);

  // ---- the signed-in user (any thread) ----
  virtual void SetLoginRecord(const LoginRecord& record);
  virtual void SetUserId(const std::string& user_id);
  virtual std::string AccountId() const;
  virtual void SetAccountId(const std::string& account_id);

  // ---- signing library (any thread) ----
  // The signing library's HMAC-SHA1 of `text` with the configured account
  // key; empty when the library or its export is missing.
  virtual std::optional<std::string> SignWithAccountKey(const std::string& text);

  // ---- transfers (any thread) ----
  // The configured consumer pair and the user's token pair go to the
  // download tool and, when registered, to the upload library.
  virtual void SetTransferCredentials(const std::string& token, const std::string& token_secret);

  // ---- the account database (UI thread) ----
  // Opens "userdb.dat" of the folder `folder_id` with its tables. For the
  // signed-in account (`for_account`) it becomes the platform manager's
  // database and the download tool's history is reloaded. Null when it
  // could not be opened at all.
  virtual std::shared_ptr<CUserDatabase> OpenDatabase(const std::string& folder_id, bool for_account);
  // The account's open database, or null (any thread).
  virtual std::shared_ptr<CUserDatabase> AccountDatabase() const;

  // ---- after sign-in and settings (UI thread) ----
  // Skins re-read the account's settings, the settings text is applied and
  // the meeting logic learns the user.
  virtual void OnSignedIn(const LoginRecord& record, const std::string& settings_text);
  virtual void ApplySettings(const std::string& settings_text);

  // ---- uploads (any thread) ----
  // The lists are the uploads' file-list texts; empty when not available.
  virtual std::optional<std::string> PendingUploadFileList();
  virtual std::optional<std::string> ClipboardFileList();
  virtual bool RecordUploadFile(const Json::Value& record);
  virtual bool AbortUploadAndCloseChat(const Json::Value& request);

  // ---- clipboard (any thread) ----
  virtual bool SetClipboardText(const std::string& text);
  // {"type": integer, "value": text}; empty when not available.
  virtual std::optional<Json::Value> DescribeClipboard();

 protected:
  // One log line: "<operation>: not available yet".
  static void NotAvailable(const char* operation);
};

}  // namespace bridge
