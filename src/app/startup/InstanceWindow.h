#pragma once
// The running instance's "#oskerfield#" window: the address at which other
// processes of this user reach the browser process. It is a message-only
// window on the user-interface thread fed by a user-only socket (see
// platform/os/LocalChannel.h): a listener thread accepts each sender and
// turns what it sent into a message posted to the window:
//   0x52C        "come forward" from a later start of the program; default
//                handling raises the bridge event "msg_onactivate" (one
//                empty string argument) in the start window
//   WM_COPYDATA  a text from another program of ours (the external-account
//                login hand-off); queued and handed to the copy-data
//                handler on the user-interface thread. The sender learns
//                that the text was taken, not what became of it.
// Anything else is refused. The notification-area icon adopts this window
// as its message window by installing its own handlers.
//
// As a native component of the platform manager it is created when the
// manager prepares its components and destroyed with the other native
// windows when the quit begins, after which a later start finds no window.
//
// Thread rules: Create, Destroy, the handler setters and the NativeComponent
// calls on the user-interface thread; the listener thread only posts to the
// window and appends to the copy-data queue (under its lock). Handlers run
// on the user-interface thread.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "native/NativeComponent.h"
#include "platform/desktop/Messages.h"
#include "platform/os/LocalChannel.h"

class InstanceWindow : public NativeComponent {
 public:
  using ComeForwardHandler = std::function<void()>;
  using CopyDataHandler = std::function<void(const std::string& text)>;

  static constexpr const char* kActivateEvent = "msg_onactivate";
  // Internal: a copy-data text is waiting in the queue.
  static constexpr UINT kCopyDataQueuedMessage = WM_APP + 0x52C;

  InstanceWindow();
  ~InstanceWindow() override;
  InstanceWindow(const InstanceWindow&) = delete;
  InstanceWindow& operator=(const InstanceWindow&) = delete;

  // Null handlers put the defaults back.
  void SetComeForwardHandler(ComeForwardHandler handler);
  void SetCopyDataHandler(CopyDataHandler handler);

  // Creates the window and starts listening. False when either failed
  // (nothing is left running then; later starts find no window).
  bool Create();
  void Destroy();
  HWND hwnd() const { return hwnd_; }

  // ---- NativeComponent ----
  const char* Name() const override { return "instance window"; }
  void Prepare(HWND platform_window) override;
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override { Destroy(); }

 private:
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  std::int32_t Deliver(const platform::ChannelMessage& message);
  void Listen();
  void StopListening();

  HWND hwnd_ = nullptr;
  ComeForwardHandler come_forward_;
  CopyDataHandler copy_data_;

  std::unique_ptr<platform::LocalChannelServer> server_;  // used by the listener thread while it runs
  int wake_fd_ = -1;
  std::thread listener_;
  std::mutex queue_mutex_;
  std::deque<std::string> copy_data_queue_;  // guarded by queue_mutex_
};
