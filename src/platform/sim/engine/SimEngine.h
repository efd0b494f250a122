#pragma once
// The sim backend's engine: headless and in-process, but with the threads
// and the message discipline of the real one.
//
// Threads:
// - user-interface thread: the thread that called Initialize. Every
//   browser-side callback (life span, load, display, keyboard, drag, menu,
//   protocol execution, process messages) runs here, from RunMessageLoop,
//   RunUntilIdle or RunUntil.
// - input-output thread: one worker thread; scheme handler factories,
//   resource handlers, GetResourceHandler, redirects and quota questions
//   run there, one request at a time.
// - render threads: one per simulated render process (process per site:
//   browsers whose first address has the same origin share one). Each has
//   its own App object from the render App factory, its own script
//   virtual machine and one JavaScriptCore context per frame.
// All traffic between the browser side and a render process is serialised
// ProcessMessages.
//
// The desktop: when a Desktop is installed at Initialize (SimDesktop in
// tests, the sim platform backend in headless runs), the engine lives on
// that desktop's message loop, the way the real engine lives on the
// window system's. Its user-interface tasks are run by a message-only
// window that every PostUiTask wakes with a posted message, so window
// messages, window timers, cross-thread sends and engine tasks interleave
// in one queue; whoever pumps the desktop (RunMessageLoop, the test pumps
// below, SimDesktop::runUntilIdle/advance, a modal loop) runs engine work
// too. Each browser with a parent window gets a child window of its own
// (SimBrowser.h). Page timers are desktop timers on the desktop's clock:
// under the virtual clock they fire when the test moves it (AdvanceClock,
// or SimDesktop::advance). The Desktop must outlive the engine's Shutdown.
// Without a Desktop the engine pumps its own queue, browsers have no
// window of their own, and page timers other than setTimeout(f, 0) never
// fire.
//
// Pages: documents come through the registered scheme handler factories
// (or a client's GetResourceHandler); HTML pages run their inline and src
// scripts in order, and their <iframe name=...> elements become named
// frames. Pages get window, location, history, alert/confirm/prompt,
// window.open, console, document.title, setTimeout/setInterval with their
// clear functions (delays under the desktop's 10 ms minimum are raised to
// it, except a zero-delay setTimeout, which runs as soon as the current
// script is done), and XMLHttpRequest: synchronous requests are answered
// inside send(), asynchronous ones on a later render task, after send()
// has returned. There is no DOM.
//
// Closing (the same order as the gtk backend): CloseBrowser(false) waits
// its turn on the UI queue, CloseBrowser(true) goes on at once; then
// DoClose (true keeps the browser, unless its window is already gone),
// then the frames go, the render side hears of it, the child window is
// destroyed, the browser leaves GetBrowsers(), and OnBeforeClose runs
// last. A parent window destroyed without a close request takes its
// browser with it the same way, one UI task later.
//
// Tests drive time and input by hand: RunUntilIdle waits (without sleeps)
// until every queued task, request, load and desktop message has settled.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/Desktop.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Url.h"
#include "platform/sim/engine/SimBrowser.h"
#include "platform/sim/engine/SimBrowserEndpoint.h"
#include "platform/sim/engine/SimRenderProcess.h"
#include "platform/sim/engine/SimTaskQueue.h"
#include "platform/sim/engine/SimWorkTracker.h"
#include "platform/sim/engine/SimWorkerThread.h"

namespace platform::sim {

class SimDesktop;

class SimEngine : public engine::Engine, public SimBrowserEndpoint {
 public:
  // render_app_factory makes the App of each simulated render process.
  explicit SimEngine(engine::AppFactory render_app_factory);
  ~SimEngine() override;

  // Engine
  bool Initialize(const engine::CommandLine& command_line, const engine::EngineSettings& settings,
                  std::shared_ptr<engine::App> app) override;
  void Shutdown() override;
  const engine::EngineSettings& GetSettings() const override { return settings_; }
  bool RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                    std::shared_ptr<engine::SchemeHandlerFactory> factory) override;
  void SetCookieSchemes(const std::vector<std::string>& schemes) override;
  std::shared_ptr<engine::Browser> CreateBrowser(const engine::WindowInfo& window_info,
                                                 std::shared_ptr<engine::Client> client, const std::string& url,
                                                 const engine::BrowserSettings& settings) override;
  std::vector<std::shared_ptr<engine::Browser>> GetBrowsers() const override;
  void RunMessageLoop() override;
  void QuitMessageLoop() override;
  void PostUiTask(std::function<void()> task) override;
  bool IsUiThread() const override { return std::this_thread::get_id() == ui_thread_; }

  // SimBrowserEndpoint
  bool PostToBrowserSide(int render_process_id, std::string bytes) override;
  std::string CallBrowserSide(int render_process_id, std::string bytes) override;

  // ---- Test and backend driving (user-interface thread) ----
  // Runs user-interface tasks and the desktop's messages and due timers of
  // this thread until nothing is pending anywhere; false when max_wait
  // (real time, a safety net) passed first. A WM_QUIT met on the way is
  // not dispatched: it is posted again when the pump returns, for the loop
  // it is meant for, and desktop messages wait behind it meanwhile.
  bool RunUntilIdle(std::chrono::milliseconds max_wait = std::chrono::seconds(10));
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds max_wait = std::chrono::seconds(10));
  // Moves desktop's virtual clock forward by delta_ms, stopping at each
  // desktop timer's due time and letting the engine settle there, so that
  // a page timer set by another timer's callback fires at its own virtual
  // time within the same advance. desktop must be the engine's desktop.
  // False when the engine did not settle (see RunUntilIdle).
  bool AdvanceClock(SimDesktop& desktop, std::int64_t delta_ms);
  // Whether the engine runs on a desktop (see above).
  bool HasDesktop() const { return task_window_.load() != nullptr; }

  struct ScriptOutcome {
    bool ok = false;
    std::string json;  // JSON.stringify of the value ("" for undefined)
    std::string text;  // String(value)
    jsc::JsError error;
  };
  // Evaluates code in the current page of a (browser-side) frame and waits.
  ScriptOutcome EvaluateInFrame(const std::shared_ptr<engine::Frame>& frame, const std::string& code);
  // Runs task on the render thread of browser's render process and waits.
  bool RunInRenderProcess(const std::shared_ptr<engine::Browser>& browser, std::function<void(SimRenderProcess&)> task);
  int RenderProcessIdOf(const engine::Browser& browser) const;
  // Ends browser's render process abnormally; its browsers get
  // OnRenderProcessTerminated and a new process on their next navigation.
  void TerminateRenderProcess(const std::shared_ptr<engine::Browser>& browser, engine::TerminationStatus status);

  // User input. Each answers what the engine did with it.
  // true: the keyboard handler swallowed the key.
  bool SendKeyEvent(const std::shared_ptr<engine::Browser>& browser, const engine::KeyEvent& event);
  // true: the drag handler cancelled the drag.
  bool DragEnter(const std::shared_ptr<engine::Browser>& browser, const engine::DragData& data,
                 std::uint32_t mask = engine::DRAG_OPERATION_COPY);
  // The menu after OnBeforeContextMenu (the engine's default items first).
  engine::ContextMenuModel ShowContextMenu(const std::shared_ptr<engine::Browser>& browser,
                                           const engine::ContextMenuParams& params);
  // true: the handler took the command; else the engine ran its default
  // (recorded in menu_commands_run()).
  bool ChooseContextMenuCommand(const std::shared_ptr<engine::Browser>& browser,
                                const engine::ContextMenuParams& params, int command_id);
  // Permission questions; answers whether access was granted.
  bool RequestGeolocationPermission(const std::shared_ptr<engine::Browser>& browser, const std::string& url);
  bool RequestQuota(const std::shared_ptr<engine::Browser>& browser, const std::string& origin_url,
                    std::int64_t new_size_bytes);
  void StartDownload(const std::shared_ptr<engine::Browser>& browser, const std::string& url,
                     const std::string& suggested_name);

  // What the engine did on its own (user-interface thread).
  struct DialogRecord {
    engine::JSDialogType type;
    std::string message;
    std::string default_text;
  };
  struct ConsoleRecord {
    int browser_id;
    std::string message;
    std::string source;
    int line;
  };
  const std::vector<std::string>& os_opened_urls() const { return os_opened_urls_; }
  const std::vector<DialogRecord>& dialogs_shown() const { return dialogs_shown_; }
  const std::vector<ConsoleRecord>& console_messages() const { return console_messages_; }
  const std::vector<int>& menu_commands_run() const { return menu_commands_run_; }
  const std::vector<std::string>& cookie_schemes() const { return cookie_schemes_; }
  // How the engine's own dialogs answer (like a user clicking OK / typing).
  void SetDialogAnswer(bool accept, std::string prompt_text = {});
  int RenderProcessCount() const;

  // Used by SimBrowser / SimFrame (hop to the UI thread as needed).
  void Navigate(const std::shared_ptr<SimBrowser>& browser, const std::string& frame_name, const std::string& url,
                int history_target = -1);
  void NavigateHistory(const std::shared_ptr<SimBrowser>& browser, int delta);
  void StopLoad(const std::shared_ptr<SimBrowser>& browser);
  void CloseBrowser(const std::shared_ptr<SimBrowser>& browser, bool force_close);
  bool SendToRender(const SimBrowser& browser, const engine::ProcessMessage& message);
  void RunOnUi(std::function<void()> task);

 private:
  // A page timer of a render process, realised as a desktop timer of the
  // task window.
  struct PageTimer {
    int render_process_id = 0;
    int browser_id = 0;
    int timer_id = 0;
    bool repeat = false;
  };

  struct FetchResult {
    bool ok = false;
    engine::ErrorCode error = engine::ErrorCode::None;
    std::string error_text;
    int status = 0;
    std::string mime_type;
    std::string body;
    std::string final_url;
  };

  FetchResult Fetch(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame,
                    engine::Request request);
  bool IsServedScheme(const engine::Url& url) const;
  std::shared_ptr<engine::SchemeHandlerFactory> FindFactory(const engine::Url& url) const;
  std::shared_ptr<SimRenderProcess> RenderProcessFor(const std::shared_ptr<SimBrowser>& browser);
  std::shared_ptr<SimRenderProcess> SpawnRenderProcess();
  std::shared_ptr<SimRenderProcess> FindRenderProcess(int id) const;
  std::shared_ptr<SimBrowser> FindBrowser(int id) const;
  std::shared_ptr<SimFrame> FindFrame(const SimBrowser& browser, const std::string& name) const;
  void DispatchFromRender(int render_process_id, const std::string& bytes);
  std::string AnswerDialog(const std::shared_ptr<SimBrowser>& browser, const engine::ListValue& args);
  void CompleteNavigation(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame,
                          std::uint64_t navigation, int history_target, FetchResult result);
  void DocumentLoaded(const std::shared_ptr<SimBrowser>& browser, const engine::ListValue& args);
  // A frame has at most one load; the browser is loading while any has.
  void StartFrameLoad(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame,
                      std::uint64_t navigation);
  void FinishFrameLoad(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame);
  void FinishAllLoads(const std::shared_ptr<SimBrowser>& browser);
  void BeginLoad(const std::shared_ptr<SimBrowser>& browser);
  void EndLoad(const std::shared_ptr<SimBrowser>& browser);
  void SendHistoryState(const std::shared_ptr<SimBrowser>& browser);
  std::shared_ptr<SimBrowser> MakeBrowser(const engine::WindowInfo& window_info, std::shared_ptr<engine::Client> client,
                                          bool is_popup, int render_process_id);

  // Desktop loop (UI thread unless noted).
  // Queues a UI task and wakes whoever pumps the UI thread. Any thread.
  bool PostUi(std::function<void()> task);
  void WakeUi();  // any thread
  LRESULT TaskWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void RunWokenTasks();
  // Dispatches one desktop message of this thread; false when none waits
  // or a WM_QUIT is being held.
  bool PumpDesktopMessage();
  bool DesktopHasWork() const;

  // Close sequence (UI thread).
  void CreateBrowserWindow(const std::shared_ptr<SimBrowser>& browser);
  void BrowserWindowDestroyed(const std::weak_ptr<SimBrowser>& weak);
  void ContinueClose(const std::shared_ptr<SimBrowser>& browser);
  void FinishClose(const std::shared_ptr<SimBrowser>& browser);

  // Page timers (UI thread).
  void SetPageTimer(int render_process_id, int browser_id, int timer_id, std::int64_t delay_ms, bool repeat);
  void ClearPageTimer(int render_process_id, int timer_id);
  void FirePageTimer(UINT_PTR desktop_timer_id);
  void KillPageTimers(const std::function<bool(const PageTimer&)>& which);

  engine::AppFactory render_app_factory_;
  std::thread::id ui_thread_;
  SimWorkTracker tracker_;
  SimTaskQueue ui_queue_;
  SimWorkerThread io_thread_;
  std::atomic<bool> quit_requested_{false};
  bool initialized_ = false;

  // The desktop the engine runs on (null: none) and its message-only task
  // window. Written on the UI thread while no other engine thread runs.
  std::atomic<Desktop*> desktop_{nullptr};
  std::atomic<HWND> task_window_{nullptr};
  std::atomic<bool> wake_posted_{false};       // a wake message is on its way
  bool in_message_loop_ = false;               // UI thread
  int pump_depth_ = 0;                         // nested RunUntil calls (UI thread)
  std::optional<int> held_quit_;               // a WM_QUIT the test pumps keep back (UI thread)
  std::map<UINT_PTR, PageTimer> page_timers_;  // UI thread, by desktop timer id
  UINT_PTR next_page_timer_ = 1;

  engine::CommandLine command_line_;
  engine::EngineSettings settings_;
  std::shared_ptr<engine::App> app_;
  std::map<std::string, engine::SchemeOptions> schemes_;

  mutable std::mutex mutex_;  // guards the maps below
  std::map<std::pair<std::string, std::string>, std::shared_ptr<engine::SchemeHandlerFactory>> factories_;
  std::vector<std::shared_ptr<SimBrowser>> browsers_;
  std::map<int, std::shared_ptr<SimRenderProcess>> render_processes_;
  std::map<std::string, int> site_processes_;
  int next_browser_id_ = 1;
  int next_render_process_id_ = 1;
  std::int64_t next_frame_id_ = 1;
  std::uint64_t next_navigation_ = 1;

  // UI thread.
  std::vector<std::string> os_opened_urls_;
  std::vector<DialogRecord> dialogs_shown_;
  std::vector<ConsoleRecord> console_messages_;
  std::vector<int> menu_commands_run_;
  std::vector<std::string> cookie_schemes_;
  bool dialog_accept_ = true;
  std::string dialog_prompt_text_;
};

}  // namespace platform::sim
