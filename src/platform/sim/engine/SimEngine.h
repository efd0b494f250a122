#pragma once
// The sim backend's engine: headless and in-process, but with the threads
// and the message discipline of the real one.
//
// Threads:
// - user-interface thread: the thread that created the engine. Every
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
// Pages: documents come through the registered scheme handler factories
// (or a client's GetResourceHandler); HTML pages run their inline and src
// scripts in order, and their <iframe name=...> elements become named
// frames. Pages get window, location, history, alert/confirm/prompt,
// window.open, console, document.title and synchronous XMLHttpRequest;
// there is no DOM and no timers.
//
// Tests drive time and input by hand: RunUntilIdle waits (without sleeps)
// until every queued task, request and load has settled.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Url.h"
#include "platform/sim/engine/SimBrowser.h"
#include "platform/sim/engine/SimBrowserEndpoint.h"
#include "platform/sim/engine/SimRenderProcess.h"
#include "platform/sim/engine/SimTaskQueue.h"
#include "platform/sim/engine/SimWorkTracker.h"
#include "platform/sim/engine/SimWorkerThread.h"

namespace platform::sim {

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
  // Runs user-interface tasks until nothing is pending anywhere; false when
  // max_wait (real time, a safety net) passed first.
  bool RunUntilIdle(std::chrono::milliseconds max_wait = std::chrono::seconds(10));
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds max_wait = std::chrono::seconds(10));

  struct ScriptOutcome {
    bool ok = false;
    std::string json;  // JSON.stringify of the value ("" for undefined)
    std::string text;  // String(value)
    jsc::JsError error;
  };
  // Evaluates code in the current page of a (browser-side) frame and waits.
  ScriptOutcome EvaluateInFrame(const std::shared_ptr<engine::Frame>& frame, const std::string& code);
  // Runs task on the render thread of browser's render process and waits.
  bool RunInRenderProcess(const std::shared_ptr<engine::Browser>& browser,
                          std::function<void(SimRenderProcess&)> task);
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
  std::shared_ptr<SimBrowser> MakeBrowser(const engine::WindowInfo& window_info,
                                          std::shared_ptr<engine::Client> client, bool is_popup,
                                          int render_process_id);

  engine::AppFactory render_app_factory_;
  std::thread::id ui_thread_;
  SimWorkTracker tracker_;
  SimTaskQueue ui_queue_;
  SimWorkerThread io_thread_;
  std::atomic<bool> quit_{false};
  bool initialized_ = false;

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
