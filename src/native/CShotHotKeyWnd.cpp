/*
 * Implements the screenshot receiver. Create makes a hidden tool window, starts a local-channel
 * listener on its own thread (woken through an eventfd), and registers hot keys 1 and 5. A hot key
 * or StartCapture spawns the capture program with a fresh output path, plus a detached watcher
 * that posts kChildEndedMessage when the child exits. Deliver, on the listener thread, queues the
 * child's answer and posts kResultQueuedMessage, so results are handled on the window's thread.
 * Whichever comes first, an accepted result or the child's end, calls Finish; running_ is then
 * false, so the other is ignored.
 */
#include "native/CShotHotKeyWnd.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "core/SettingsFile.h"
#include "core/SiblingFiles.h"
#include "core/UserSettings.h"
#include "native/CHotKeyManager.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "platform/os/ThreadSignalStack.h"

namespace native {

namespace {

constexpr const char* kLogCategory = "Screenshot";

}  // namespace

CShotHotKeyWnd& CShotHotKeyWnd::Instance() {
  static CShotHotKeyWnd receiver;
  return receiver;
}

// With pid 4242 the channel is "veltrion_screenshot_recv_wnd_4242", so each process listens on its
// own name.
CShotHotKeyWnd::CShotHotKeyWnd()
    : program_path_(SiblingFiles::PathOf(Sibling::kScreenshotProgram)),
      channel_name_(std::string(kWindowClass) + "_" + std::to_string(::getpid())) {}

CShotHotKeyWnd::~CShotHotKeyWnd() { Destroy(); }

bool CShotHotKeyWnd::Create(HWND owner) {
  // A second call while the window exists changes nothing.
  if (hwnd_ && platform::IsWindow(hwnd_)) return true;
  hwnd_ = platform::CreateWindowEx(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, owner,
                                   [this](HWND h, UINT m, WPARAM w, LPARAM l) { return HandleMessage(h, m, w, l); });
  if (!hwnd_) {
    LogToFile_Ex(kLogCategory, "the screenshot receiver's window could not be created");
    return false;
  }
  server_ = platform::LocalChannelServer::Listen(channel_name_);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the channel or the wake descriptor the hot keys still work, but each capture can only
  // end through the child-ended message, with an empty result.
  if (server_ && wake_fd_ >= 0) {
    listener_ = platform::ThreadSignalStack::StartThread([this] { Listen(); });
  } else {
    LogToFile_Ex(kLogCategory, "no result channel: captures cannot answer");
  }
  CHotKeyManager& keys = CHotKeyManager::Instance();
  keys.SetKeyParam(kCaptureHotKeyId, hwnd_, kDefaultModifiers, kDefaultKey, false);
  keys.SetKeyParam(kFixedHotKeyId, hwnd_, kDefaultModifiers, kFixedKey, false);
  keys.Register(hwnd_, kCaptureHotKeyId);
  keys.Register(hwnd_, kFixedHotKeyId);
  return true;
}

void CShotHotKeyWnd::StopListening() {
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    // The written count makes the wake descriptor readable, which ends Listen; the join must
    // precede server_.reset() because Listen uses server_.
    if (write(wake_fd_, &one, sizeof one) < 0) LogToFile_Ex(kLogCategory, "listener wake failed");
    listener_.join();
  }
  server_.reset();
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

void CShotHotKeyWnd::Destroy() {
  StopListening();
  // A capture overlay left behind would hold the screen with nobody to
  // answer to.
  if (const pid_t child = child_pid_.exchange(0); child > 0) ::kill(child, SIGTERM);
  running_ = false;
  if (hwnd_) {
    const HWND hwnd = hwnd_;
    hwnd_ = nullptr;
    if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
  }
  std::lock_guard lock(queue_mutex_);
  results_.clear();
}

std::vector<HWND> CShotHotKeyWnd::Windows() const {
  if (hwnd_ && platform::IsWindow(hwnd_)) return {hwnd_};
  return {};
}

std::filesystem::path CShotHotKeyWnd::NextOutputPath() {
  std::filesystem::path folder = platform::RuntimeFolder();
  // Falls back to a per-user cache folder restricted to its owner.
  if (folder.empty()) {
    folder = platform::CacheHome() / "Veltrion";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  // For pid 4242 and capture 3 this gives "veltrion-shot-4242-3.png".
  std::filesystem::path path =
      folder / ("veltrion-shot-" + std::to_string(::getpid()) + "-" + std::to_string(capture_) + ".png");
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a leftover must not pass for this capture's picture
  return path;
}

bool CShotHotKeyWnd::StartCapture(bool by_hot_key) {
  if (running_) return false;
  if (!completion_) return false;
  running_ = true;
  by_hot_key_ = by_hot_key;
  result_text_.clear();
  // capture_ is incremented before the path is built, so the new capture gets a new file name.
  ++capture_;
  output_path_ = NextOutputPath();

  bool english = false;
  if (std::optional<Json::Value> settings = SettingsFile::Read(settings_path_))
    english = UserSettings::SettingText(*settings, "switchEnglish") == "true";
  const std::vector<std::string> argv = {program_path_.string(), "--channel", channel_name_,        "--output",
                                         output_path_.string(),  "--lang",    english ? "en" : "zh"};
  // The lock covers both Spawn and the storing of the pid, so Deliver cannot check the sender
  // before the pid is known.
  std::unique_lock spawning(spawn_mutex_);
  std::shared_ptr<platform::Process> child(platform::Process::Spawn(argv).release());
  if (child) child_pid_ = child->pid();
  spawning.unlock();
  if (!child) {
    LogToFile_Ex(kLogCategory, "the capture program \"%s\" could not be started", program_path_.c_str());
    // The completion still runs with "empty", later and on this thread, through OnChildEnded.
    platform::PostMessage(hwnd_, kChildEndedMessage, static_cast<WPARAM>(capture_), 0);
    return false;
  }
  // The watcher holds only values: it may outlive this object at exit.
  const HWND hwnd = hwnd_;
  const std::uint64_t capture = capture_;
  // The capture number travels with the post, so the end of an older child cannot finish a newer
  // capture.
  platform::ThreadSignalStack::StartThread([child, hwnd, capture] {
    child->Wait();
    platform::PostMessage(hwnd, kChildEndedMessage, static_cast<WPARAM>(capture), 0);
  }).detach();
  return true;
}

void CShotHotKeyWnd::Listen() {
  pollfd fds[2] = {{server_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (true) {
    fds[0].revents = fds[1].revents = 0;
    // poll waits with no timeout; a signal interruption simply retries.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LogToFile_Ex(kLogCategory, "listener: poll failed (%d)", errno);
      return;
    }
    // The wake descriptor is checked first, so a stop request wins over pending channel messages.
    if (fds[1].revents) return;
    if (fds[0].revents) server_->ServePending([this](const platform::ChannelMessage& m) { return Deliver(m); });
  }
}

std::int32_t CShotHotKeyWnd::Deliver(const platform::ChannelMessage& message) {
  // Only the capture program we started answers; the channel already
  // refused other users.
  pid_t child = 0;
  {
    std::lock_guard spawned(spawn_mutex_);
    child = child_pid_.load();
  }
  // A refused message returns 0; an accepted one returns 1 only if the post reached the window.
  if (message.number != kResultChannelMessage || child <= 0 || message.sender_pid != child) {
    LogToFile_Ex(kLogCategory, "message %u from process %d refused", message.number,
                 static_cast<int>(message.sender_pid));
    return 0;
  }
  {
    std::lock_guard lock(queue_mutex_);
    results_.push_back(message.text);
  }
  return platform::PostMessage(hwnd_, kResultQueuedMessage, 0, 0) ? 1 : 0;
}

void CShotHotKeyWnd::OnHotKey(int id) {
  if (id != kCaptureHotKeyId && id != kFixedHotKeyId) return;
  if (!completion_ || running_) return;
  std::optional<Json::Value> settings = SettingsFile::Read(settings_path_);
  if (settings && UserSettings::SettingText(*settings, "hideCurrWin") == "true") {
    if (HWND chat = CCefWndMgr::Instance().ChatDialogHandle()) platform::ShowWindow(chat, SW_HIDE);
  }
  StartCapture(true);
}

void CShotHotKeyWnd::OnResultQueued() {
  std::string text;
  {
    std::lock_guard lock(queue_mutex_);
    if (results_.empty()) return;
    text = std::move(results_.front());
    results_.pop_front();
  }
  // An answer arriving after the capture has already finished is dropped.
  if (!running_) return;
  // Anything other than empty or this capture's own path is treated as a cancel.
  if (!text.empty() && text != output_path_.string()) {
    LogToFile_Ex(kLogCategory, "a result naming another file was refused");
    text.clear();
  }
  Finish(text);
}

void CShotHotKeyWnd::OnChildEnded(std::uint64_t capture) {
  // The pid is cleared only for the current capture.
  if (capture == capture_) child_pid_ = 0;
  if (!running_ || capture != capture_) return;
  LogToFile_Ex(kLogCategory, "the capture program ended without a result");
  Finish(std::string());
}

void CShotHotKeyWnd::Finish(const std::string& result) {
  running_ = false;
  // result_text_ is set before the completion runs, so the completion can read ResultText.
  result_text_ = result;
  if (completion_) completion_(result.empty());
}

LRESULT CShotHotKeyWnd::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_HOTKEY: OnHotKey(static_cast<int>(wparam)); return 0;
    case kResultQueuedMessage: OnResultQueued(); return 0;
    case kChildEndedMessage: OnChildEnded(static_cast<std::uint64_t>(wparam)); return 0;
    case WM_NCDESTROY:
      // hwnd_ is cleared when the window is destroyed by other code, so later calls see no window.
      if (hwnd == hwnd_) hwnd_ = nullptr;
      break;
    default: break;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace native
