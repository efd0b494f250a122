/*
 * Holds one process-wide host behind a mutex. Current() creates a host with the logging defaults
 * on first use, and Install swaps in another. Each replaced host is kept in a static list, so a
 * reference Current() has already returned stays valid. Every default method here logs one line
 * and answers nothing: an empty id, a null database, an empty optional or false.
 */
#include "bridge/data/DataServiceHost.h"

#include <mutex>
#include <vector>

#include "core/Log.h"

namespace bridge {

namespace {
std::mutex g_host_mutex;
std::shared_ptr<DataServiceHost> g_host;  // guarded by g_host_mutex
}  // namespace

DataServiceHost& DataServiceHost::Current() {
  std::lock_guard lock(g_host_mutex);
  // Created lazily, so after Install(nullptr) the next call builds a fresh default host.
  if (!g_host) g_host = std::make_shared<DataServiceHost>();
  return *g_host;
}

void DataServiceHost::Install(std::shared_ptr<DataServiceHost> host) {
  std::lock_guard lock(g_host_mutex);
  // The previous host is kept: a request on another thread may still use it.
  static std::vector<std::shared_ptr<DataServiceHost>> retired;
  // This list only grows: each replaced host lives until the process ends.
  if (g_host) retired.push_back(g_host);
  g_host = std::move(host);
}

void DataServiceHost::NotAvailable(const char* operation) {
  LogToFile_Ex("dataservice", "%s: not available yet", operation);
}

void DataServiceHost::SetLoginRecord(const LoginRecord&) { NotAvailable("login record"); }
void DataServiceHost::SetUserId(const std::string&) { NotAvailable("user id"); }
// The getters answer empty without logging, unlike the setters, so frequent reads do not fill the
// log.
std::string DataServiceHost::AccountId() const { return {}; }
void DataServiceHost::SetAccountId(const std::string&) { NotAvailable("account id"); }
std::optional<std::string> DataServiceHost::SignWithAccountKey(const std::string&) {
  NotAvailable("sign_hmac_sha1");
  return std::nullopt;
}
void DataServiceHost::SetTransferCredentials(const std::string&, const std::string&) {
  NotAvailable("transfer credentials");
}
std::shared_ptr<CUserDatabase> DataServiceHost::OpenDatabase(const std::string&, bool) {
  NotAvailable("account database");
  return nullptr;
}
std::shared_ptr<CUserDatabase> DataServiceHost::AccountDatabase() const { return nullptr; }
void DataServiceHost::OnSignedIn(const LoginRecord&, const std::string&) { NotAvailable("sign-in hand-offs"); }
void DataServiceHost::ApplySettings(const std::string&) { NotAvailable("settings"); }
std::optional<std::string> DataServiceHost::PendingUploadFileList() {
  NotAvailable("GetPendingUploadFilePath");
  return std::nullopt;
}
std::optional<std::string> DataServiceHost::ClipboardFileList() {
  NotAvailable("GetClipboardFilePath");
  return std::nullopt;
}
bool DataServiceHost::RecordUploadFile(const Json::Value&) {
  NotAvailable("RecordUploadFile");
  return false;
}
bool DataServiceHost::AbortUploadAndCloseChat(const Json::Value&) {
  NotAvailable("AbortUploadAndCloseChat");
  return false;
}
bool DataServiceHost::SetClipboardText(const std::string&) {
  NotAvailable("SetClipBoardData");
  return false;
}
std::optional<Json::Value> DataServiceHost::DescribeClipboard() {
  NotAvailable("GetClipBoardData");
  return std::nullopt;
}

}  // namespace bridge
