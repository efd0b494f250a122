/*
 * Serves the named data methods that pages call through data-service requests: a table built once
 * maps each name to a member taking the request body and the asking browser, and Handle runs it on
 * the calling thread, turning any thrown exception into "false". Work on windows, the tray, the
 * database or a box's owner is handed to the user-interface thread through OnUiThread and waited
 * for, with a fallback when no answer comes. Shared state is the person-to-group map (map_mutex_),
 * the sign-in fields (sign_in_mutex_) and the read budget (budget_mutex_), which caps the bytes
 * held by ReadFileData answers still in flight.
 */
#include "bridge/data/DataService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <json/value.h>

#include "bridge/StyledJson.h"
#include "bridge/browser/BridgeServices.h"
#include "bridge/browser/CJSMessageMgr.h"
#include "bridge/data/DataServiceHost.h"
#include "bridge/data/TrayPosition.h"
#include "browser/CCefWindow.h"
#include "browser/CCefWndMgr.h"
#include "browser/CModalWndManager.h"
#include "browser/ModalBoxHost.h"
#include "core/AtomicFile.h"
#include "core/AutorunEntry.h"
#include "core/Log.h"
#include "core/OfferedFiles.h"
#include "core/OutsideJson.h"
#include "core/SettingsFile.h"
#include "core/UserFolders.h"
#include "db/CUserDatabase.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"
#include "platform/os/Utf16.h"

namespace bridge {

namespace {

constexpr const char* kLogCategory = "dataservice";
// The errorMsg texts of ReadFileData failures: the first for a missing name or a zero size, the
// second for every later refusal.
constexpr const char* kPathEmpty = "文件路径为空";
constexpr const char* kOpenFailed = "文件打开失败";

// The bare words most methods answer; pages read the text "true" or "false" as the result.
DataAnswer Words(bool yes) { return {yes ? "true" : "false"}; }
DataAnswer Styled(const Json::Value& value) { return {StyledJsonText(value)}; }

// One JSON value of any kind, read as outside text (limits, no throw).
std::optional<Json::Value> ParsedBody(const std::string& body) {
  std::string error;
  // Gives nullopt on any parse error or on a body over the byte limit, logging the reason, so
  // callers only test for presence and kind.
  auto root = OutsideJson::Parse(body, &error, {.max_bytes = DataService::kMaxBodyBytes});
  if (!root) LogToFile_Ex(kLogCategory, "request body refused: %s", error.c_str());
  return root;
}

// The whole file replaced by exactly `bytes` (no terminating zero).
bool WriteExactly(const std::filesystem::path& path, const std::string& bytes) {
  // An empty path, which callers use for "no account", fails without touching the disk; otherwise
  // AtomicFile::Replace decides the result.
  return !path.empty() && AtomicFile::Replace(path, bytes);
}

// Cuts at the first zero byte: "ab\0cd" becomes "ab", and text without a zero comes back whole.
std::string UpToFirstZero(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string ReadFileUpToZero(const std::filesystem::path& path) {
  if (path.empty()) return {};
  return UpToFirstZero(SettingsFile::ReadText(path));
}

std::string StringMember(const Json::Value& object, const char* key) {
  // A missing key or any non-string value gives the empty string, so callers cannot tell an absent
  // member from an empty one.
  if (!object.isObject()) return {};
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

bool BoolMember(const Json::Value& object, const char* key) {
  // True only for a JSON true: the string "true" or the number 1 both give false.
  if (!object.isObject()) return false;
  const Json::Value& value = object[key];
  return value.isBool() && value.asBool();
}

std::int64_t IntegerMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value& value = object[key];
  // Fractional numbers, strings and missing keys give 0, which ReadFileData treats as "no size"
  // for the size member.
  if (value.isInt64()) return value.asInt64();
  if (value.isUInt64()) return INT64_MAX;  // too large for an offset: nothing can be read there
  return 0;
}

// The user-interface thread's answer, waited for; `fallback` when the door
// is not there or did not answer in time.
template <class T, class F>
T OnUiThread(F&& work, T fallback) {
  T result = fallback;
  // `result` is captured by reference and written by `work` on the user-interface thread; a false
  // answer from RunOnUiThread means the door was missing or timed out, and the fallback is
  // returned.
  if (!CModalWndManager::Instance().RunOnUiThread([&] {
        result = work();
        return true;
      })) {
    LogToFile_Ex(kLogCategory, "the user-interface thread did not answer");
    return fallback;
  }
  return result;
}

// The window a window method is about: the named one, or the asking
// browser's window for an empty id. User-interface thread only.
HWND WindowOf(const std::string& window_id, const std::shared_ptr<platform::engine::Browser>& asking) {
  CCefWndMgr& registry = CCefWndMgr::Instance();
  // A non-empty id is looked up by name only; the asking browser counts only when the id is empty.
  if (!window_id.empty()) return registry.FindHandle(window_id);
  if (!asking) return nullptr;
  CCefWindow* window = registry.FindByBrowser(*asking);
  return window ? window->hwnd() : nullptr;
}

std::string RectText(const RECT& rect) {
  char text[128];
  // Width and height are absolute differences, so a rect with left 10, top 20, right 110, bottom
  // 70 gives "{left:10,top:20,width:100,height:50}", and a reversed one gives the same sizes.
  std::snprintf(text, sizeof text, "{left:%d,top:%d,width:%ld,height:%ld}", rect.left, rect.top,
                std::labs(static_cast<long>(rect.right) - rect.left),
                std::labs(static_cast<long>(rect.bottom) - rect.top));
  return text;
}

// Characters that cannot stand in a file name become "_": the account id
// names the account's folder.
std::string FileNameSafe(std::string text) {
  // Each forbidden character becomes one "_", keeping the length: "a/b:c" becomes "a_b_c".
  for (char& c : text) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '<':
      case '>':
      case '"':
      case '|': c = '_'; break;
      default: break;
    }
  }
  return text;
}

// Each byte becomes one UTF-16 code unit, the byte taken as signed and
// widened (0x80 becomes U+FF80), sent UTF-8 encoded: pages take the low
// eight bits of each character back.
std::string BytesAsWidenedText(const char* bytes, std::size_t count) {
  std::string text;
  // Each unit needs at most three UTF-8 bytes: bytes below 0x80 stay one byte, and the rest become
  // units from 0xFF80 to 0xFFFF, three bytes each.
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // The signed widening is what sets the high bits: 0x41 stays U+0041, while 0xFF becomes -1 and
    // then the unit 0xFFFF.
    const auto unit = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(bytes[i])));
    platform::AppendUtf8(text, unit);
  }
  return text;
}

DataAnswer ReadFileFailure(const char* message) {
  Json::Value answer(Json::objectValue);
  answer["success"] = false;
  // A null message leaves errorMsg out; ReadFileData passes null only when the body did not parse.
  if (message) answer["errorMsg"] = message;
  return Styled(answer);
}

// Kernel and device trees are never files a page may read, whatever they
// claim to be.
bool IsSystemTree(const std::filesystem::path& path) {
  for (const char* tree : {"/proc", "/sys", "/dev"}) {
    const std::filesystem::path root(tree);
    // Compared component by component, not as text: "/proc/self" matches the two components of
    // "/proc", "/process" does not, and "/" alone is too short to match.
    auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (mismatch.first == root.end()) return true;
  }
  return false;
}

}  // namespace

DataService& DataService::Instance() {
  static DataService service;
  return service;
}

void DataService::BuildTableOnce() {
  // call_once makes the first callers on any thread build the table once; after that, table_ is
  // only read, without a lock.
  std::call_once(table_once_, [this] {
    const std::pair<const char*, DataAnswer (DataService::*)(const Call&)> methods[] = {
        {"GetTrayPos", &DataService::GetTrayPos},
        {"IsWindowExist", &DataService::IsWindowExist},
        {"GetWindowRect", &DataService::GetWindowRect},
        {"GetLastTalkingWndPos", &DataService::GetLastTalkingWndPos},
        {"SetAutoRun", &DataService::SetAutoRun},
        {"GetAutoRun", &DataService::GetAutoRun},
        {"CreateTray", &DataService::CreateTray},
        {"IsVisible", &DataService::IsVisible},
        {"GetUserSettingFile", &DataService::GetUserSettingFile},
        {"SetUserSettingFile", &DataService::SetUserSettingFile},
        {"InitDB", &DataService::InitDB},
        {"GetLanguageJson", &DataService::GetLanguageJson},
        {"GetLangFlag", &DataService::GetLangFlag},
        {"WritePersonGrpId", &DataService::WritePersonGrpId},
        {"ReadPersonGrpId", &DataService::ReadPersonGrpId},
        {"DeletePersonGrpId", &DataService::DeletePersonGrpId},
        {"SetTokenInfo", &DataService::SetTokenInfo},
        {"ReadFileData", &DataService::ReadFileData},
        {"GetUserGuideSetting", &DataService::GetUserGuideSetting},
        {"SetUserGuideSetting", &DataService::SetUserGuideSetting},
        {"GetPendingUploadFilePath", &DataService::GetPendingUploadFilePath},
        {"GetClipboardFilePath", &DataService::GetClipboardFilePath},
        {"SyncMessageBox", &DataService::SyncMessageBox},
        {"RecordUploadFile", &DataService::RecordUploadFile},
        {"AbortUploadAndCloseChat", &DataService::AbortUploadAndCloseChat},
        {"SyncPromptMessageBox", &DataService::SyncPromptMessageBox},
        {"SetClipBoardData", &DataService::SetClipBoardData},
        {"GetClipBoardData", &DataService::GetClipBoardData},
    };
    for (const auto& [name, method] : methods) {
      // Each member pointer is wrapped in a callable taking the service and the call, so Handle
      // can run any entry the same way.
      table_.emplace(name, [method](DataService& self, const Call& call) { return (self.*method)(call); });
    }
  });
}

bool DataService::HasMethod(const std::string& method_name) {
  BuildTableOnce();
  return table_.count(method_name) != 0;
}

std::optional<DataAnswer> DataService::Handle(const std::string& method_name, const Call& call) {
  BuildTableOnce();
  auto it = table_.find(method_name);
  // Unknown names give nullopt rather than "false", so the handler can refuse the request instead
  // of answering it.
  if (it == table_.end()) return std::nullopt;
  try {
    return it->second(*this, call);
  } catch (const std::exception& error) {
    // Nothing a page sends may take the input-output thread down.
    LogToFile_Ex(kLogCategory, "%s failed: %s", method_name.c_str(), error.what());
    // A method that throws still answers, with the same "false" a page sees for a refusal.
    return Words(false);
  }
}

std::optional<std::string> DataService::GroupOfPerson(const std::string& person_id) const {
  // The group is copied out under the lock, so the caller never holds a reference into the map
  // while WritePersonGrpId changes it.
  std::lock_guard lock(map_mutex_);
  auto it = person_groups_.find(person_id);
  if (it == person_groups_.end()) return std::nullopt;
  return it->second;
}

void DataService::ResetForTesting() {
  std::lock_guard lock(map_mutex_);
  person_groups_.clear();
}

// ---------------------------------------------------------------------------
// Windows, tray and autorun

DataAnswer DataService::GetTrayPos(const Call&) {
  const std::string text = OnUiThread<std::string>(
      [] { return TrayPosition::Describe(platform::GetScreenRect(), platform::GetWorkArea()); }, std::string());
  // An empty description, including the fallback when the user-interface thread did not answer,
  // becomes "false".
  if (text.empty()) return Words(false);
  return {text};
}

// The window methods take the window id from the request body.
DataAnswer DataService::IsWindowExist(const Call& call) {
  const std::string id = call.body;
  // An empty id answers false without asking the registry.
  return Words(OnUiThread<bool>([&] { return !id.empty() && CCefWndMgr::Instance().IsWindowExist(id); }, false));
}

DataAnswer DataService::GetWindowRect(const Call& call) {
  const std::string id = call.body;
  const RECT rect = OnUiThread<RECT>(
      [&] {
        RECT found{};
        // With no window, or when the user-interface thread does not answer, the zero rect is
        // reported as "{left:0,top:0,width:0,height:0}".
        if (HWND hwnd = WindowOf(id, call.browser)) platform::GetWindowRect(hwnd, &found);
        return found;
      },
      RECT{});
  return {RectText(rect)};
}

DataAnswer DataService::GetLastTalkingWndPos(const Call&) {
  return {RectText(OnUiThread<RECT>([] { return CCefWndMgr::Instance().GetLastChatRect(); }, RECT{}))};
}

DataAnswer DataService::SetAutoRun(const Call& call) {
  // Only the exact body "true" turns autorun on; any other body, the empty one included, turns it
  // off.
  const bool on = call.body == "true";
  // AutorunEntry::Set gives 0 on success, so only that answers "true".
  return Words(AutorunEntry::Set(on) == 0);
}

DataAnswer DataService::GetAutoRun(const Call&) { return Words(AutorunEntry::Exists()); }

DataAnswer DataService::CreateTray(const Call&) {
  // The icon's window and timers belong to the thread that makes them.
  return Words(OnUiThread<bool>([] { return CurrentBridgeServices().CreateTray(); }, false));
}

DataAnswer DataService::IsVisible(const Call& call) {
  const std::string id = call.body;
  return Words(OnUiThread<bool>(
      [&] {
        // A window that cannot be found counts as not visible.
        HWND hwnd = WindowOf(id, call.browser);
        return hwnd != nullptr && platform::IsWindowVisible(hwnd);
      },
      false));
}

// ---------------------------------------------------------------------------
// Settings, database, language

DataAnswer DataService::GetUserSettingFile(const Call&) {
  const std::string account = DataServiceHost::Current().AccountId();
  // Without a signed-in account there is no settings path, so the answer is "false".
  if (account.empty()) return Words(false);
  const std::string text = ReadFileUpToZero(UserFolders::SettingsPath(account));
  if (text.empty()) return Words(false);
  return {text};
}

DataAnswer DataService::SetUserSettingFile(const Call& call) {
  DataServiceHost& host = DataServiceHost::Current();
  const std::string account = host.AccountId();
  // The text is cut at the first zero byte before it is used, so a body starting with a zero
  // counts as empty and is refused.
  const std::string text = UpToFirstZero(call.body);
  if (account.empty() || text.empty()) return Words(false);
  // The settings are applied on the user-interface thread whether or not the file write below
  // succeeds; only the write decides the answer.
  OnUiThread<bool>(
      [&] {
        host.ApplySettings(text);
        return true;
      },
      false);
  return Words(WriteExactly(UserFolders::SettingsPath(account), text));
}

DataAnswer DataService::InitDB(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  // The user id must be a non-empty string member of an object body; any other shape answers false
  // before the database is touched.
  if (!body || !body->isObject() || !(*body)["userid"].isString()) return Words(false);
  const std::string user = (*body)["userid"].asString();
  if (user.empty()) return Words(false);
  DataServiceHost& host = DataServiceHost::Current();
  // Opened on the user-interface thread with the second argument false; SetTokenInfo passes true
  // for the same call.
  OnUiThread<bool>([&] { return host.OpenDatabase(user, false) != nullptr; }, false);
  return Words(true);  // whatever the opening's outcome
}

DataAnswer DataService::GetLanguageJson(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body) return Words(false);
  // Only a JSON true picks the English file; false, a missing member or a body that is not an
  // object all pick the other file.
  const char* file = BoolMember(*body, "language") ? "i18n_en.json" : "i18n_cn.json";
  const std::string text = ReadFileUpToZero(platform::ProgramFolder() / file);
  if (text.empty()) return Words(false);
  return {text};
}

DataAnswer DataService::GetLangFlag(const Call&) {
  // An empty or missing flag file answers "false" rather than an empty text.
  const std::string text = ReadFileUpToZero(platform::ProgramFolder() / "language_flag.txt");
  if (text.empty()) return Words(false);
  return {text};
}

// ---------------------------------------------------------------------------
// Person-to-group map

DataAnswer DataService::WritePersonGrpId(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isArray()) return Words(false);
  {
    std::lock_guard lock(map_mutex_);
    // Entries that are not objects are skipped; a missing member maps as the empty string, and a
    // repeated toUserId keeps the later entry's group.
    for (const Json::Value& pair : *body) {
      if (!pair.isObject()) continue;
      person_groups_[StringMember(pair, "toUserId")] = StringMember(pair, "groupId");
    }
  }
  // The database mirrors the map; its writes belong to the user-interface
  // thread.
  DataServiceHost& host = DataServiceHost::Current();
  // The database receives the raw body text, not the parsed entries, after the in-memory map has
  // already changed.
  const std::string text = call.body;
  OnUiThread<bool>(
      [&] {
        std::shared_ptr<CUserDatabase> database = host.AccountDatabase();
        if (!database) {
          LogToFile_Ex(kLogCategory, "WritePersonGrpId: no account database, the map is kept in memory only");
          return false;
        }
        const int result = database->ImportPersonIds(text);
        if (result != 0) LogToFile_Ex(kLogCategory, "WritePersonGrpId: the database answered %d", result);
        return result == 0;
      },
      false);
  // Any array body answers true, even when the database could not be reached or refused the
  // import.
  return Words(true);
}

DataAnswer DataService::ReadPersonGrpId(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body) return Words(false);
  // A body without a string toUserId looks up the empty key, which entries lacking that member may
  // have filled.
  const std::optional<std::string> group = GroupOfPerson(StringMember(*body, "toUserId"));
  if (!group) return Words(false);
  Json::Value answer(Json::arrayValue);
  Json::Value entry(Json::objectValue);
  entry["groupId"] = *group;
  answer.append(entry);
  return Styled(answer);
}

DataAnswer DataService::DeletePersonGrpId(const Call&) { return Words(true); }

// ---------------------------------------------------------------------------
// Sign-in

DataAnswer DataService::SetTokenInfo(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isObject()) return Words(false);
  const Json::Value& json = *body;

  LoginRecord record;
  const std::pair<const char*, std::string LoginRecord::*> strings[] = {
      {"loginAccount", &LoginRecord::loginAccount},
      {"enPasswd", &LoginRecord::enPasswd},
      {"name", &LoginRecord::name},
      {"id", &LoginRecord::id},
      {"eid", &LoginRecord::eid},
      {"oId", &LoginRecord::oId},
      {"openId", &LoginRecord::openId},
      {"department", &LoginRecord::department},
      {"company", &LoginRecord::company},
      {"jobTitle", &LoginRecord::jobTitle},
      {"phone", &LoginRecord::phone},
      {"wbUserId", &LoginRecord::wbUserId},
      {"wbNetworkId", &LoginRecord::wbNetworkId},
      {"photo", &LoginRecord::photo},
      {"openToken", &LoginRecord::openToken},
      {"token", &LoginRecord::token},
      {"secret", &LoginRecord::secret},
  };
  // Every listed member is read as a string; missing or non-string members leave the field empty.
  for (const auto& [key, field] : strings) record.*field = StringMember(json, key);
  // "server" is a text or an object, kept as its styled text.
  const Json::Value& server = json["server"];
  // A server value of any other kind leaves record.server empty.
  if (server.isString()) {
    record.server = server.asString();
  } else if (server.isObject()) {
    record.server = StyledJsonText(server);
  }
  // Only JSON true sets these flags.
  record.enableLanguage = BoolMember(json, "enableLanguage");
  record.langFlag = BoolMember(json, "langFlag");

  DataServiceHost& host = DataServiceHost::Current();
  std::string account;
  {
    // The record, the credentials and the account change together; the
    // wait for the user-interface thread below is outside the lock, so a
    // second sign-in never waits out the first one's time-out.
    std::lock_guard sign_in(sign_in_mutex_);
    host.SetLoginRecord(record);
    // The user id, credentials and account id change only when both token and secret are present;
    // otherwise the earlier account stays as it was.
    if (!record.token.empty() && !record.secret.empty()) {
      // An empty id is stored as "unknown", and the account id is signed from that same text.
      const std::string user_id = record.id.empty() ? "unknown" : record.id;
      host.SetUserId(user_id);
      host.SetTransferCredentials(record.token, record.secret);
      const std::optional<std::string> signed_id = host.SignWithAccountKey(user_id);
      // A failed signing leaves the account id empty, so the settings, guide and account-folder
      // methods answer false until a later sign-in succeeds.
      host.SetAccountId(signed_id ? FileNameSafe(*signed_id) : std::string());
    }
    // The account is read while still holding the lock, so the database opened below matches this
    // sign-in even if another one starts meanwhile.
    account = host.AccountId();
  }
  OnUiThread<bool>(
      [&] {
        // A failed opening is logged only; OnSignedIn still runs, and the answer stays true.
        if (!host.OpenDatabase(account, true)) {
          LogToFile_Ex(kLogCategory, "SetTokenInfo: the account database could not be opened");
        }
        // OnSignedIn gets the account's settings text, or an empty text when there is no account.
        host.OnSignedIn(record, account.empty() ? std::string() : ReadFileUpToZero(UserFolders::SettingsPath(account)));
        return true;
      },
      false);
  return Words(true);
}

// ---------------------------------------------------------------------------
// Files

DataAnswer DataService::ReadFileData(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body) return ReadFileFailure(nullptr);
  const std::int64_t start = IntegerMember(*body, "start");
  const std::int64_t size = IntegerMember(*body, "size");
  const std::string file_name = StringMember(*body, "fileName");
  // A size of 0 also covers a missing or non-integer size member.
  if (size == 0 || file_name.empty()) return ReadFileFailure(kPathEmpty);

  // Only ordinary files, named in full: a page must not read devices,
  // pipes (which would also stall this thread) or the kernel's trees.
  const std::filesystem::path path(file_name);
  std::error_code error;
  // Symbolic links in the existing part of the path are resolved first, so the checks below judge
  // the file actually opened, not the name given.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  // A relative name is refused before anything else, so the working folder never decides which
  // file is read.
  if (!path.is_absolute() || error || IsSystemTree(resolved)) {
    LogToFile_Ex(kLogCategory, "ReadFileData: a path that is not an ordinary file was refused");
    return ReadFileFailure(kOpenFailed);
  }
  // Only what the person offered, what we wrote and the account's own
  // folder: a trusted origin is no licence to read the whole home.
  const std::string account = DataServiceHost::Current().AccountId();
  std::vector<std::filesystem::path> account_folders;
  if (!account.empty()) account_folders.push_back(UserFolders::AccountFolder(account));
  // The resolved path is what the offered-files list is checked against; without an account only
  // offered and written files qualify.
  if (!OfferedFiles::Instance().Allows(resolved, account_folders)) {
    LogToFile_Ex(kLogCategory, "ReadFileData: a file the person did not offer was refused");
    return ReadFileFailure(kOpenFailed);
  }
  // A start of INT64_MAX from an oversized number passes this check, but leaves nothing available
  // below and fails there.
  if (size < 0 || start < 0 || size > kReadFileDataMaxBytes) {
    LogToFile_Ex(kLogCategory, "ReadFileData: start %lld size %lld refused", static_cast<long long>(start),
                 static_cast<long long>(size));
    return ReadFileFailure(kOpenFailed);
  }
  // O_NONBLOCK keeps the open from waiting on a pipe, O_NOCTTY keeps a terminal from becoming the
  // controlling one, and O_CLOEXEC keeps the descriptor from the programs this process starts.
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ReadFileFailure(kOpenFailed);

  struct stat info {};
  // Checked on the opened descriptor, not the name, so the file cannot be swapped between the
  // check and the read; empty files are refused.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    ::close(fd);
    return ReadFileFailure(kOpenFailed);
  }
  // What the file holds from `start`, up to `size`: a large size asked of
  // a small file costs nothing.
  const std::int64_t available = static_cast<std::int64_t>(info.st_size) - start;
  // For a 100-byte file, start 90 and size 50 read 10 bytes; start 120 gives -20 available,
  // clamped to 0, which is refused below.
  const std::int64_t wanted = std::min<std::int64_t>(size, std::max<std::int64_t>(available, 0));
  if (wanted == 0) {
    ::close(fd);
    return ReadFileFailure(kOpenFailed);
  }
  // The budget is taken before the buffer is allocated, so a refused request never allocates.
  std::shared_ptr<void> budget_share = TakeReadBudget(wanted);
  if (!budget_share) {
    ::close(fd);
    LogToFile_Ex(kLogCategory, "ReadFileData: %lld bytes refused, the answers in flight hold the budget",
                 static_cast<long long>(wanted));
    return ReadFileFailure(kOpenFailed);
  }
  std::string bytes(static_cast<std::size_t>(wanted), '\0');
  std::size_t got = 0;
  // pread at an explicit offset, repeated until the wanted count; an error, or the end of a file
  // that shrank meanwhile, stops early and keeps what was read.
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start) + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got == 0) return ReadFileFailure(kOpenFailed);
  // Only the `got` bytes actually read are converted; an early stop shortens the answer rather
  // than padding it with zeros.
  std::string text = BytesAsWidenedText(bytes.data(), got);
  bytes = std::string();  // the raw bytes go before the answer is handed on
  // The budget share travels with the answer, so its bytes stay counted until the last copy of the
  // answer lets go of it.
  return {std::move(text), "text/plain", std::move(budget_share)};
}

std::shared_ptr<void> DataService::TakeReadBudget(std::int64_t bytes) {
  {
    std::lock_guard lock(budget_mutex_);
    // A request larger than what is left is refused whole, never partly granted: with 5 left, a
    // request for 3 leaves 2, and a second request for 3 fails until the first answer is freed.
    if (bytes > read_budget_left_bytes_) return nullptr;
    read_budget_left_bytes_ -= bytes;
  }
  // The service is a process-wide singleton: `this` outlives every answer.
  return std::shared_ptr<void>(static_cast<void*>(this), [this, bytes](void*) {
    std::lock_guard lock(budget_mutex_);
    // The deleter frees nothing; it only gives the bytes back to the budget when the last copy of
    // the share is released.
    read_budget_left_bytes_ += bytes;
  });
}

DataAnswer DataService::GetUserGuideSetting(const Call&) {
  Json::Value answer(Json::objectValue);
  answer["success"] = false;
  const std::string account = DataServiceHost::Current().AccountId();
  if (!account.empty()) {
    const std::string text = ReadFileUpToZero(UserFolders::UserDataPath(account + "/global"));
    // The stored text goes through the same parser and limits as a request body; an empty or
    // unparsable file keeps success false.
    if (std::optional<Json::Value> data = text.empty() ? std::nullopt : ParsedBody(text)) {
      answer["success"] = true;
      answer["data"] = *data;
    }
  }
  return Styled(answer);
}

DataAnswer DataService::SetUserGuideSetting(const Call& call) {
  Json::Value answer(Json::objectValue);
  const std::string account = DataServiceHost::Current().AccountId();
  // Without an account the path stays empty, so WriteExactly fails and success is false.
  const std::filesystem::path path =
      account.empty() ? std::filesystem::path() : UserFolders::UserDataPath(account + "/global");
  // The body is written as sent, without the cut at a zero byte that the settings file gets.
  answer["success"] = WriteExactly(path, call.body);
  return Styled(answer);
}

// ---------------------------------------------------------------------------
// Uploads, boxes, clipboard

DataAnswer DataService::GetPendingUploadFilePath(const Call&) {
  const std::optional<std::string> list = DataServiceHost::Current().PendingUploadFileList();
  // No list answers "false"; a list is sent as plain text, unchanged.
  if (!list) return Words(false);
  return {*list, "text/plain"};
}

DataAnswer DataService::GetClipboardFilePath(const Call&) {
  const std::optional<std::string> list = DataServiceHost::Current().ClipboardFileList();
  if (!list) return Words(false);
  return {*list, "text/plain"};
}

DataAnswer DataService::SyncMessageBox(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isObject()) return Words(false);
  MessageBoxRequest request;
  request.caption = StringMember(*body, "caption");
  request.message = StringMember(*body, "message");
  request.ok_text = StringMember(*body, "okText");
  request.cancel_text = StringMember(*body, "cancelText");
  request.id = StringMember(*body, "id");
  const Json::Value& button = (*body)["button"];
  // Only an integer button member sets the type; otherwise the request keeps its default.
  if (button.isInt()) request.type = button.asInt();
  // The choice reaches the pages later, as a bridge event.
  request.on_done = [](const ASYNC_BOX_RETURN& answer) {
    Json::Value event(Json::objectValue);
    event["id"] = answer.id;
    // Buttons 1 and 6 count as "ok"; any other button value is sent as "cancel".
    event["clickType"] = answer.button == 1 || answer.button == 6 ? "ok" : "cancel";
    CJSMessageMgr::Instance().SendEventToStartWindow("msg_message_box_return", {StyledJsonText(event)});
  };
  // The owner is the chat dialog, else the main window, else null when the user-interface thread
  // did not answer.
  const HWND owner = OnUiThread<HWND>(
      [] {
        CCefWndMgr& registry = CCefWndMgr::Instance();
        HWND chat = registry.ChatDialogHandle();
        return chat ? chat : registry.MainHandle();
      },
      nullptr);
  // The page's button texts become the shared template's, as for every
  // box with texts.
  return Words(CModalWndManager::Instance().MessageBoxWithTexts(owner, std::move(request)));
}

DataAnswer DataService::RecordUploadFile(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isObject()) return Words(false);
  return Words(DataServiceHost::Current().RecordUploadFile(*body));
}

DataAnswer DataService::AbortUploadAndCloseChat(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isObject()) return Words(false);
  return Words(DataServiceHost::Current().AbortUploadAndCloseChat(*body));
}

DataAnswer DataService::SyncPromptMessageBox(const Call& call) {
  const std::optional<Json::Value> body = ParsedBody(call.body);
  if (!body || !body->isObject()) return Words(false);
  PromptBoxRequest request;
  request.caption = StringMember(*body, "caption");
  request.message = StringMember(*body, "message");
  request.ok_text = StringMember(*body, "okText");
  request.cancel_text = StringMember(*body, "cancelText");
  request.switch_text = StringMember(*body, "switchText");
  request.switch_disable_button = StringMember(*body, "switchDisableButton");
  request.id = StringMember(*body, "id");
  // The id is copied into the callback because `request` is moved away into PromptBox below.
  request.on_done = [id = request.id](const PROMPT_RETURN& answer) {
    static const char* const kClickTypes[] = {"ok", "cancel", "close"};
    Json::Value event(Json::objectValue);
    event["id"] = id;
    // A click type outside 0 to 2 is reported as "close": for example, 5 picks index 2.
    event["clickType"] = kClickTypes[answer.clickType >= 0 && answer.clickType <= 2 ? answer.clickType : 2];
    event["isSwitchSelected"] = answer.isSwitchSelected;
    CJSMessageMgr::Instance().SendEventToStartWindow("msg_prompt_box_return", {StyledJsonText(event)});
  };
  // Over the chat window, or the main window when there is none.
  const HWND owner = OnUiThread<HWND>(
      [] {
        CCefWndMgr& registry = CCefWndMgr::Instance();
        HWND chat = registry.ChatDialogHandle();
        return chat ? chat : registry.MainHandle();
      },
      nullptr);
  // The answer only says whether the box was handled; the button chosen reaches the pages through
  // the event above.
  return Words(CModalWndManager::Instance().PromptBox(owner, std::move(request)));
}

DataAnswer DataService::SetClipBoardData(const Call& call) {
  // Only an empty body answers false; anything else answers true, even when the clipboard write
  // fails.
  if (call.body.empty()) return Words(false);
  // Pages read "true" for any content handed over; a clipboard that could
  // not be opened is logged, as every other clipboard failure.
  if (!DataServiceHost::Current().SetClipboardText(call.body))
    LogToFile_Ex(kLogCategory, "SetClipBoardData: the clipboard could not be written");
  return Words(true);
}

DataAnswer DataService::GetClipBoardData(const Call&) {
  // No description answers "false"; a type member that is not an integer falls through to the
  // styled layout.
  const std::optional<Json::Value> described = DataServiceHost::Current().DescribeClipboard();
  if (!described) return Words(false);
  // Text is answered on one line (the compact writer), the other kinds in
  // the styled layout.
  if ((*described)["type"].isInt() && (*described)["type"].asInt() == 1) return {CompactJsonText(*described)};
  return Styled(*described);
}

}  // namespace bridge
