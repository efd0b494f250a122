#pragma once
// The screenshot receiver: a hidden window of the class
// "veltrion_screenshot_recv_wnd" that owns the screenshot hot keys (id 1,
// the person's choice, Ctrl+Alt+X by default; id 5, Ctrl+Alt+K, fixed),
// starts the capture program and receives its result.
//
// The capture program runs one at a time, by full path from the program
// folder with an argument array:
//   veltrion-snaptool --channel NAME --output PATH --lang en|zh
// It writes the PNG to PATH and sends message 0x5301 over the user-only
// local channel NAME with PATH as its text, or with an empty text when the
// person cancelled, then exits. NAME is this receiver's own listener
// (derived from the window class and this process); PATH is a fresh file
// in the user's runtime folder. Only the running child may answer, and
// only with that PATH or nothing.
//
// A capture is running from StartCapture until the result arrives or the
// child ends without one (it crashed, was killed or exited early): either
// way the completion runs once, with "empty" for no picture, so the chat
// window hidden for the capture comes back and the next capture can start.
//
// Thread rules: the user-interface thread (Create's), except the listener
// and child-watch threads, which only post to the window.
// Lifetime: one per process (Instance); created at start-up and destroyed
// with the native windows; a child still running then is terminated.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "native/NativeComponent.h"
#include "platform/desktop/Messages.h"
#include "platform/os/LocalChannel.h"

namespace native {

class CShotHotKeyWnd : public NativeComponent {
 public:
  static constexpr const char* kWindowClass = "veltrion_screenshot_recv_wnd";
  // The capture program's result over the channel.
  static constexpr std::uint32_t kResultChannelMessage = 0x5301;
  static constexpr int kCaptureHotKeyId = 1;
  static constexpr int kFixedHotKeyId = 5;
  static constexpr UINT kDefaultModifiers = 3;  // Alt + Control
  static constexpr UINT kDefaultKey = 88;       // X
  static constexpr UINT kFixedKey = 75;         // K
  // Internal: a result is queued; a child (wParam: its capture number) ended.
  static constexpr UINT kResultQueuedMessage = WM_APP + 0x531;
  static constexpr UINT kChildEndedMessage = WM_APP + 0x532;

  // Called once per capture on the user-interface thread.
  using Completion = std::function<void(bool result_empty)>;

  static CShotHotKeyWnd& Instance();

  CShotHotKeyWnd();
  ~CShotHotKeyWnd() override;
  CShotHotKeyWnd(const CShotHotKeyWnd&) = delete;
  CShotHotKeyWnd& operator=(const CShotHotKeyWnd&) = delete;

  // The window (owned by `owner`) and its listener; then hot keys 1 and 5
  // are entered with the hot-key manager and registered.
  bool Create(HWND owner);
  void Destroy();
  HWND hwnd() const { return hwnd_; }

  void SetCompletion(Completion completion) { completion_ = std::move(completion); }
  // The signed-in account's "setting.dat" ("hideCurrWin", the language).
  void SetSettingsPath(std::filesystem::path path) { settings_path_ = std::move(path); }
  // Default: the capture program in the program folder.
  void SetProgramPath(std::filesystem::path path) { program_path_ = std::move(path); }

  // False when a capture runs, without a completion, or when the program
  // could not be started (the completion then runs with "empty").
  bool StartCapture(bool by_hot_key);
  bool CaptureRunning() const { return running_; }
  bool StartedByHotKey() const { return by_hot_key_; }
  const std::string& ResultText() const { return result_text_; }
  const std::string& ChannelName() const { return channel_name_; }
  // The running capture program's process id (0: none).
  pid_t ChildPid() const { return child_pid_.load(); }

  // ---- NativeComponent ----
  const char* Name() const override { return "screenshot receiver"; }
  // After the hot-key manager, which is prepared in the same step.
  PreloadStep Step() const override { return PreloadStep::kHotKeys; }
  void Prepare(HWND platform_window) override { Create(platform_window); }
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override { Destroy(); }

 private:
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void OnHotKey(int id);
  void OnResultQueued();
  void OnChildEnded(std::uint64_t capture);
  void Finish(const std::string& result);
  void Listen();
  std::int32_t Deliver(const platform::ChannelMessage& message);
  std::filesystem::path NextOutputPath();
  void StopListening();

  HWND hwnd_ = nullptr;
  Completion completion_;
  std::filesystem::path settings_path_;
  std::filesystem::path program_path_;
  std::string channel_name_;

  bool running_ = false;
  bool by_hot_key_ = false;
  std::string result_text_;
  std::uint64_t capture_ = 0;          // number of the running (or last) capture
  std::filesystem::path output_path_;  // what the running capture may answer
  std::atomic<pid_t> child_pid_{0};    // read by the listener thread
  // Held from the start of a capture program until its pid is known: a
  // quick program may answer before Spawn has returned.
  std::mutex spawn_mutex_;

  std::unique_ptr<platform::LocalChannelServer> server_;
  int wake_fd_ = -1;
  std::thread listener_;
  std::mutex queue_mutex_;
  std::deque<std::string> results_;
};

}  // namespace native
