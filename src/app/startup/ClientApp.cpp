/*
 * Implements the engine callbacks declared in ClientApp.h. The browser-side hooks add the
 * switches, set the cookie schemes and copy the login data onto each child's command line, while
 * every render hook forwards its arguments unchanged to the bridge's render handler. Login data
 * crosses processes one way: the browser process writes it into a child's command line in
 * OnBeforeChildProcessLaunch, and that child reads it back in its own
 * OnBeforeCommandLineProcessing.
 */
#include "app/startup/ClientApp.h"

#include <malloc.h>

#include "core/Log.h"
#include "platform/engine/Engine.h"

namespace {
constexpr const char* kLogCategory = "ClientApp";
}

const std::vector<std::string>& ClientApp::ProcessSwitches() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, so
  // the returned reference stays valid until process exit.
  static const std::vector<std::string> switches{"process-per-site", "disable-gpu", "disable-gpu-compositing"};
  return switches;
}

const std::vector<std::string>& ClientApp::CookieSchemes() {
  // Like the switch list, this is one shared list for the whole process, returned by reference and
  // never copied.
  static const std::vector<std::string> schemes{"http", "https", "korvane"};
  return schemes;
}

ClientApp::ClientApp() = default;

void ClientApp::SetLoginData(std::string login_data) {
  // The lock is needed because OnBeforeChildProcessLaunch may read the value on an engine thread
  // while another thread replaces it.
  std::lock_guard lock(mutex_);
  login_data_ = std::move(login_data);
}

// Returns a copy, so the caller holds nothing that points into the guarded string once the lock is
// released.
std::string ClientApp::login_data() const {
  std::lock_guard lock(mutex_);
  return login_data_;
}

void ClientApp::OnBeforeCommandLineProcessing(const std::string& process_type,
                                              platform::engine::CommandLine& command_line) {
  for (const std::string& name : ProcessSwitches()) command_line.AppendSwitch(name);
  // An empty process type marks the browser process, whose login data is left as SetLoginData last
  // set it. Every sub-process overwrites its value with whatever the switch yields.
  if (!process_type.empty()) SetLoginData(command_line.GetSwitchValue(kLoginDataSwitch));
}

void ClientApp::OnRegisterCustomSchemes(platform::engine::SchemeRegistrar& registrar) {
  platform::engine::SchemeOptions korvane;  // bridge requests: never loaded as pages
  platform::engine::SchemeOptions kvfs;
  kvfs.is_standard = true;
  kvfs.is_local = true;
  // A failed registration is only logged; start-up carries on without that scheme.
  if (!registrar.AddCustomScheme("korvane", korvane)) LogToFile_Ex(kLogCategory, "scheme korvane not registered");
  if (!registrar.AddCustomScheme("kvfs", kvfs)) LogToFile_Ex(kLogCategory, "scheme kvfs not registered");
}

void ClientApp::OnContextInitialized() {
  // With no engine instance the cookie schemes are simply not set, and nothing is logged.
  if (platform::engine::Engine* engine = platform::engine::Engine::Instance())
    engine->SetCookieSchemes(CookieSchemes());
}

void ClientApp::OnBeforeChildProcessLaunch(platform::engine::CommandLine& command_line) {
  const std::string login = login_data();
  // An empty value adds no switch at all, rather than an empty one.
  if (!login.empty()) command_line.AppendSwitchWithValue(kLoginDataSwitch, login);
}

void ClientApp::OnWebKitInitialized(platform::engine::RenderProcess& process) {
  render_bridge_.OnWebKitInitialized(process);
}

bool ClientApp::WantsExtensions(std::shared_ptr<platform::engine::Browser> browser,
                                std::shared_ptr<platform::engine::Frame> frame) {
  return render_bridge_.WantsExtensions(std::move(browser), std::move(frame));
}

void ClientApp::OnContextCreated(std::shared_ptr<platform::engine::Browser> browser,
                                 std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) {
  render_bridge_.OnContextCreated(std::move(browser), std::move(frame), std::move(context));
}

void ClientApp::OnContextReleased(std::shared_ptr<platform::engine::Browser> browser,
                                  std::shared_ptr<platform::engine::Frame> frame, platform::jsc::JsContext context) {
  render_bridge_.OnContextReleased(std::move(browser), std::move(frame), std::move(context));
  // A page went away: hand the memory it freed back to the system now
  // rather than when the allocator gets round to it.
  malloc_trim(0);
}

bool ClientApp::OnProcessMessageReceived(std::shared_ptr<platform::engine::Browser> browser,
                                         platform::engine::ProcessId source,
                                         const platform::engine::ProcessMessage& message) {
  return render_bridge_.OnProcessMessageReceived(std::move(browser), source, message);
}
