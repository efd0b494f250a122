#pragma once
// The synchronous data service behind "http://syncdata/<method>": a page
// sends an ordinary synchronous request with the method's argument as its
// body and reads the answer as the response text. The method table is
// built on the first request and never changes; a name that is not in it
// gets no handler, and the request fails in the page.
//
// Answers are produced at once from memory: status 200, mime type
// "text/html" unless the method answers "text/plain"; "true" and "false" as
// plain words; JSON in the styled layout. Settings, guide and language
// files are read afresh on every request.
//
// Thread rules: Handle runs on the engine's input-output threads, possibly
// several at once. What belongs to the user-interface thread (windows, the
// account database, applying settings, boxes) is handed to it through the
// modal-window manager's door and waited for; when that door is not there
// or does not answer within its time-out the method gives its failure
// answer. The person-to-group map and the sign-in are guarded by a lock.
// Lifetime: process-wide singleton.
#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/engine/Browser.h"

namespace bridge {

struct DataAnswer {
  std::string body;
  std::string mime_type = "text/html";
  // Held for as long as the answer is: a share of a memory budget that is
  // given back when the last copy of the answer goes.
  std::shared_ptr<void> budget_share = nullptr;
};

class DataService {
 public:
  // What a method is given: the request body and the asking browser (may
  // be null).
  struct Call {
    std::string body;
    std::shared_ptr<platform::engine::Browser> browser;
  };
  using Method = std::function<DataAnswer(DataService&, const Call&)>;

  // The largest request body read; a larger one is refused unread.
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
  // The largest part of a file ReadFileData hands out in one answer, and
  // the most all its answers in flight may hold together (file bytes; the
  // answer text is at most three times as long). A request beyond what is
  // left is refused at once rather than made to wait.
  static constexpr std::int64_t kReadFileDataMaxBytes = 64 * 1024 * 1024;
  static constexpr std::int64_t kReadFileDataBudgetBytes = 2 * kReadFileDataMaxBytes;

  static DataService& Instance();

  // True when `method_name` is in the table (builds it on first use).
  bool HasMethod(const std::string& method_name);
  // Runs the method; empty for a name that is not in the table.
  std::optional<DataAnswer> Handle(const std::string& method_name, const Call& call);

  // The group of a person from the map; empty when unknown. For tests and
  // the parts that read the map.
  std::optional<std::string> GroupOfPerson(const std::string& person_id) const;
  // Back to a fresh service (empty map). For tests.
  void ResetForTesting();

 private:
  DataService() = default;
  void BuildTableOnce();

  // The methods, in the table's order.
  DataAnswer GetTrayPos(const Call& call);
  DataAnswer IsWindowExist(const Call& call);
  DataAnswer GetWindowRect(const Call& call);
  DataAnswer GetLastTalkingWndPos(const Call& call);
  DataAnswer SetAutoRun(const Call& call);
  DataAnswer GetAutoRun(const Call& call);
  DataAnswer CreateTray(const Call& call);
  DataAnswer IsVisible(const Call& call);
  DataAnswer GetUserSettingFile(const Call& call);
  DataAnswer SetUserSettingFile(const Call& call);
  DataAnswer InitDB(const Call& call);
  DataAnswer GetLanguageJson(const Call& call);
  DataAnswer GetLangFlag(const Call& call);
  DataAnswer WritePersonGrpId(const Call& call);
  DataAnswer ReadPersonGrpId(const Call& call);
  DataAnswer DeletePersonGrpId(const Call& call);
  DataAnswer SetTokenInfo(const Call& call);
  DataAnswer ReadFileData(const Call& call);
  DataAnswer GetUserGuideSetting(const Call& call);
  DataAnswer SetUserGuideSetting(const Call& call);
  DataAnswer GetPendingUploadFilePath(const Call& call);
  DataAnswer GetClipboardFilePath(const Call& call);
  DataAnswer SyncMessageBox(const Call& call);
  DataAnswer RecordUploadFile(const Call& call);
  DataAnswer AbortUploadAndCloseChat(const Call& call);
  DataAnswer SyncPromptMessageBox(const Call& call);
  DataAnswer SetClipBoardData(const Call& call);
  DataAnswer GetClipBoardData(const Call& call);

  std::once_flag table_once_;
  std::map<std::string, Method> table_;  // filled once, read-only afterwards

  // Takes `bytes` of the ReadFileData budget; null when they are not left.
  std::shared_ptr<void> TakeReadBudget(std::int64_t bytes);

  std::mutex budget_mutex_;
  std::int64_t read_budget_left_bytes_ = kReadFileDataBudgetBytes;  // guarded by budget_mutex_
  mutable std::mutex sign_in_mutex_;                                // guards the record and credentials of one sign-in
  mutable std::mutex map_mutex_;                                    // guards person_groups_
  std::map<std::string, std::string> person_groups_;
};

}  // namespace bridge
