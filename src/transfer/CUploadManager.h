#pragma once
// The upload manager: owns the upload library (libnetsend.so, loaded by
// full path from the program folder; any entry point may be missing), the
// running native uploads, and the uploads the pages report running
// themselves (`RecordedUploads`). It offers the user's chosen files to the
// pages with fresh ids, starts uploads of offered files only, reports
// progress and results to the pages, and asks the user before a
// conversation with running uploads is closed.
//
// Uploads go to the configured server (UploadSettings): the upload address
// is that server, "/snsapi/", the network id the pages recorded, and
// "/multipart/upload/kvfile.json". A request the manager refuses (a file
// the user did not choose, a network id that is not a plain name, the
// library refusing the address) ends at once with "msg_upload_fail", so
// the page never waits for an upload that does not run.
//
// Thread rules: every method from any thread. One mutex guards the list
// and `RecordedUploads`; it is never held while calling the library or
// the host, because both may block on (or call back from) another thread.
// The callbacks run on library threads.
// Lifetime: the process-wide instance lives until exit; another instance
// (tests) must outlive every task it started.
#include <json/value.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "transfer/UploadActivity.h"
#include "transfer/UploadParams.h"
#include "transfer/UploadSettings.h"

class UploadManagerHost;

namespace platform {
class SharedLibrary;
}

// The library's entry points; null for a missing one.
struct UploadEntryPoints {
  netsend_add_task_fn add_oauth_upload_task = nullptr;
  netsend_set_oauth_param_fn upload_set_oauth_param = nullptr;
  netsend_stop_all_fn stop_all_uploading = nullptr;
  netsend_set_signed_hosts_fn upload_set_signed_hosts = nullptr;
  netsend_set_ca_file_fn upload_set_ca_file = nullptr;
};

class CUploadManager {
 public:
  static constexpr const char* kPendingEvent = "msg_file_pending_upload";
  static constexpr const char* kProgressEvent = "msg_upload_progress";
  static constexpr const char* kSuccessEvent = "msg_upload_success";
  static constexpr const char* kFailEvent = "msg_upload_fail";
  static constexpr const char* kAbortReturnEvent = "msg_abort_upload_return";

  static CUploadManager& Instance();

  CUploadManager();
  ~CUploadManager();
  CUploadManager(const CUploadManager&) = delete;
  CUploadManager& operator=(const CUploadManager&) = delete;

  // ---- set-up ----
  // Loads the library from `program_folder` the first time (later calls
  // change nothing); true when it is loaded.
  bool LoadLibrary(const std::filesystem::path& program_folder);
  // Replaces the entry points (an in-process stand-in of the library).
  void SetEntryPoints(const UploadEntryPoints& entry_points);
  // The server, and the library's signed hosts and CA bundle.
  void Configure(const UploadSettings& settings);
  // Null puts the silent host back.
  void SetHost(std::shared_ptr<UploadManagerHost> host);
  // Credentials of later signed uploads (at sign-in); nothing is logged.
  void SetOAuthParam(const std::string& consumer_secret, const std::string& consumer_key, const std::string& token,
                     const std::string& token_secret);

  // ---- the pages' operations ----
  // The UploadFileList text for `paths` (the current pending list, or the
  // clipboard's files); the files listed become uploadable, and a notice
  // names those left out.
  std::string PendingUploadFileList(const std::vector<std::string>& paths);
  std::string ClipboardFileList(const std::vector<std::string>& paths);
  void AddUploadTask(const std::string& file_path, const std::string& file_id, const std::string& group_id);
  void AbortUploadTask(const std::string& file_id);
  // {"fileId", "groupId", "isUploading"}; false when a member is missing
  // or of another type.
  bool RecordUploadFile(const Json::Value& record);
  // {"groupId", "id"}; false when not an object.
  bool AbortUploadAndCloseChat(const Json::Value& request);

  // ---- the orderly quit ----
  bool AnyUploadActive();
  // As the answer "ok" for every group: forgets the recorded uploads and
  // stops every library upload.
  void CancelAllUploads();

  // ---- state, for the tests ----
  std::size_t UploadCount();
  std::map<std::string, std::set<std::string>> RecordedUploads();

  // The library's callbacks (context: the UPLOAD_PARAMS).
  static void OnUploadResult(void* context, const UploadResult* result);
  static std::int32_t OnUploadProgress(void* context, std::int32_t* percent);

 private:
  std::shared_ptr<UploadManagerHost> host();
  UploadEntryPoints entry_points();
  std::string ListFiles(const std::vector<std::string>& paths, bool from_clipboard);
  bool ActiveLocked(const std::string& group_id) const;
  void AbortGroupLocked(const std::string& group_id);
  void Answer(const std::string& id, const std::string& group_id, bool ok);
  void Fail(const std::string& file_id, const char* why);
  void Finish(UPLOAD_PARAMS& params, const UploadResult& result);

  std::once_flag load_once_;
  std::unique_ptr<platform::SharedLibrary> library_;

  mutable std::mutex mutex_;  // guards everything below
  UploadEntryPoints entry_points_;
  std::vector<std::shared_ptr<UPLOAD_PARAMS>> uploads_;
  std::map<std::string, std::set<std::string>> recorded_;
  std::set<std::string> offered_paths_;
  std::string server_ = UploadSettings::kDefaultServer;
  std::shared_ptr<UploadManagerHost> host_;
};
