/*
 * Keeps the process's upload state behind one mutex: the library's entry points, the file paths
 * offered to pages, the running native upload records and the uploads pages report themselves.
 * LoadLibrary fills the entry points once, Configure and SetOAuthParam pass settings to them,
 * ListFiles marks paths as offered, and AddUploadTask starts uploads only for those paths. Library
 * threads call OnUploadProgress and OnUploadResult with the task's UPLOAD_PARAMS as context, and
 * Finish removes the record and reports the outcome through the host. Calls into the library or
 * the host use copies taken under the lock and run after it is released.
 */
#include "transfer/CUploadManager.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "bridge/StyledJson.h"
#include "core/Log.h"
#include "core/OutsideJson.h"
#include "core/SiblingFiles.h"
#include "platform/os/SharedLibrary.h"
#include "platform/os/Utf16.h"
#include "transfer/UploadFileList.h"
#include "transfer/UploadManagerHost.h"

namespace {

constexpr const char* kLogCategory = "UploadManager";

// The body parsed as JSON; null when it is not JSON.
Json::Value ParsedOrNull(const std::string& body) {
  auto value = OutsideJson::Parse(body);
  // A failed parse yields a null Json::Value, so a success body that is not JSON reaches the pages
  // as null, not as raw text.
  return value ? std::move(*value) : Json::Value();
}

// JsonCpp's own conversion to text: null gives an empty string, a boolean its word, 7 gives "7";
// an object or array gives nullopt so the caller refuses the record.
std::optional<std::string> LooseText(const Json::Value& value) {
  if (value.isNull() || value.isString() || value.isBool() || value.isNumeric()) return value.asString();
  return std::nullopt;
}

// Null reads as false and a number as true when non-zero, so 2 is true; a string, object or array
// gives nullopt.
std::optional<bool> LooseFlag(const Json::Value& value) {
  if (value.isNull() || value.isBool() || value.isNumeric()) return value.asBool();
  return std::nullopt;
}

// Unlike LooseText, only a real string counts; a missing key or any other type gives an empty
// string, which later means all groups or no id.
std::string StringMember(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

CUploadManager& CUploadManager::Instance() {
  // Created on first use and never deleted, so callbacks arriving late in process exit still find
  // a live manager.
  static CUploadManager* manager = new CUploadManager();  // lives until process exit
  return *manager;
}

// Starts with a default host so host() never returns null; SetHost keeps that true.
CUploadManager::CUploadManager() : host_(std::make_shared<UploadManagerHost>()) {}

CUploadManager::~CUploadManager() = default;

// ---------------------------------------------------------------------------
// Set-up

bool CUploadManager::LoadLibrary(const std::filesystem::path& program_folder) {
  // Only the first call's folder counts: if that load fails, library_ stays null and later calls
  // return false without retrying.
  std::call_once(load_once_, [&] {
    const std::filesystem::path path = program_folder / SiblingFiles::FileName(Sibling::kUpload);
    std::string error;
    std::unique_ptr<platform::SharedLibrary> library = platform::SharedLibrary::Open(path, &error);
    if (!library) {
      LogToFile_Ex(kLogCategory, "upload library %s not loaded: %s", path.c_str(), error.c_str());
      return;
    }
    // Any lookup may yield null; every caller checks an entry point before calling it.
    UploadEntryPoints points;
    points.add_oauth_upload_task =
        library->Function<int32_t(const UploadTaskHead*, const char16_t*, const char16_t*)>("add_oauth_upload_task");
    points.upload_set_oauth_param =
        library->Function<void(const char16_t*, const char16_t*, const char16_t*, const char16_t*)>(
            "upload_set_oauth_param");
    points.stop_all_uploading = library->Function<void()>("stop_all_uploading");
    points.upload_set_signed_hosts = library->Function<void(const char*)>("upload_set_signed_hosts");
    points.upload_set_ca_file = library->Function<void(const char*)>("upload_set_ca_file");
    LogToFile_Ex(kLogCategory, "upload library %s loaded (add task %d, oauth %d, stop all %d)", path.c_str(),
                 points.add_oauth_upload_task != nullptr, points.upload_set_oauth_param != nullptr,
                 points.stop_all_uploading != nullptr);
    library_ = std::move(library);
    // Published under the mutex, because other threads read entry_points_ through entry_points().
    SetEntryPoints(points);
  });
  return library_ != nullptr;
}

void CUploadManager::SetEntryPoints(const UploadEntryPoints& entry_points) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_points_ = entry_points;
}

void CUploadManager::Configure(const UploadSettings& settings) {
  const std::optional<std::string> host = UploadSettings::HostOfServer(settings.server);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A server from which HostOfServer extracts no host falls back to kDefaultServer, so
    // AddUploadTask always builds addresses from a usable server.
    server_ = host ? settings.server : UploadSettings::kDefaultServer;
  }
  const UploadEntryPoints points = entry_points();
  // Signing stays limited to the configured servers: without the library
  // being told, it signs nothing at all.
  if (points.upload_set_signed_hosts) points.upload_set_signed_hosts(settings.signed_hosts.c_str());
  if (points.upload_set_ca_file) points.upload_set_ca_file(settings.ca_file.c_str());
}

void CUploadManager::SetHost(std::shared_ptr<UploadManagerHost> host) {
  std::lock_guard<std::mutex> lock(mutex_);
  host_ = host ? std::move(host) : std::make_shared<UploadManagerHost>();
}

void CUploadManager::SetOAuthParam(const std::string& consumer_secret, const std::string& consumer_key,
                                   const std::string& token, const std::string& token_secret) {
  const UploadEntryPoints points = entry_points();
  if (!points.upload_set_oauth_param) return;
  // The library takes UTF-16 pointers; the array keeps the four converted strings alive until the
  // call returns.
  const std::u16string values[] = {platform::Utf8ToUtf16(consumer_secret), platform::Utf8ToUtf16(consumer_key),
                                   platform::Utf8ToUtf16(token), platform::Utf8ToUtf16(token_secret)};
  points.upload_set_oauth_param(values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str());
}

// A shared_ptr copy lets the caller keep using the host after the lock is released, even if
// SetHost replaces it meanwhile.
std::shared_ptr<UploadManagerHost> CUploadManager::host() {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_;
}

UploadEntryPoints CUploadManager::entry_points() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry_points_;
}

// ---------------------------------------------------------------------------
// File lists

std::string CUploadManager::PendingUploadFileList(const std::vector<std::string>& paths) {
  return ListFiles(paths, false);
}

std::string CUploadManager::ClipboardFileList(const std::vector<std::string>& paths) { return ListFiles(paths, true); }

std::string CUploadManager::ListFiles(const std::vector<std::string>& paths, bool from_clipboard) {
  const std::shared_ptr<UploadManagerHost> the_host = host();
  const UploadFileList::Result list = UploadFileList::Build(
      paths, from_clipboard ? UploadFileList::Source::kClipboard : UploadFileList::Source::kPending,
      the_host->IsEnglish());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing in this file erases offered_paths_, so a path once offered stays uploadable.
    offered_paths_.insert(list.offered_paths.begin(), list.offered_paths.end());
  }
  if (list.notice) the_host->ShowNotice(list.notice->caption, list.notice->text, list.notice->ok_text);
  // A data-service JSON answer: the styled writer's layout, as for every
  // other one.
  return bridge::StyledJsonText(list.answer);
}

// ---------------------------------------------------------------------------
// Uploads

void CUploadManager::Fail(const std::string& file_id, const char* why) {
  LogToFile_Ex(kLogCategory, "upload of file id %s refused: %s", file_id.c_str(), why);
  // The same fail event a finished upload sends, with httpCode 0 and an empty response, so the
  // page stops waiting.
  Json::Value data(Json::objectValue);
  data["httpResponse"] = "";
  data["fileId"] = file_id;
  data["httpCode"] = 0;
  host()->SendToPages(kFailEvent, data);
}

void CUploadManager::AddUploadTask(const std::string& file_path, const std::string& file_id,
                                   const std::string& group_id) {
  bool chosen = false;
  std::string server;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A page may name any path; only what the user chose (dialog, drop,
    // clipboard) and was offered back may leave the machine.
    chosen = offered_paths_.count(file_path) > 0;
    server = server_;
  }
  // Refused before any record exists, so uploads_ gains nothing for this request.
  if (!chosen) return Fail(file_id, "the file was not chosen by the user");
  const std::optional<std::string> url = UploadSettings::UploadAddress(server, host()->NetworkId());
  if (!url) return Fail(file_id, "no usable network id");

  // uploads_ owns the record; the library gets only a pointer to head, whose context points back
  // to the whole record so the static callbacks can recover it.
  auto params = std::make_shared<UPLOAD_PARAMS>();
  params->head.context = params.get();
  params->head.OnUploadResult = &CUploadManager::OnUploadResult;
  params->head.OnUploadProgress = &CUploadManager::OnUploadProgress;
  // owner lets the static callbacks reach this instance, which therefore must outlive the task.
  params->owner = this;
  params->fileId = file_id;
  params->groupId = group_id;
  params->url = *url;
  params->filePath = file_path;

  UploadEntryPoints points;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Listed before the library is called, so a result reported on another thread before
    // add_oauth_upload_task returns still finds the record in Finish.
    uploads_.push_back(params);
    points = entry_points_;
  }
  if (!points.add_oauth_upload_task) {
    // The record stays listed (it counts as running) without any upload.
    LogToFile_Ex(kLogCategory, "upload of file id %s not started: no upload library", file_id.c_str());
    return;
  }
  // Called without the lock: the library may report on its own thread
  // before this returns, and that report takes the lock.
  const std::u16string url16 = platform::Utf8ToUtf16(params->url);
  const std::u16string path16 = platform::Utf8ToUtf16(params->filePath);
  // Only a return of exactly 1 counts as started; 0 or -1, for example, removes the record and
  // reports a failure.
  if (points.add_oauth_upload_task(&params->head, url16.c_str(), path16.c_str()) == 1) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(uploads_, params);
  }
  Fail(file_id, "the upload library refused the task");
}

// Only marks matching records; their next progress callback returns -1, and each stays listed
// until the library reports a final result.
void CUploadManager::AbortUploadTask(const std::string& file_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& params : uploads_) {
    if (params->fileId == file_id) params->aborted = 1;
  }
}

// Returns -1 for an unknown or aborted task, else 0; the percent is clamped, so 150 is sent as
// 100, -5 as 0, and a null pointer as 0.
std::int32_t CUploadManager::OnUploadProgress(void* context, std::int32_t* percent) {
  auto* params = static_cast<UPLOAD_PARAMS*>(context);
  if (!params) return -1;
  if (params->aborted.load()) return -1;
  Json::Value data(Json::objectValue);
  data["fileId"] = params->fileId;
  data["percent"] = percent ? std::clamp(*percent, 0, 100) : 0;
  params->owner->host()->SendToPages(kProgressEvent, data);
  return 0;
}

void CUploadManager::OnUploadResult(void* context, const UploadResult* result) {
  auto* params = static_cast<UPLOAD_PARAMS*>(context);
  // Intermediate statuses are ignored; only a final one reaches Finish.
  if (!params || !result || result->status == NETSEND_STATUS_NOT_FINAL) return;
  params->owner->Finish(*params, *result);
}

void CUploadManager::Finish(UPLOAD_PARAMS& params, const UploadResult& result) {
  std::shared_ptr<UPLOAD_PARAMS> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Matched by address, not by fileId, since nothing stops two tasks from sharing a file id.
    auto it = std::find_if(uploads_.begin(), uploads_.end(), [&](const auto& p) { return p.get() == &params; });
    if (it == uploads_.end()) return;  // already ended: one result per task
    finished = *it;                    // kept alive until this report is done
    uploads_.erase(it);
  }
  // A null response body becomes an empty string.
  const std::string body = result.response_body ? result.response_body : "";
  Json::Value data(Json::objectValue);
  const bool success = result.status == NETSEND_STATUS_SUCCESS;
  // On success the body goes out parsed; on failure the raw text goes out as a JSON string.
  data["httpResponse"] = success ? ParsedOrNull(body) : Json::Value(body);
  data["fileId"] = finished->fileId;
  data["httpCode"] = result.http_code;
  // Sent without the lock: the pages are reached through the
  // user-interface thread, which may itself be waiting for the lock.
  host()->SendToPages(success ? kSuccessEvent : kFailEvent, data);
}

// ---------------------------------------------------------------------------
// Recorded uploads and closing a conversation

bool CUploadManager::RecordUploadFile(const Json::Value& record) {
  // The JSON library's own conversions, as pages have always been read: a
  // missing member is empty (or false), a number or a boolean reads as its
  // text, a number as a flag when it is not zero. Only what no conversion
  // takes (an object, an array, a text as the flag) is refused.
  if (!record.isObject()) return false;
  const std::optional<std::string> file_id = LooseText(record["fileId"]);
  const std::optional<std::string> group_id = LooseText(record["groupId"]);
  const std::optional<bool> uploading = LooseFlag(record["isUploading"]);
  if (!file_id || !group_id || !uploading) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // true adds the file to its group; false removes it and may leave an empty set behind, which
  // ActiveLocked ignores.
  if (*uploading) {
    recorded_[*group_id].insert(*file_id);
  } else if (auto it = recorded_.find(*group_id); it != recorded_.end()) {
    it->second.erase(*file_id);
  }
  return true;
}

// Caller holds mutex_. An empty group_id matches every group; a native record counts only while
// not aborted, and a recorded group only while it has files.
bool CUploadManager::ActiveLocked(const std::string& group_id) const {
  for (const auto& params : uploads_) {
    if (!params->aborted.load() && (group_id.empty() || params->groupId == group_id)) return true;
  }
  for (const auto& [group, files] : recorded_) {
    if (!files.empty() && (group_id.empty() || group == group_id)) return true;
  }
  return false;
}

// Caller holds mutex_. Does not call the library: marked tasks stop through their progress
// callbacks returning -1.
void CUploadManager::AbortGroupLocked(const std::string& group_id) {
  recorded_.erase(group_id);
  for (const auto& params : uploads_) {
    if (params->groupId == group_id) params->aborted = 1;
  }
}

bool CUploadManager::AbortUploadAndCloseChat(const Json::Value& request) {
  if (!request.isObject()) return false;
  // An empty groupId makes both the activity check and a later abort cover every group.
  const std::string group_id = StringMember(request, "groupId");
  const std::string id = StringMember(request, "id");
  bool active = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active = ActiveLocked(group_id);
  }
  if (!active) {
    // Nothing running: answered "ok" at once, without asking the user.
    Answer(id, group_id, true);
    return true;
  }
  // The callback captures this, so the manager must live until the user answers.
  const bool asked = host()->AskYesNo(id, UploadActivity::kQuestionCaption, UploadActivity::kQuestionText,
                                      [this, id, group_id](bool ok) { Answer(id, group_id, ok); });
  // A question nobody sees must not leave the page waiting: the uploads go
  // on, as after "cancel".
  if (!asked) Answer(id, group_id, false);
  return true;
}

// ok with a group aborts that group, ok without one cancels everything including library uploads,
// and cancel changes nothing; the answer event is sent in every case, with groupId only when one
// was given.
void CUploadManager::Answer(const std::string& id, const std::string& group_id, bool ok) {
  if (ok && !group_id.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    AbortGroupLocked(group_id);
  } else if (ok) {
    // CancelAllUploads takes the mutex itself, so this branch must stay outside a held lock.
    CancelAllUploads();
  }
  Json::Value data(Json::objectValue);
  data["id"] = id;
  if (!group_id.empty()) data["groupId"] = group_id;
  data["clickType"] = ok ? "ok" : "cancel";
  host()->SendToPages(kAbortReturnEvent, data);
}

bool CUploadManager::AnyUploadActive() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ActiveLocked("");
}

void CUploadManager::CancelAllUploads() {
  UploadEntryPoints points;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.clear();
    // Marked as well, so that they stop counting as running even without a
    // library that could stop them; the library still reports their ends.
    for (const auto& params : uploads_) params->aborted = 1;
    points = entry_points_;
  }
  // Called after the lock is released.
  if (points.stop_all_uploading) points.stop_all_uploading();
}

std::size_t CUploadManager::UploadCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Aborted records still count until their final result arrives.
  return uploads_.size();
}

std::map<std::string, std::set<std::string>> CUploadManager::RecordedUploads() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so the caller reads it without the lock.
  return recorded_;
}
