#pragma once
// The external-account login a page asks for with command 305: loads
// libacctlink.so by full path from the program folder (once found, it stays
// loaded for the life of the process; a missing library is looked for again
// at the next request), calls its Login2 on a worker thread, and afterwards
// posts "SetThirdPartLoginData" and "msg_thirdpartloginrespond" to the
// user-interface thread, which hands them to the start window.
//
// Every login ends with something the pages hear: a login that does not
// sign in (refused, not configured, timed out, failed, or no library to
// start it with) raises "msg_thirdpartloginfail" with
// {"appName" :"Lumadoc","reason" :"<reason>"} instead, and the log says
// why in plain words. A page that asked and heard nothing would wait for
// ever. The library ends a login within the settings' "timeout_ms"
// (default 300000); should it not, a watchdog timer of this object (that
// time-out and kWatchdogGraceMs more) ends the login as "timed_out" and
// whatever the library answers later is dropped.
//
// The login runs off the user-interface thread on purpose: the user signs
// in in a browser, which takes minutes, and every window must keep working
// meanwhile. One login runs at a time; a request while one runs is ignored.
//
// Thread rules: construct, Start and destroy on the user-interface thread
// (the object owns a UiThreadOperation and the watchdog's message window
// there; the watchdog's timer fires there too). The hooks run on that thread
// too, except `owner_window`, which Start calls. A login still running when
// the object is destroyed goes on to its end and its events are dropped.
#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/WindowTypes.h"
#include "platform/desktop/UiThreadOperation.h"

struct ExternalLoginHooks {
  // Raises a bridge event with one string argument in the start window.
  std::function<void(const std::string& event_name, const std::string& text)> send_event;
  // The window the login belongs to ("login"), or null.
  std::function<HWND()> owner_window;
};

class ExternalAccountLogin {
 public:
  static constexpr int kProviderType = 1;
  static constexpr const char* kAppName = "Lumadoc";
  static constexpr const char* kFailEvent = "msg_thirdpartloginfail";
  static constexpr const char* kDefaultApplicationId = "Tp4GkQw8NsYe3RcB";
  static constexpr std::size_t kAddressUnits = 10240;
  static constexpr std::size_t kMaxValueUnits = 255;
  static constexpr int kDefaultTimeoutMs = 300000;
  static constexpr int kWatchdogGraceMs = 5000;
  static constexpr UINT_PTR kWatchdogTimer = 1;

  // `settings_file`: "acctlink.json", read at each Start for the
  // application id and to tell why a login is not configured.
  ExternalAccountLogin(ExternalLoginHooks hooks, std::filesystem::path library_file,
                       std::filesystem::path program_folder, std::filesystem::path settings_file);
  ~ExternalAccountLogin();
  ExternalAccountLogin(const ExternalAccountLogin&) = delete;
  ExternalAccountLogin& operator=(const ExternalAccountLogin&) = delete;

  // True when a login of `type` started; false for another type, a missing
  // library or entry (the failure event is then posted at once), or a
  // login already running.
  bool Start(int type);
  // Blocks until the running login, if any, has ended (its events are then
  // posted, not yet delivered).
  void WaitForLogin();

  // The application id of "$XDG_CONFIG_HOME/Veltrion/acctlink.json"
  // ("application_id"), or the default.
  static std::string ConfiguredApplicationId(const std::filesystem::path& settings_file);
  // Its "timeout_ms" when a positive whole number, else the default.
  static int ConfiguredTimeoutMs(const std::filesystem::path& settings_file);
  // "lumadoc_test.txt" read as a leading decimal number greater than 0.
  static bool ReadTestFlag(const std::filesystem::path& program_folder);
  // The time stamp handed to the library: UTC, so the "+0000" is true.
  static std::string Timestamp(std::time_t now);
  // {"appId" :"A","appName" :"...","token" :"T"} from an answer address.
  static std::string ResponseText(const std::u16string& answer_address);
  // The reason word of the failure event for a library answer other than 1
  // ("refused", "not_configured", "timed_out", "failed").
  static const char* FailureReason(int library_answer);
  static std::string FailureText(const std::string& reason);

 private:
  struct Shared;
  void OnWatchdog();

  std::shared_ptr<Shared> shared_;
  std::filesystem::path library_file_;
  std::filesystem::path program_folder_;
  std::filesystem::path settings_file_;
  std::thread worker_;
  HWND watchdog_ = nullptr;
};
