/*
 * Runs the external-account login on a worker thread. Start resolves the library's Login2 entry
 * (cached per file), reads the settings and test flag on the calling thread, numbers the login,
 * arms the watchdog timer, and hands Login2 a zeroed UTF-16 address buffer. Shared state lives in
 * a shared_ptr that the worker and posted tasks also hold, so it outlives the object. The worker
 * reports only while `running` still holds its number, and the watchdog only while it is not 0;
 * whichever clears it first reports. Events reach pages only through Shared::Post, which re-checks
 * `alive` on the user-interface thread.
 */
#include "services/ExternalAccountLogin.h"

#include "core/JsonStringText.h"

#include <json/value.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "core/Log.h"
#include "core/OutsideJson.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/SharedLibrary.h"
#include "platform/os/Utf16.h"

namespace {

constexpr const char* kLogCategory = "ThirdPartLogin";
constexpr const char* kSetLoginDataEvent = "SetThirdPartLoginData";
constexpr const char* kRespondEvent = "msg_thirdpartloginrespond";
// Posted unchanged as the text of "SetThirdPartLoginData" after every successful sign-in.
constexpr const char* kSignedInText = "{\"lumadoc_login\" :\"true\"}";

using Login2Function = unsigned char(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                     const char16_t*, char16_t*, void*, bool);

// The entry, once found, for the life of the process: the library is never
// unloaded, so a login still running at exit never calls into freed code.
// Kept per library file, so that a different file is never answered by the
// entry of another.
std::mutex g_entry_mutex;
// The library handle sits next to the entry pointer, so the code the pointer points into is never
// unloaded while the entry is cached.
struct LoadedEntry {
  std::unique_ptr<platform::SharedLibrary> library;  // never unloaded
  Login2Function* login = nullptr;
};
std::map<std::filesystem::path, LoadedEntry>& Entries() {
  // Allocated and never deleted, so no static destructor runs at exit to close a library that a
  // detached worker may still be running in.
  static auto* entries = new std::map<std::filesystem::path, LoadedEntry>();  // lives until exit
  return *entries;
}

// The mutex is held across the open, so two callers never load the same file twice. On a failed
// open or a missing Login2, nothing is stored, and the next Start tries the file again.
Login2Function* FindEntry(const std::filesystem::path& library_file) {
  std::lock_guard<std::mutex> lock(g_entry_mutex);
  if (auto found = Entries().find(library_file); found != Entries().end()) return found->second.login;
  std::string error;
  std::unique_ptr<platform::SharedLibrary> library = platform::SharedLibrary::Open(library_file, &error);
  if (!library) {
    LogToFile_Ex(kLogCategory, "cannot load %s: %s", library_file.c_str(), error.c_str());
    return nullptr;
  }
  Login2Function* entry = library->Function<Login2Function>("Login2");
  if (entry == nullptr) {
    LogToFile_Ex(kLogCategory, "%s has no Login2", library_file.c_str());
    return nullptr;
  }
  // The entry is stored only after both the open and the lookup have succeeded.
  Entries()[library_file] = LoadedEntry{std::move(library), entry};
  return entry;
}

// The value after the first "<name>" up to the next "&" or the end, at
// most 255 code units.
std::u16string AnswerValue(const std::u16string& address, const std::u16string& name) {
  std::size_t at = address.find(name);
  if (at == std::u16string::npos) return {};
  std::size_t start = at + name.size();
  std::size_t end = address.find(u'&', start);
  std::u16string value = address.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  // For example, a 300-unit value is cut to 255 units, or to 254 when unit 255 is a high
  // surrogate.
  if (value.size() > ExternalAccountLogin::kMaxValueUnits) {
    value.resize(ExternalAccountLogin::kMaxValueUnits);
    // Never leave half of a surrogate pair behind.
    if (!value.empty() && value.back() >= 0xD800 && value.back() <= 0xDBFF) value.pop_back();
  }
  return value;
}

// The value as the content of a JSON string: whatever the provider put in
// the address cannot close the string or add keys.
std::string JsonStringContent(const std::string& text) { return JsonStringText::Content(text); }

}  // namespace

struct ExternalAccountLogin::Shared {
  std::mutex mutex;
  bool alive = true;  // false once the owner is gone: nothing is posted then
  ExternalLoginHooks hooks;
  std::unique_ptr<platform::UiThreadOperation> door;
  // Atomic so that Start can claim the single login slot with exchange(). It is cleared by the
  // worker, by the watchdog, or by Start's unavailable path.
  std::atomic<bool> busy{false};
  // The running login's number; 0 when none runs. A worker whose number is
  // no longer here was given up by the watchdog: its answer is dropped.
  std::uint64_t running = 0;
  // Grows with every Start, so a new login never shares a number with one the watchdog gave up on.
  std::uint64_t last_number = 0;

  // Hands `events` to the start window on the user-interface thread, in
  // order; dropped once the owner is gone.
  static void Post(const std::shared_ptr<Shared>& shared, std::vector<std::pair<std::string, std::string>> events) {
    // The lock is held while posting, so the destructor cannot take the door away in the middle of
    // a post.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->alive || !shared->door) return;
    shared->door->post([shared, events = std::move(events)] {
      ExternalLoginHooks hooks;
      {
        std::lock_guard<std::mutex> inner(shared->mutex);
        if (!shared->alive) return;
        // The hooks are copied under the lock and then called without it held.
        hooks = shared->hooks;
      }
      if (!hooks.send_event) return;
      for (const auto& [name, text] : events) hooks.send_event(name, text);
    });
  }
};

ExternalAccountLogin::ExternalAccountLogin(ExternalLoginHooks hooks, std::filesystem::path library_file,
                                           std::filesystem::path program_folder, std::filesystem::path settings_file)
    : shared_(std::make_shared<Shared>()),
      library_file_(std::move(library_file)),
      program_folder_(std::move(program_folder)),
      settings_file_(std::move(settings_file)) {
  shared_->hooks = std::move(hooks);
  shared_->door = std::make_unique<platform::UiThreadOperation>();
  watchdog_ = platform::CreateMessageWindow("ExternalLoginWatchdog",
                                            [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                              // The timer is killed before anything else, so it
                                              // fires only once per Start.
                                              if (msg == WM_TIMER && wparam == kWatchdogTimer) {
                                                platform::KillTimer(hwnd, kWatchdogTimer);
                                                OnWatchdog();
                                                return 0;
                                              }
                                              return platform::DefWindowProc(hwnd, msg, wparam, lparam);
                                            });
}

void ExternalAccountLogin::OnWatchdog() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A running value of 0 means the worker has already taken the result and reported it.
    if (shared_->running == 0) return;  // it has ended in time
    shared_->running = 0;
  }
  LogToFile_Ex(kLogCategory, "external login timed out: the library did not answer in time; its answer is dropped");
  // The library still holds its thread; it ends on its own, unwaited for.
  if (worker_.joinable()) worker_.detach();
  Shared::Post(shared_, {{kFailEvent, FailureText("timed_out")}});
  shared_->busy = false;
}

ExternalAccountLogin::~ExternalAccountLogin() {
  // `alive` is cleared first, so a task that is already queued returns at its check, and Post
  // queues no new ones.
  std::unique_ptr<platform::UiThreadOperation> door;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->alive = false;
    door = std::move(shared_->door);
  }
  door.reset();  // on this thread, dropping posted events unrun
  if (watchdog_) platform::DestroyWindow(watchdog_);
  // The user may take minutes to sign in; quitting does not wait for that.
  if (worker_.joinable()) worker_.detach();
}

void ExternalAccountLogin::WaitForLogin() {
  // A worker detached by the watchdog is no longer joinable, so this returns at once after a
  // time-out.
  if (worker_.joinable()) worker_.join();
}

bool ExternalAccountLogin::Start(int type) {
  if (type != kProviderType) return false;
  // exchange() returns the previous value: true means another login already holds the slot.
  if (shared_->busy.exchange(true)) {
    LogToFile_Ex(kLogCategory, "a login is already running; request ignored");
    return false;
  }
  // A finished worker stays joinable until it is joined, and assigning a new std::thread to a
  // joinable one calls std::terminate.
  if (worker_.joinable()) worker_.join();  // the previous login has ended
  Login2Function* entry = FindEntry(library_file_);
  if (entry == nullptr) {
    LogToFile_Ex(kLogCategory, "external login is not available: %s cannot be used", library_file_.c_str());
    Shared::Post(shared_, {{kFailEvent, FailureText("unavailable")}});
    shared_->busy = false;
    return false;
  }
  // Every file read happens here, and the values are copied into the worker. The worker only calls
  // the entry and posts.
  bool test_flag = ReadTestFlag(program_folder_);
  std::u16string timestamp = platform::Utf8ToUtf16(Timestamp(std::time(nullptr)));
  HWND owner = shared_->hooks.owner_window ? shared_->hooks.owner_window() : nullptr;
  std::u16string start = platform::Utf8ToUtf16("veltrion://start?appId=" + ConfiguredApplicationId(settings_file_) +
                                               "&appName=" + kAppName);
  const bool settings_exist = std::filesystem::exists(settings_file_);
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The number is recorded before the timer is armed, so a watchdog that fires early still finds
    // this login running.
    number = ++shared_->last_number;
    shared_->running = number;
  }
  if (watchdog_) {
    // With the defaults this is 300000 + 5000 = 305000 ms.
    platform::SetTimer(watchdog_, kWatchdogTimer,
                       static_cast<UINT>(ConfiguredTimeoutMs(settings_file_)) + kWatchdogGraceMs);
  }

  worker_ = std::thread([shared = shared_, entry, test_flag, timestamp, owner, start, settings_exist, number] {
    // Of the 10240 units, at most 10239 are filled from `start`, so the text keeps its terminating
    // zero.
    std::vector<char16_t> address(kAddressUnits, u'\0');
    std::copy(start.begin(), start.begin() + std::min(start.size(), kAddressUnits - 1), address.begin());
    unsigned char result =
        entry(u"03663140", u"company", u"4.0.1", timestamp.c_str(), u"61886", address.data(), owner, test_flag);
    // This terminator keeps std::u16string(address.data()) inside the buffer.
    address.back() = u'\0';  // whatever the library did, the text ends in the buffer
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // A mismatch means the watchdog cleared `running` and already posted the failure and
      // released busy, so the worker leaves both alone.
      if (shared->running != number) {
        LogToFile_Ex(kLogCategory, "external login answered %d after its time-out: dropped", static_cast<int>(result));
        return;
      }
      shared->running = 0;
    }
    const std::string reason = result == 1 ? "" : FailureReason(result);
    if (result == 1) {
      LogToFile_Ex(kLogCategory, "external login signed in");
      Shared::Post(
          shared, {{kSetLoginDataEvent, kSignedInText}, {kRespondEvent, ResponseText(std::u16string(address.data()))}});
    } else {
      if (reason == "not_configured") {
        LogToFile_Ex(kLogCategory, "%s",
                     settings_exist ? "external login is not configured: acctlink.json names no provider"
                                    : "external login is not configured: no acctlink.json");
      } else if (reason == "refused") {
        LogToFile_Ex(kLogCategory, "external login refused by the person or the provider");
      } else if (reason == "timed_out") {
        LogToFile_Ex(kLogCategory, "external login timed out: nothing came back from the browser in time");
      } else {
        LogToFile_Ex(kLogCategory, "external login failed (the library answered %d)", static_cast<int>(result));
      }
      Shared::Post(shared, {{kFailEvent, FailureText(reason)}});
    }
    // busy is cleared only after the events are queued, so a new Start cannot post ahead of them.
    shared->busy = false;
  });
  return true;
}

// Any answer not listed here, for example 5, is reported as "failed".
const char* ExternalAccountLogin::FailureReason(int library_answer) {
  switch (library_answer) {
    case 0: return "refused";
    case 2: return "not_configured";
    case 3: return "timed_out";
    default: return "failed";
  }
}

std::string ExternalAccountLogin::FailureText(const std::string& reason) {
  // For "timed_out" this gives {"appName" :"Lumadoc","reason" :"timed_out"}.
  return std::string("{\"appName\" :\"") + kAppName + "\",\"reason\" :\"" + JsonStringContent(reason) + "\"}";
}

std::string ExternalAccountLogin::ConfiguredApplicationId(const std::filesystem::path& settings_file) {
  std::ifstream in(settings_file, std::ios::binary);
  // A missing file, a file that does not parse, or a missing or empty "application_id" all fall
  // back to the default.
  if (!in) return kDefaultApplicationId;
  std::stringstream text;
  text << in.rdbuf();
  std::optional<Json::Value> root = OutsideJson::ParseObject(text.str());
  if (!root) return kDefaultApplicationId;
  const Json::Value& id = (*root)["application_id"];
  if (!id.isString() || id.asString().empty()) return kDefaultApplicationId;
  // The id goes into the start address: only letters and digits fit there
  // without quoting.
  for (char c : id.asString()) {
    // An id such as "ab-12" is refused as a whole; it is not trimmed.
    if (!std::isalnum(static_cast<unsigned char>(c))) return kDefaultApplicationId;
  }
  return id.asString();
}

int ExternalAccountLogin::ConfiguredTimeoutMs(const std::filesystem::path& settings_file) {
  std::ifstream in(settings_file, std::ios::binary);
  if (!in) return kDefaultTimeoutMs;
  std::stringstream text;
  text << in.rdbuf();
  std::optional<Json::Value> root = OutsideJson::ParseObject(text.str());
  if (!root) return kDefaultTimeoutMs;
  const Json::Value& timeout = (*root)["timeout_ms"];
  // A value of 0, a negative number, or a value that is not an integer gives 300000.
  return timeout.isInt() && timeout.asInt() > 0 ? timeout.asInt() : kDefaultTimeoutMs;
}

bool ExternalAccountLogin::ReadTestFlag(const std::filesystem::path& program_folder) {
  std::ifstream in(program_folder / "lumadoc_test.txt");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  std::size_t i = 0;
  while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
  bool negative = false;
  // Examples: " 1" gives true, "+2" gives true, "007" gives true, "0" gives false, "-3" gives
  // false, and "abc" gives false.
  if (i < content.size() && (content[i] == '+' || content[i] == '-')) negative = content[i++] == '-';
  bool any_digit = false;
  bool positive = false;
  for (; i < content.size() && std::isdigit(static_cast<unsigned char>(content[i])); ++i) {
    any_digit = true;
    if (content[i] != '0') positive = true;
  }
  return any_digit && positive && !negative;
}

std::string ExternalAccountLogin::Timestamp(std::time_t now) {
  std::tm utc{};
  // gmtime_r fills the caller's struct instead of shared static storage. For example, Timestamp(0)
  // gives "1970-01-01T00:00:00+0000".
  gmtime_r(&now, &utc);
  char text[255];
  std::snprintf(text, sizeof(text), "%4d-%02d-%02dT%02d:%02d:%02d+0000", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string ExternalAccountLogin::ResponseText(const std::u16string& answer_address) {
  std::string token = platform::Utf16ToUtf8(AnswerValue(answer_address, u"token="));
  std::string app_id = platform::Utf16ToUtf8(AnswerValue(answer_address, u"appId="));
  return std::string("{\"appId\" :\"") + JsonStringContent(app_id) + "\",\"appName\" :\"" + kAppName +
         "\",\"token\" :\"" + JsonStringContent(token) + "\"}";
}
