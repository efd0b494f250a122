/*
 * Simulates the browser side of an embedded web engine for tests. Browsers, their frames and their
 * history live in memory. Render processes run on their own threads and reach this side only
 * through serialised messages. Resource loads run on one input-output thread, through the client's
 * handlers and the registered scheme factories. UI work goes through a task queue. When a desktop
 * is present, a message-only task window is woken to drain that queue, and page timers run as that
 * window's desktop timers on the desktop's clock. The queue, the input-output thread and the
 * render processes share one work tracker. Loads and waiting render threads add to it as well, so
 * RunUntilIdle can tell when everything has settled.
 */
#include "platform/sim/engine/SimEngine.h"

#include <algorithm>
#include <condition_variable>

#include "platform/sim/SimDesktop.h"
#include "platform/sim/engine/SimChannel.h"

namespace platform::sim {

using engine::ListValue;
using engine::ProcessMessage;

namespace {

// Upper bound on each wait for an answer: a resource handler's callback, a render thread waiting
// in CallBrowserSide, and a UI pump waiting for a client's answer.
constexpr auto kRequestWait = std::chrono::seconds(30);
// The task window's wake message (the window is private to the engine).
constexpr UINT kRunTasksMessage = WM_APP + 1;
// How often a test pump that waits for engine threads looks for desktop
// messages other threads posted or sent meanwhile.
constexpr auto kDesktopPollInterval = std::chrono::milliseconds(2);
// The fetch loop tries at most eleven addresses, the first one plus ten redirects, before it fails
// with "too many redirects".
constexpr int kMaxRedirects = 10;
// Size of each buffer handed to ReadResponse; a body is built from up to 64 KiB per read.
constexpr int kReadChunkBytes = 64 * 1024;

// Lets the app register custom schemes during Initialize. The empty name is refused, and so is a
// second registration of a name, because emplace keeps the first options and answers false.
class BrowserSchemes : public engine::SchemeRegistrar {
 public:
  explicit BrowserSchemes(std::map<std::string, engine::SchemeOptions>& schemes) : schemes_(schemes) {}
  bool AddCustomScheme(const std::string& scheme_name, const engine::SchemeOptions& options) override {
    if (scheme_name.empty()) return false;
    return schemes_.emplace(scheme_name, options).second;
  }

 private:
  std::map<std::string, engine::SchemeOptions>& schemes_;
};

// The callback a resource handler answers through; waited on by the
// input-output thread.
class WaitableCallback : public engine::ResourceCallback {
 public:
  void Continue() override { Set(State::Continued); }
  void Cancel() override { Set(State::Cancelled); }
  // Waits for the next answer; false on cancel or time-out.
  bool Wait() {
    // A Continued answer is consumed back to Waiting so the same callback can be waited on again
    // for the next read. Cancelled stays set, so every later Wait answers false at once and
    // cancelled() keeps reporting it.
    std::unique_lock lock(mutex_);
    const bool answered = ready_.wait_for(lock, kRequestWait, [&] { return state_ != State::Waiting; });
    const bool go_on = answered && state_ == State::Continued;
    if (state_ == State::Continued) state_ = State::Waiting;
    return go_on;
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Cancelled;
  }

 private:
  enum class State { Waiting, Continued, Cancelled };
  // Once cancelled, a later Continue is ignored, so a handler cannot undo its own cancel.
  void Set(State state) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Cancelled) return;
    state_ = state;
    ready_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Waiting;
};

// Turns a permission answer into the promise's value exactly once. If the callback is released
// unanswered, the destructor resolves the promise to false, so the waiter gets a refusal instead
// of waiting out kRequestWait.
class ValueAnswer : public engine::PermissionCallback {
 public:
  explicit ValueAnswer(std::shared_ptr<std::promise<bool>> promise) : promise_(std::move(promise)) {}
  void Continue(bool allow) override {
    if (!answered_.exchange(true)) promise_->set_value(allow);
  }
  ~ValueAnswer() override {
    if (!answered_.exchange(true)) promise_->set_value(false);
  }

 private:
  std::shared_ptr<std::promise<bool>> promise_;
  std::atomic<bool> answered_{false};
};

// Serialises the client's answer as a dialog_answer message with [success, input], the reply the
// channel defines for kDialog. Destruction without an answer sends [false, ""], so a page waiting
// in CallBrowserSide gets a refusal.
class DialogAnswer : public engine::JSDialogCallback {
 public:
  explicit DialogAnswer(std::shared_ptr<std::promise<std::string>> promise) : promise_(std::move(promise)) {}
  void Continue(bool success, const std::string& user_input) override {
    if (answered_.exchange(true)) return;
    ListValue answer;
    answer.SetBool(0, success);
    answer.SetString(1, user_input);
    promise_->set_value(ProcessMessage("dialog_answer", std::move(answer)).Serialize());
  }
  ~DialogAnswer() override { Continue(false, {}); }

 private:
  std::shared_ptr<std::promise<std::string>> promise_;
  std::atomic<bool> answered_{false};
};

// Groups addresses for sharing a render process. The origin is used when the address has one;
// otherwise the scheme with its colon, so addresses without an origin share one site per scheme.
std::string SiteOf(const std::string& url) {
  const engine::Url parsed = engine::Url::Parse(url);
  const std::string origin = parsed.Origin();
  return origin.empty() ? parsed.scheme + ":" : origin;
}

// Only the text is lowered, so the prefix must already be lower case: "JavaScript:" then matches
// "javascript:".
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Waits for a future while the calling UI thread keeps running UI tasks.
template <typename T>
bool PumpUntilReady(SimEngine& engine, std::future<T>& future) {
  // Checks the future with a zero wait between pump steps, so the UI thread keeps running tasks
  // and desktop messages while it waits. Answers false when the value is not ready within
  // kRequestWait.
  return engine.RunUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::milliseconds(kRequestWait));
}

}  // namespace

// The constructing thread counts as the UI thread until Initialize records the thread that
// actually calls it.
SimEngine::SimEngine(engine::AppFactory render_app_factory)
    : render_app_factory_(std::move(render_app_factory)),
      ui_thread_(std::this_thread::get_id()),
      ui_queue_(tracker_),
      io_thread_("engine-io", tracker_) {}

SimEngine::~SimEngine() { Shutdown(); }

bool SimEngine::Initialize(const engine::CommandLine& command_line, const engine::EngineSettings& settings,
                           std::shared_ptr<engine::App> app) {
  // A second Initialize without a Shutdown in between is refused.
  if (initialized_) return false;
  initialized_ = true;
  ui_thread_ = std::this_thread::get_id();
  command_line_ = command_line;
  settings_ = settings;
  app_ = std::move(app);
  quit_requested_ = false;
  if (Desktop* desktop = Desktop::current()) {
    CreateParams params;
    params.class_name = "VeltrionSimEngineTasks";
    params.owner = HWND_MESSAGE;
    params.proc = [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
      return TaskWindowProc(hwnd, msg, wparam, lparam);
    };
    desktop_ = desktop;  // the window's procedure answers its creation messages through it
    task_window_ = desktop->createWindow(params);
    // Without a task window the engine works as if there were no desktop: tasks only go to the
    // queue, WakeUi does nothing, and SetPageTimer drops every timer.
    if (!task_window_.load()) desktop_ = nullptr;
  }
  // The app gets the command line and registers its schemes before the input-output thread starts,
  // so no fetch can run before the scheme table is complete.
  if (app_) {
    app_->OnBeforeCommandLineProcessing("", command_line_);
    BrowserSchemes registrar(schemes_);
    app_->OnRegisterCustomSchemes(registrar);
  }
  io_thread_.Start();
  // The instance is published only once the input-output thread runs; OnContextInitialized comes
  // last, so the handler can already create browsers.
  SetInstance(this);
  if (app_)
    if (auto* handler = app_->GetBrowserProcessHandler()) handler->OnContextInitialized();
  return true;
}

void SimEngine::Shutdown() {
  if (!initialized_) return;
  if (desktop_.load() && Desktop::current() != desktop_.load()) {
    // The desktop went first (it should outlive the engine): leave it be.
    task_window_ = nullptr;
    desktop_ = nullptr;
  }
  // Browsers still open are closed without asking (the page cannot refuse,
  // and a client's DoClose cannot keep them either).
  for (auto& browser : std::vector<std::shared_ptr<SimBrowser>>(browsers_)) {
    // The loop runs over a copy, since FinishClose erases each browser from browsers_. A forced
    // close goes through the client's DoClose, and off the UI thread it is only posted. In either
    // case the browser may still be open afterwards, so FinishClose ends it here.
    CloseBrowser(browser, true);
    if (!browser->closed) FinishClose(browser);
  }
  // Lets the work the closes started, such as destroy messages and ended loads, settle for at most
  // five seconds before the processes are stopped.
  RunUntilIdle(std::chrono::seconds(5));
  std::map<int, std::shared_ptr<SimRenderProcess>> processes;
  {
    std::lock_guard lock(mutex_);
    // The process tables are emptied under the lock first, so lookups from other threads no longer
    // find a process that is about to stop.
    processes.swap(render_processes_);
    site_processes_.clear();
  }
  ui_queue_.Close();  // render threads waiting for an answer get none
  // Render processes are stopped only after the UI queue is closed, so none of them is left
  // blocked waiting for a browser-side answer.
  for (auto& [id, process] : processes) process->Stop();
  io_thread_.Stop();
  // Every engine thread has stopped: nobody wakes the task window now.
  if (HWND window = task_window_.exchange(nullptr)) desktop_.load()->destroyWindow(window);  // its timers go too
  // Once the task window is destroyed its desktop timers are gone, so the page timer records that
  // named them are dropped too.
  desktop_ = nullptr;
  page_timers_.clear();
  // A quit held by a pump is dropped here rather than posted again.
  held_quit_.reset();
  {
    std::lock_guard lock(mutex_);
    factories_.clear();
  }
  app_.reset();
  initialized_ = false;
  // Clears the global instance only when it still points at this engine.
  if (Instance() == this) SetInstance(nullptr);
}

bool SimEngine::RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                             std::shared_ptr<engine::SchemeHandlerFactory> factory) {
  if (scheme.empty()) return false;
  // The scheme and the domain are turned into a probe address so that the key holds the scheme and
  // host in the form Url::Parse gives them, which FindFactory compares with a parsed request
  // address. An empty domain gives an empty host, the scheme-wide entry.
  engine::Url probe = engine::Url::Parse(scheme + "://" + domain + "/");
  std::lock_guard lock(mutex_);
  const auto key = std::make_pair(probe.scheme, probe.host);
  // A null factory removes the entry for that scheme and host instead of storing one.
  if (factory)
    factories_[key] = std::move(factory);
  else
    factories_.erase(key);
  return true;
}

void SimEngine::SetCookieSchemes(const std::vector<std::string>& schemes) { cookie_schemes_ = schemes; }

std::shared_ptr<engine::SchemeHandlerFactory> SimEngine::FindFactory(const engine::Url& url) const {
  std::lock_guard lock(mutex_);
  // Looks up the exact scheme and host first, then falls back to the scheme-wide entry with the
  // empty host.
  auto it = factories_.find({url.scheme, url.host});
  if (it == factories_.end()) it = factories_.find({url.scheme, ""});
  return it == factories_.end() ? nullptr : it->second;
}

bool SimEngine::IsServedScheme(const engine::Url& url) const {
  // http, https and about are always loaded by the engine; any other scheme needs a registered
  // factory. Otherwise Navigate hands the address to OnProtocolExecution.
  if (url.scheme == "http" || url.scheme == "https" || url.scheme == "about") return true;
  return FindFactory(url) != nullptr;
}

// ---------------------------------------------------------------------------
// Loops

void SimEngine::RunMessageLoop() {
  // Resetting the flag keeps a quit requested before this loop from ending it at once.
  quit_requested_ = false;
  Desktop* desktop = desktop_.load();
  if (!desktop) {
    while (!quit_requested_) ui_queue_.WaitAndRunOne(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    return;
  }
  // The desktop's loop. The quit is a flag checked after every message
  // rather than a WM_QUIT: a nested pump inside some handler (a modal box,
  // a test's SimDesktop::runUntilIdle) would swallow a WM_QUIT and leave
  // this loop running, and one left over would end the next loop at once.
  const bool outer_in_loop = in_message_loop_;
  // Saved and restored, so a nested loop leaves the outer one's state as it was; RunWokenTasks
  // reads this flag to stop early on a quit.
  in_message_loop_ = true;
  while (!quit_requested_) {
    MSG msg{};
    const int got = desktop->getMessage(&msg, nullptr);
    // getMessage answers 0 for a WM_QUIT and a negative value on failure. Both end this loop, and
    // only the WM_QUIT is posted again.
    if (got <= 0) {
      // Someone else's WM_QUIT ends this loop too and stays for an outer one.
      if (got == 0) desktop->postQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    desktop->dispatchMessage(msg);
  }
  in_message_loop_ = outer_in_loop;
}

void SimEngine::QuitMessageLoop() {
  quit_requested_ = true;
  // The wake message makes getMessage return, so the loop checks the flag even if nothing else
  // arrives.
  if (desktop_.load())
    WakeUi();  // the loop sees the flag after this message
  else
    ui_queue_.Post([] {});
}

void SimEngine::PostUiTask(std::function<void()> task) { PostUi(std::move(task)); }

bool SimEngine::PostUi(std::function<void()> task) {
  // Answers false when the queue refuses the task; then no wake is sent.
  if (!ui_queue_.Post(std::move(task))) return false;
  WakeUi();
  return true;
}

void SimEngine::WakeUi() {
  HWND window = task_window_.load();
  Desktop* desktop = desktop_.load();
  if (!window || !desktop) return;
  // One wake message at a time: it runs every task queued when it arrives.
  if (wake_posted_.exchange(true)) return;
  // If the post fails, the flag is cleared so the next PostUi tries again.
  if (!desktop->postMessage(window, kRunTasksMessage, 0, 0)) wake_posted_ = false;
}

LRESULT SimEngine::TaskWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunTasksMessage) {
    RunWokenTasks();
    return 0;
  }
  if (msg == WM_TIMER) {
    // A desktop timer's id arrives in wparam; it is the key of page_timers_.
    FirePageTimer(wparam);
    return 0;
  }
  Desktop* desktop = desktop_.load();
  return desktop ? desktop->defWindowProc(hwnd, msg, wparam, lparam) : 0;
}

void SimEngine::RunWokenTasks() {
  wake_posted_ = false;  // tasks posted from now on send a new wake
  // Only the tasks queued now: those they post wait behind the window
  // messages that are already queued, as on a real desktop.
  for (std::size_t count = ui_queue_.Size(); count > 0; --count) {
    // When a quit was requested inside the message loop, the rest of the tasks are left for the
    // next loop or pump, with a fresh wake so they are not lost.
    if (in_message_loop_ && quit_requested_) {
      WakeUi();  // the rest runs in the next loop or pump
      return;
    }
    // RunOne answering false means the queue is empty or closed, so there is nothing more to
    // drain.
    if (!ui_queue_.RunOne()) return;
  }
}

void SimEngine::RunOnUi(std::function<void()> task) {
  // On the UI thread the task runs at once, inside the caller; from any other thread it is queued.
  if (IsUiThread())
    task();
  else
    PostUi(std::move(task));
}

bool SimEngine::PumpDesktopMessage() {
  Desktop* desktop = desktop_.load();
  // While a quit is held, no more desktop messages are pumped, so work queued behind the quit
  // stays behind it.
  if (!desktop || held_quit_) return false;
  MSG msg{};
  if (!desktop->peekMessage(&msg, nullptr, true)) return false;
  // The WM_QUIT is held instead of dispatched, so a nested pump does not swallow it; the outermost
  // RunUntil posts it again when it returns.
  if (msg.message == WM_QUIT) {
    held_quit_ = static_cast<int>(msg.wParam);
    return false;
  }
  desktop->dispatchMessage(msg);
  return true;
}

bool SimEngine::DesktopHasWork() const {
  Desktop* desktop = desktop_.load();
  if (!desktop || held_quit_) return false;
  // There is desktop work when messages are waiting for the UI thread, or when one of its timers
  // is due at or before now on the desktop's clock.
  if (desktop->waitingCount(ui_thread_) > 0) return true;
  const std::optional<std::int64_t> due = desktop->nextTimerDueMs(ui_thread_);
  return due && *due <= desktop->clock().nowMs();
}

bool SimEngine::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds max_wait) {
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  const bool polls_desktop = desktop_.load() != nullptr;
  ++pump_depth_;
  bool reached = false;
  while (true) {
    // Drains desktop messages and UI tasks one at a time until done holds or neither source has
    // anything left.
    while (!done() && (PumpDesktopMessage() || ui_queue_.RunOne())) {
    }
    if (done()) {
      reached = true;
      break;
    }
    // The generation is read before the last attempt, so a change between this attempt and the
    // wait below ends the wait at once instead of being missed.
    const std::uint64_t seen = tracker_.Generation();
    if (PumpDesktopMessage() || ui_queue_.RunOne()) continue;
    if (done()) {
      reached = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Engine threads report through the tracker; other threads' desktop
    // messages do not, so a desktop is looked at again soon.
    tracker_.WaitForChange(seen,
                           std::min(deadline, now + (polls_desktop ? std::chrono::milliseconds(kDesktopPollInterval)
                                                                   : std::chrono::milliseconds(50))));
  }
  // Only the outermost pump posts a held quit again, once every nested pump has returned.
  if (--pump_depth_ == 0 && held_quit_) {
    const int exit_code = *held_quit_;
    held_quit_.reset();
    if (Desktop* desktop = desktop_.load()) desktop->postQuitMessage(exit_code);
  }
  return reached;
}

bool SimEngine::RunUntilIdle(std::chrono::milliseconds max_wait) {
  // Idle means no pending work in the tracker and no desktop message or due timer for the UI
  // thread; answers false on time-out.
  return RunUntil([this] { return tracker_.Pending() == 0 && !DesktopHasWork(); }, max_wait);
}

bool SimEngine::AdvanceClock(SimDesktop& desktop, std::int64_t delta_ms) {
  VirtualClock& clock = desktop.clock();
  // A negative delta counts as zero, so the clock never moves back.
  const std::int64_t target = clock.nowMs() + std::max<std::int64_t>(delta_ms, 0);
  if (!RunUntilIdle()) return false;
  // Steps through the timers in due order, so each fires at its own time and can set new timers.
  // For example, from 0 with timers at 10 and 25 and a delta of 30, the clock moves to 10,
  // settles, moves to 25, settles, then moves to 30.
  for (;;) {
    const std::optional<std::int64_t> due = desktop.desktop().nextTimerDueMs(ui_thread_);
    if (!due || *due > target) break;
    if (*due <= clock.nowMs()) return false;  // due but not fired: a WM_QUIT holds the desktop back
    clock.advanceTo(*due);
    if (!RunUntilIdle()) return false;
  }
  clock.advanceTo(target);
  return RunUntilIdle();
}

// ---------------------------------------------------------------------------
// Browsers

std::shared_ptr<SimBrowser> SimEngine::MakeBrowser(const engine::WindowInfo& window_info,
                                                   std::shared_ptr<engine::Client> client, bool is_popup,
                                                   int render_process_id) {
  std::shared_ptr<SimBrowser> browser;
  {
    // Browser and frame ids come from the engine counters under mutex_; the main frame takes the
    // empty name.
    std::lock_guard lock(mutex_);
    browser = std::make_shared<SimBrowser>(*this, next_browser_id_++, is_popup, std::move(client), window_info);
    browser->render_process_id = render_process_id;
    browser->main_frame = std::make_shared<SimFrame>(*this, browser, next_frame_id_++, "");
    browsers_.push_back(browser);
  }
  return browser;
}

std::shared_ptr<engine::Browser> SimEngine::CreateBrowser(const engine::WindowInfo& window_info,
                                                          std::shared_ptr<engine::Client> client,
                                                          const std::string& url, const engine::BrowserSettings&) {
  // Only after Initialize and only on the UI thread; otherwise null.
  if (!initialized_ || !IsUiThread()) return nullptr;
  const std::string site = SiteOf(url);
  std::shared_ptr<SimRenderProcess> process;
  {
    std::lock_guard lock(mutex_);
    auto it = site_processes_.find(site);
    // A site's process is reused only while it is alive; a dead or missing one is replaced and the
    // site mapped to the new one.
    if (it != site_processes_.end()) {
      auto p = render_processes_.find(it->second);
      if (p != render_processes_.end() && p->second->alive()) process = p->second;
    }
  }
  if (!process) {
    process = SpawnRenderProcess();
    std::lock_guard lock(mutex_);
    site_processes_[site] = process->GetProcessId();
  }
  auto browser = MakeBrowser(window_info, std::move(client), false, process->GetProcessId());
  // The child window exists before the render process hears of the browser and before
  // OnAfterCreated, as the browser header describes.
  CreateBrowserWindow(browser);
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetBool(1, false);
  process->PostBytes(ProcessMessage(channel::kBrowserCreated, std::move(args)).Serialize());
  if (auto client_ptr = browser->GetClient())
    if (auto* life = client_ptr->GetLifeSpanHandler()) life->OnAfterCreated(browser);
  // The first address loads like any navigation of the main frame, which may still be refused by
  // the client's request handler.
  Navigate(browser, "", url);
  return browser;
}

std::vector<std::shared_ptr<engine::Browser>> SimEngine::GetBrowsers() const {
  std::lock_guard lock(mutex_);
  return {browsers_.begin(), browsers_.end()};
}

std::shared_ptr<SimBrowser> SimEngine::FindBrowser(int id) const {
  // A linear search under mutex_; browsers that have finished closing are no longer in the list.
  std::lock_guard lock(mutex_);
  for (const auto& b : browsers_)
    if (b->GetIdentifier() == id) return b;
  return nullptr;
}

std::shared_ptr<SimFrame> SimEngine::FindFrame(const SimBrowser& browser, const std::string& name) const {
  std::lock_guard lock(browser.mutex);
  if (name.empty()) return browser.main_frame;
  auto it = browser.named_frames.find(name);
  return it == browser.named_frames.end() ? nullptr : it->second;
}

void SimEngine::CreateBrowserWindow(const std::shared_ptr<SimBrowser>& browser) {
  Desktop* desktop = desktop_.load();
  const engine::WindowInfo& info = browser->window_info();
  // No child window without a desktop or a live parent; GetWindowHandle then answers the parent
  // itself.
  if (!desktop || !info.parent_window || !desktop->isWindow(info.parent_window)) return;
  CreateParams params;
  params.class_name = "VeltrionBrowserView";
  params.title = info.window_name;
  params.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
  params.rect = info.rect;
  params.owner = info.parent_window;
  std::weak_ptr<SimBrowser> weak = browser;
  params.proc = [this, weak](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // The destruction is reported before default processing; the weak pointer keeps the window
    // procedure from holding the browser alive.
    if (msg == WM_DESTROY) BrowserWindowDestroyed(weak);
    Desktop* current = desktop_.load();
    return current ? current->defWindowProc(hwnd, msg, wparam, lparam) : 0;
  };
  browser->window = desktop->createWindow(params);
}

void SimEngine::BrowserWindowDestroyed(const std::weak_ptr<SimBrowser>& weak) {
  auto browser = weak.lock();
  // Destruction the engine starts itself (destroying_window) and destruction after the close are
  // not treated as the parent going away.
  if (!browser || browser->closed || browser->destroying_window) return;
  // The parent went (and took this child with it): the browser follows,
  // asking its client on the way like any close, one task later.
  browser->window_gone = true;
  // A close already queued will see window_gone and finish even if DoClose wants to keep the
  // browser.
  if (browser->close_pending) return;
  browser->close_pending = true;
  PostUi([this, browser] { ContinueClose(browser); });
}

void SimEngine::CloseBrowser(const std::shared_ptr<SimBrowser>& browser, bool force_close) {
  if (!IsUiThread()) {
    PostUi([this, browser, force_close] { CloseBrowser(browser, force_close); });
    return;
  }
  // A browser already closed, or being asked through DoClose, ignores further close requests.
  if (browser->closed || browser->closing) return;
  // A forced close skips waiting for queued work and goes straight to asking the client.
  if (force_close) {
    ContinueClose(browser);
    return;
  }
  // The page gets its turn first: the close goes on after the work already
  // queued (the real engine asks the page before it closes).
  if (browser->close_pending) return;
  browser->close_pending = true;
  PostUi([this, browser] { ContinueClose(browser); });
}

void SimEngine::ContinueClose(const std::shared_ptr<SimBrowser>& browser) {
  browser->close_pending = false;
  if (browser->closed || browser->closing) return;
  // The closing flag makes a CloseBrowser called from inside DoClose return at once instead of
  // asking again.
  browser->closing = true;
  auto client = browser->GetClient();
  auto* life = client ? client->GetLifeSpanHandler() : nullptr;
  // DoClose answering true keeps the browser open unless its window is already gone.
  const bool keep = life && life->DoClose(browser);
  browser->closing = false;
  // A browser whose window has gone cannot stay.
  if (keep && !browser->window_gone) return;
  FinishClose(browser);
}

void SimEngine::FinishClose(const std::shared_ptr<SimBrowser>& browser) {
  // Each browser closes only once, so a second call, as in Shutdown, does nothing.
  if (browser->closed) return;
  browser->closed = true;
  browser->close_pending = false;
  // Loads end first, so the tracker is released and clients see the loading state fall before the
  // frames become invalid.
  FinishAllLoads(browser);
  {
    std::lock_guard lock(browser->mutex);
    browser->main_frame->Invalidate();
    for (auto& [name, frame] : browser->named_frames) frame->Invalidate();
  }
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  // The render process hears of the close only if it still exists.
  if (auto process = FindRenderProcess(browser->render_process_id))
    process->PostBytes(ProcessMessage(channel::kBrowserDestroyed, std::move(args)).Serialize());
  const int browser_id = browser->GetIdentifier();
  KillPageTimers([browser_id](const PageTimer& timer) { return timer.browser_id == browser_id; });
  HWND window = browser->window.load();
  Desktop* desktop = desktop_.load();
  if (window && desktop && !browser->window_gone) {
    // The flag makes the WM_DESTROY this causes skip BrowserWindowDestroyed; a window already gone
    // is not destroyed again.
    browser->destroying_window = true;
    desktop->destroyWindow(window);
    browser->destroying_window = false;
  }
  {
    std::lock_guard lock(mutex_);
    std::erase(browsers_, browser);
  }
  // OnBeforeClose comes last, after the browser has left the engine's list.
  auto client = browser->GetClient();
  if (auto* life = client ? client->GetLifeSpanHandler() : nullptr) life->OnBeforeClose(browser);
}

// ---------------------------------------------------------------------------
// Page timers

void SimEngine::SetPageTimer(int render_process_id, int browser_id, int timer_id, std::int64_t delay_ms, bool repeat) {
  HWND window = task_window_.load();
  Desktop* desktop = desktop_.load();
  // Without a task window there is no clock to run page timers on, so the request is dropped.
  if (!window || !desktop) return;  // no clock to run them on
  // Each page timer gets a desktop timer id of its own, which is also its key in page_timers_.
  const UINT_PTR id = next_page_timer_++;
  // Delays below 1 ms become 1 and larger ones are capped at 0x7FFFFFFF. For example, a delay of 0
  // fires on the next 1 ms step of the clock.
  const auto elapse_ms = static_cast<UINT>(std::clamp<std::int64_t>(delay_ms, 1, 0x7FFFFFFF));
  // setTimer answering 0 means no timer was made, so nothing is recorded.
  if (desktop->setTimer(window, id, elapse_ms) == 0) return;
  page_timers_[id] = PageTimer{render_process_id, browser_id, timer_id, repeat};
}

void SimEngine::ClearPageTimer(int render_process_id, int timer_id) {
  // Matched by process and page timer id, since the render process numbers its own timers.
  KillPageTimers([&](const PageTimer& timer) {
    return timer.render_process_id == render_process_id && timer.timer_id == timer_id;
  });
}

void SimEngine::KillPageTimers(const std::function<bool(const PageTimer&)>& which) {
  HWND window = task_window_.load();
  Desktop* desktop = desktop_.load();
  for (auto it = page_timers_.begin(); it != page_timers_.end();) {
    if (!which(it->second)) {
      ++it;
      continue;
    }
    if (window && desktop) desktop->killTimer(window, it->first);
    // erase answers the next element, so removing entries does not break the walk.
    it = page_timers_.erase(it);
  }
}

void SimEngine::FirePageTimer(UINT_PTR desktop_timer_id) {
  auto it = page_timers_.find(desktop_timer_id);
  if (it == page_timers_.end()) return;
  const PageTimer timer = it->second;
  // A one-shot timer is removed before its report goes out; a repeating one stays until it is
  // cleared.
  if (!timer.repeat) {
    if (Desktop* desktop = desktop_.load()) desktop->killTimer(task_window_.load(), desktop_timer_id);
    page_timers_.erase(it);
  }
  auto browser = FindBrowser(timer.browser_id);
  // Timers of a render process that has since been replaced die with it.
  if (!browser || browser->closed || browser->render_process_id != timer.render_process_id) {
    ClearPageTimer(timer.render_process_id, timer.timer_id);
    return;
  }
  ListValue args;
  args.SetInt(0, timer.browser_id);
  args.SetInt(1, timer.timer_id);
  SendToRender(*browser, ProcessMessage(channel::kTimerFired, std::move(args)));
}

// ---------------------------------------------------------------------------
// Render processes

std::shared_ptr<SimRenderProcess> SimEngine::SpawnRenderProcess() {
  // The child's command line keeps the program and adds type=renderer; the app may still change it
  // in OnBeforeChildProcessLaunch.
  engine::CommandLine child;
  child.SetProgram(command_line_.GetProgram());
  child.AppendSwitchWithValue("type", "renderer");
  if (app_)
    if (auto* handler = app_->GetBrowserProcessHandler()) handler->OnBeforeChildProcessLaunch(child);
  std::shared_ptr<SimRenderProcess> process;
  {
    std::lock_guard lock(mutex_);
    process =
        std::make_shared<SimRenderProcess>(next_render_process_id_++, child, render_app_factory_, *this, tracker_);
    // The process is registered before it starts, so messages it sends at once already find it.
    render_processes_[process->GetProcessId()] = process;
  }
  process->Start();
  return process;
}

std::shared_ptr<SimRenderProcess> SimEngine::FindRenderProcess(int id) const {
  std::lock_guard lock(mutex_);
  auto it = render_processes_.find(id);
  return it == render_processes_.end() ? nullptr : it->second;
}

std::shared_ptr<SimRenderProcess> SimEngine::RenderProcessFor(const std::shared_ptr<SimBrowser>& browser) {
  auto process = FindRenderProcess(browser->render_process_id);
  // A live process is kept; only a dead or missing one is replaced.
  if (process && process->alive()) return process;
  // The old process died: the next navigation gets a fresh one.
  process = SpawnRenderProcess();
  // The new process learns of the browser through kBrowserCreated with its pop-up flag, before any
  // document is sent to it.
  browser->render_process_id = process->GetProcessId();
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetBool(1, browser->IsPopup());
  process->PostBytes(ProcessMessage(channel::kBrowserCreated, std::move(args)).Serialize());
  return process;
}

int SimEngine::RenderProcessIdOf(const engine::Browser& browser) const {
  auto sim = FindBrowser(browser.GetIdentifier());
  return sim ? sim->render_process_id : 0;
}

int SimEngine::RenderProcessCount() const {
  std::lock_guard lock(mutex_);
  int alive = 0;
  // Counts only processes that are still alive; killed ones stay in the table until Shutdown.
  for (const auto& [id, p] : render_processes_) alive += p->alive() ? 1 : 0;
  return alive;
}

bool SimEngine::SendToRender(const SimBrowser& browser, const ProcessMessage& message) {
  // Answers false for a closed browser, a missing process, or a post the process refuses.
  if (browser.closed) return false;
  auto process = FindRenderProcess(browser.render_process_id);
  return process && process->PostBytes(message.Serialize());
}

void SimEngine::TerminateRenderProcess(const std::shared_ptr<engine::Browser>& target,
                                       engine::TerminationStatus status) {
  const int pid = RenderProcessIdOf(*target);
  auto process = FindRenderProcess(pid);
  if (!process) return;
  // After the kill, every browser of that process ends its loads and its client hears of the
  // termination. The browsers stay open, and their next navigation gets a new process through
  // RenderProcessFor.
  process->Kill();
  KillPageTimers([pid](const PageTimer& timer) { return timer.render_process_id == pid; });
  std::vector<std::shared_ptr<SimBrowser>> affected;
  {
    std::lock_guard lock(mutex_);
    for (auto& b : browsers_)
      if (b->render_process_id == pid) affected.push_back(b);
  }
  for (auto& browser : affected) {
    FinishAllLoads(browser);
    if (auto client = browser->GetClient())
      if (auto* request = client->GetRequestHandler()) request->OnRenderProcessTerminated(browser, status);
  }
}

bool SimEngine::PostToBrowserSide(int render_process_id, std::string bytes) {
  // The message is handled later on the UI thread; false when the UI queue refuses it.
  return PostUi([this, render_process_id, bytes = std::move(bytes)] { DispatchFromRender(render_process_id, bytes); });
}

std::string SimEngine::CallBrowserSide(int render_process_id, std::string bytes) {
  auto message = ProcessMessage::Parse(bytes);
  if (!message) return {};
  auto browser = FindBrowser(message->GetArgumentList().GetInt(0));
  // Runs on the render thread. Only a process's own browsers may ask; anything else gets "".
  if (!browser || browser->render_process_id != render_process_id) return {};
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = promise->get_future();
  bool posted = false;
  // Dialogs are answered on the UI thread and requests on the input-output thread; any other
  // message name gets "".
  if (message->GetName() == channel::kDialog) {
    posted = PostUi([this, browser, promise, message = *message] {
      promise->set_value(AnswerDialog(browser, message.GetArgumentList()));
    });
  } else if (message->GetName() == channel::kRequest) {
    posted = io_thread_.Post([this, browser, promise, message = *message] {
      const ListValue& args = message.GetArgumentList();
      engine::Request request;
      request.method = args.GetString(2);
      request.url = args.GetString(3);
      request.body = args.GetString(4);
      FetchResult result = Fetch(browser, FindFrame(*browser, args.GetString(1)), request);
      ListValue reply;
      reply.SetBool(0, result.ok);
      reply.SetInt(1, result.status);
      reply.SetString(2, result.mime_type);
      reply.SetString(3, result.body);
      promise->set_value(ProcessMessage("request_answer", std::move(reply)).Serialize());
    });
  }
  if (!posted) return {};
  tracker_.Add();  // the waiting render thread counts as work in flight
  std::string reply;
  // A time-out also answers "", the same as a browser side that is gone.
  if (answer.wait_for(kRequestWait) == std::future_status::ready) {
    try {
      reply = answer.get();
    } catch (const std::future_error&) {
      reply.clear();  // the browser side dropped the question (shutting down)
    }
  }
  tracker_.Done();
  return reply;
}

std::string SimEngine::AnswerDialog(const std::shared_ptr<SimBrowser>& browser, const ListValue& args) {
  const auto type = static_cast<engine::JSDialogType>(args.GetInt(1));
  const std::string message = args.GetString(2);
  const std::string default_text = args.GetString(3);
  auto client = browser->GetClient();
  if (auto* dialogs = client ? client->GetJSDialogHandler() : nullptr) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    auto callback = std::make_shared<DialogAnswer>(promise);
    const auto frame = FindFrame(*browser, "");
    // When the client's handler takes the dialog, the UI thread keeps pumping until its answer
    // comes or kRequestWait passes.
    if (dialogs->OnJSDialog(browser, frame ? engine::Url::Parse(frame->GetURL()).Origin() : "", type, message,
                            default_text, callback)) {
      // Dropping this copy leaves the client's as the last one, so releasing it unanswered answers
      // false.
      callback.reset();
      if (PumpUntilReady(*this, future)) return future.get();
      return {};
    }
  }
  // Dialogs no handler takes are recorded and answered with the test's chosen reply.
  dialogs_shown_.push_back({type, message, default_text});
  ListValue answer;
  answer.SetBool(0, dialog_accept_);
  // Only a prompt carries text: with no prompt text set and a default of "x", the answer is "x";
  // alerts and confirms answer "".
  answer.SetString(1, type == engine::JSDialogType::Prompt
                          ? (dialog_prompt_text_.empty() ? default_text : dialog_prompt_text_)
                          : std::string());
  return ProcessMessage("dialog_answer", std::move(answer)).Serialize();
}

void SimEngine::SetDialogAnswer(bool accept, std::string prompt_text) {
  // Sets the reply for dialogs no handler takes; empty prompt text means the page's default text
  // is used.
  dialog_accept_ = accept;
  dialog_prompt_text_ = std::move(prompt_text);
}

void SimEngine::DispatchFromRender(int render_process_id, const std::string& bytes) {
  auto message = ProcessMessage::Parse(bytes);
  if (!message) return;
  const ListValue& args = message->GetArgumentList();
  auto browser = FindBrowser(args.GetInt(0));
  // A render process speaks only for its own browsers.
  if (!browser || browser->closed || browser->render_process_id != render_process_id) return;
  auto client = browser->GetClient();
  const std::string& name = message->GetName();
  if (name == channel::kUserMessage) {
    auto user = ProcessMessage::Parse(args.GetString(1));
    if (user && client) client->OnProcessMessageReceived(browser, engine::ProcessId::Renderer, *user);
  } else if (name == channel::kNavigate) {
    Navigate(browser, args.GetString(1), args.GetString(2));
  } else if (name == channel::kHistory) {
    NavigateHistory(browser, args.GetInt(1));
  } else if (name == channel::kStopLoad) {
    StopLoad(browser);
  } else if (name == channel::kConsole) {
    console_messages_.push_back({browser->GetIdentifier(), args.GetString(1), args.GetString(2), args.GetInt(3)});
    if (auto* display = client ? client->GetDisplayHandler() : nullptr)
      display->OnConsoleMessage(browser, args.GetString(1), args.GetString(2), args.GetInt(3));
  } else if (name == channel::kTitle) {
    if (auto* display = client ? client->GetDisplayHandler() : nullptr)
      display->OnTitleChange(browser, args.GetString(1));
  } else if (name == channel::kOpenWindow) {
    auto frame = FindFrame(*browser, args.GetString(1));
    auto* life = client ? client->GetLifeSpanHandler() : nullptr;
    // OnBeforePopup answering true cancels the pop-up before any browser is made.
    if (life && life->OnBeforePopup(browser, frame, args.GetString(2), args.GetString(3))) return;
    // Pop-ups live in their opener's render process. They have no parent
    // window here (as in the gtk backend, where each gets a window of the
    // engine's own), so no child window either.
    auto popup = MakeBrowser(engine::WindowInfo(), client, true, browser->render_process_id);
    ListValue created;
    created.SetInt(0, popup->GetIdentifier());
    created.SetBool(1, true);
    // The render process learns of the pop-up before OnAfterCreated and before the pop-up's first
    // navigation.
    SendToRender(*popup, ProcessMessage(channel::kBrowserCreated, std::move(created)));
    if (life) life->OnAfterCreated(popup);
    Navigate(popup, "", args.GetString(2));
  } else if (name == channel::kDocumentLoaded) {
    DocumentLoaded(browser, args);
  } else if (name == channel::kSetTimer) {
    // The delay arrives as a double and is truncated to whole milliseconds.
    SetPageTimer(render_process_id, browser->GetIdentifier(), args.GetInt(1),
                 static_cast<std::int64_t>(args.GetDouble(2)), args.GetBool(3));
  } else if (name == channel::kClearTimer) {
    ClearPageTimer(render_process_id, args.GetInt(1));
  }
}

// ---------------------------------------------------------------------------
// Navigation

void SimEngine::BeginLoad(const std::shared_ptr<SimBrowser>& browser) {
  bool first = false;
  {
    std::lock_guard lock(browser->mutex);
    // Each frame load adds one to the browser's count and one to the tracker; only the first load
    // of the browser announces the loading state.
    first = browser->loads_in_progress++ == 0;
  }
  tracker_.Add();  // a load in flight is pending work until EndLoad
  if (!first) return;
  SendHistoryState(browser);
  if (auto client = browser->GetClient())
    if (auto* load = client->GetLoadHandler())
      load->OnLoadingStateChange(browser, true, browser->CanGoBack(), browser->CanGoForward());
}

void SimEngine::EndLoad(const std::shared_ptr<SimBrowser>& browser) {
  bool last = false;
  {
    std::lock_guard lock(browser->mutex);
    // A count already at zero is left alone, so an extra EndLoad cannot release the tracker twice.
    if (browser->loads_in_progress == 0) return;
    last = --browser->loads_in_progress == 0;
  }
  tracker_.Done();
  // Only the last load's end is announced, and not for a closed browser.
  if (!last || browser->closed) return;
  SendHistoryState(browser);
  if (auto client = browser->GetClient())
    if (auto* load = client->GetLoadHandler())
      load->OnLoadingStateChange(browser, false, browser->CanGoBack(), browser->CanGoForward());
}

void SimEngine::SendHistoryState(const std::shared_ptr<SimBrowser>& browser) {
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetBool(1, browser->CanGoBack());
  args.SetBool(2, browser->CanGoForward());
  args.SetBool(3, browser->IsLoading());
  // Arguments follow the channel: id, can go back, can go forward, loading.
  SendToRender(*browser, ProcessMessage(channel::kHistoryState, std::move(args)));
}

void SimEngine::Navigate(const std::shared_ptr<SimBrowser>& browser, const std::string& frame_name,
                         const std::string& url, int history_target) {
  // Off the UI thread the navigation is posted with every argument, so it runs later on the UI
  // thread.
  if (!IsUiThread()) {
    PostUi([=, this] { Navigate(browser, frame_name, url, history_target); });
    return;
  }
  if (browser->closed) return;
  auto frame = FindFrame(*browser, frame_name);
  // An invalid frame, such as a child dropped by a newer main-frame document, cannot navigate.
  if (!frame || !frame->IsValid()) return;
  auto client = browser->GetClient();
  if (StartsWithNoCase(url, "javascript:")) {
    // For example "javascript:alert(1)" runs alert(1), percent-decoded, in the frame; 11 is the
    // length of "javascript:". No load, no history entry and no request handler call follow.
    frame->ExecuteJavaScript(engine::Url::PercentDecode(url.substr(11)), {}, 1);
    return;
  }
  const engine::Url parsed = engine::Url::Parse(url);
  auto* load = client ? client->GetLoadHandler() : nullptr;
  if (!parsed.valid) {
    if (load) load->OnLoadError(browser, frame, engine::ErrorCode::Failed, "invalid address", url);
    return;
  }
  auto* request = client ? client->GetRequestHandler() : nullptr;
  // OnBeforeBrowse answering true cancels the navigation before any load starts.
  if (request && request->OnBeforeBrowse(browser, frame, url)) return;
  // No response phase here: the top frame's next document is judged by its
  // address as the navigation starts.
  if (request && frame->IsMain() && request->OnMainFrameDocument(browser, url)) return;
  if (!IsServedScheme(parsed)) {
    bool allow_os_execution = false;
    if (request) request->OnProtocolExecution(browser, url, allow_os_execution);
    // The address is only recorded as opened by the system when the handler sets
    // allow_os_execution.
    if (allow_os_execution) os_opened_urls_.push_back(url);
    return;
  }
  // Makes sure a live render process is there to receive the document.
  RenderProcessFor(browser);
  // Navigation numbers only grow. A frame keeps the newest, so an older answer that arrives later
  // is dropped by CompleteNavigation.
  const std::uint64_t navigation = next_navigation_++;
  StartFrameLoad(browser, frame, navigation);
  if (load) load->OnLoadStart(browser, frame);
  // about: addresses are not fetched: an empty text/html document with status 200 commits at once.
  if (parsed.scheme == "about") {
    FetchResult blank;
    blank.ok = true;
    blank.status = 200;
    blank.mime_type = "text/html";
    blank.final_url = url;
    CompleteNavigation(browser, frame, navigation, history_target, std::move(blank));
    return;
  }
  // The fetch runs on the input-output thread, and its result comes back to the UI thread through
  // the queue.
  io_thread_.Post([this, browser, frame, navigation, history_target, url] {
    engine::Request request_data;
    request_data.url = url;
    FetchResult result = Fetch(browser, frame, request_data);
    PostUi([this, browser, frame, navigation, history_target, result = std::move(result)]() mutable {
      CompleteNavigation(browser, frame, navigation, history_target, std::move(result));
    });
  });
}

void SimEngine::CompleteNavigation(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame,
                                   std::uint64_t navigation, int history_target, FetchResult result) {
  // A newer navigation of the frame owns its load now, or it was stopped.
  if (browser->closed || !frame->IsValid() || frame->navigation != navigation) return;
  auto client = browser->GetClient();
  auto* load = client ? client->GetLoadHandler() : nullptr;
  if (!result.ok) {
    // A failed fetch ends the frame's load before OnLoadError.
    FinishFrameLoad(browser, frame);
    if (load) load->OnLoadError(browser, frame, result.error, result.error_text, result.final_url);
    return;
  }
  frame->set_url(result.final_url);
  frame->committed_status = result.status;
  if (frame->IsMain()) {
    std::vector<std::shared_ptr<SimFrame>> dropped;
    {
      std::lock_guard lock(browser->mutex);
      // A history move rewrites its own entry with the final address, after redirects. Any other
      // navigation cuts the forward entries and appends: with [a, b, c] at index 1, loading d
      // gives [a, b, d] at index 2.
      if (history_target >= 0 && history_target < static_cast<int>(browser->history.size())) {
        browser->history_index = history_target;
        browser->history[history_target] = result.final_url;
      } else {
        browser->history.resize(static_cast<std::size_t>(browser->history_index + 1));
        browser->history.push_back(result.final_url);
        browser->history_index = static_cast<int>(browser->history.size()) - 1;
      }
      // A new main document drops every named frame. Each one's load is ended and the frame
      // invalidated, outside the lock, because EndLoad calls clients.
      for (auto& [name, child] : browser->named_frames) dropped.push_back(child);
      browser->named_frames.clear();
    }
    for (auto& child : dropped) {
      FinishFrameLoad(browser, child);
      child->Invalidate();
    }
    if (auto* display = client ? client->GetDisplayHandler() : nullptr)
      display->OnAddressChange(browser, frame, result.final_url);
  }
  ListValue args;
  args.SetInt(0, browser->GetIdentifier());
  args.SetString(1, frame->GetName());
  args.SetDouble(2, static_cast<double>(frame->GetIdentifier()));
  args.SetString(3, result.final_url);
  args.SetString(4, result.mime_type);
  args.SetString(5, std::move(result.body));
  args.SetDouble(6, static_cast<double>(navigation));
  // If the document cannot reach the render process, the load ends with an Aborted error.
  if (!SendToRender(*browser, ProcessMessage(channel::kLoadDocument, std::move(args)))) {
    FinishFrameLoad(browser, frame);
    if (load) load->OnLoadError(browser, frame, engine::ErrorCode::Aborted, "render process gone", result.final_url);
  }
  // The load ends when the render process reports the document loaded.
}

void SimEngine::DocumentLoaded(const std::shared_ptr<SimBrowser>& browser, const ListValue& args) {
  auto frame = FindFrame(*browser, args.GetString(1));
  const auto navigation = static_cast<std::uint64_t>(args.GetDouble(4));
  // Reports for a frame that is idle, or for an older navigation, are ignored.
  if (!frame || frame->navigation == 0 || frame->navigation != navigation) return;
  if (frame->IsMain()) {
    const ListValue children = args.GetList(3);
    std::vector<std::pair<std::shared_ptr<SimFrame>, std::string>> created;
    {
      std::lock_guard lock(browser->mutex);
      // The browser's mutex is taken before the engine's, while new frame ids are handed out.
      std::lock_guard ids(mutex_);
      for (std::size_t i = 0; i < children.GetSize(); ++i) {
        const ListValue child = children.GetList(i);
        const std::string name = child.GetString(0);
        // Children with an empty name or one already present are skipped.
        if (name.empty() || browser->named_frames.count(name)) continue;
        auto named = std::make_shared<SimFrame>(*this, browser, next_frame_id_++, name);
        browser->named_frames[name] = named;
        created.emplace_back(named, child.GetString(1));
      }
    }
    // Child navigations start before the main frame's load ends, so the browser's load count stays
    // above zero and the loading state does not flicker between documents.
    for (auto& [named, url] : created) Navigate(browser, named->GetName(), url);
  }
  auto client = browser->GetClient();
  // OnLoadEnd is called while the frame still counts as loading; the loading-state change, if any,
  // follows from FinishFrameLoad.
  if (auto* load = client ? client->GetLoadHandler() : nullptr)
    load->OnLoadEnd(browser, frame, frame->committed_status);
  FinishFrameLoad(browser, frame);
}

void SimEngine::NavigateHistory(const std::shared_ptr<SimBrowser>& browser, int delta) {
  if (!IsUiThread()) {
    PostUi([=, this] { NavigateHistory(browser, delta); });
    return;
  }
  std::string url;
  int target = 0;
  {
    std::lock_guard lock(browser->mutex);
    // For example, at index 2 a delta of -1 loads entry 1; a target outside the list does nothing,
    // and delta 0 loads the current entry again.
    target = browser->history_index + delta;
    if (target < 0 || target >= static_cast<int>(browser->history.size())) return;
    url = browser->history[target];
  }
  // The target index makes CompleteNavigation rewrite that entry instead of cutting the forward
  // history.
  Navigate(browser, "", url, target);
}

void SimEngine::StopLoad(const std::shared_ptr<SimBrowser>& browser) {
  if (!IsUiThread()) {
    PostUi([=, this] { StopLoad(browser); });
    return;
  }
  // Answers still in flight find their navigation gone.
  FinishAllLoads(browser);
}

void SimEngine::StartFrameLoad(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame,
                               std::uint64_t navigation) {
  // Only an idle frame adds a load to the browser; a new navigation on a loading frame just
  // replaces the number.
  const bool was_idle = frame->navigation == 0;
  frame->navigation = navigation;
  if (was_idle) BeginLoad(browser);
}

void SimEngine::FinishFrameLoad(const std::shared_ptr<SimBrowser>& browser, const std::shared_ptr<SimFrame>& frame) {
  // Navigation 0 means idle, so each frame load ends once.
  if (frame->navigation == 0) return;
  frame->navigation = 0;
  EndLoad(browser);
}

void SimEngine::FinishAllLoads(const std::shared_ptr<SimBrowser>& browser) {
  std::vector<std::shared_ptr<SimFrame>> frames;
  {
    // Frames are copied under the lock and ended outside it, because EndLoad calls clients.
    std::lock_guard lock(browser->mutex);
    frames.push_back(browser->main_frame);
    for (auto& [name, frame] : browser->named_frames) frames.push_back(frame);
  }
  for (auto& frame : frames) FinishFrameLoad(browser, frame);
}

// ---------------------------------------------------------------------------
// Requests (input-output thread)

SimEngine::FetchResult SimEngine::Fetch(const std::shared_ptr<SimBrowser>& browser,
                                        const std::shared_ptr<SimFrame>& frame, engine::Request request) {
  FetchResult result;
  auto client = browser ? browser->GetClient() : nullptr;
  auto* request_handler = client ? client->GetRequestHandler() : nullptr;
  for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
    result = FetchResult();
    result.final_url = request.url;
    const engine::Url url = engine::Url::Parse(request.url);
    std::shared_ptr<engine::ResourceHandler> handler;
    // Handler choice: the client's GetResourceHandler first, then a registered factory. http and
    // https without either fail, since no network is reached.
    if (request_handler) handler = request_handler->GetResourceHandler(browser, frame, request);
    if (!handler) {
      if (auto factory = FindFactory(url))
        handler = factory->Create(browser.get(), frame.get(), url.scheme, request);
      else if (url.scheme == "http" || url.scheme == "https") {
        result.error = engine::ErrorCode::Failed;
        result.error_text = "no network in the sim backend";
        return result;
      }
    }
    if (!handler) {
      result.error = engine::ErrorCode::UnknownUrlScheme;
      result.error_text = "no handler for " + request.url;
      return result;
    }
    auto callback = std::make_shared<WaitableCallback>();
    // A refused request, a cancel, or no answer within kRequestWait all fail the fetch, and the
    // handler is cancelled.
    if (!handler->ProcessRequest(request, callback) || !callback->Wait()) {
      handler->Cancel();
      result.error = engine::ErrorCode::Failed;
      result.error_text = "request refused";
      return result;
    }
    engine::Response response;
    std::int64_t length = -1;
    std::string redirect;
    handler->GetResponseHeaders(response, length, redirect);
    if (!redirect.empty()) {
      // The redirect is resolved against the current address, reported to the client, and the loop
      // fetches again, counting toward the limit.
      std::string next = engine::Url::Resolve(request.url, redirect);
      if (request_handler) request_handler->OnResourceRedirect(browser, frame, request.url, next);
      handler->Cancel();
      request.url = next;
      continue;
    }
    std::string body;
    std::vector<char> buffer(kReadChunkBytes);
    while (true) {
      int read = 0;
      const bool more = handler->ReadResponse(buffer.data(), kReadChunkBytes, read, callback);
      // The length the handler reports is capped at the buffer size before it is appended.
      if (read > 0) body.append(buffer.data(), static_cast<std::size_t>(std::min(read, kReadChunkBytes)));
      if (!more) break;
      // No bytes while more is coming means waiting for the handler's Continue; a cancel or
      // time-out stops reading.
      if (read == 0 && !callback->Wait()) break;  // data comes later, or the handler cancelled
    }
    // A cancel during the reads fails the fetch as Aborted, even after part of the body has
    // arrived.
    if (callback->cancelled()) {
      handler->Cancel();
      result.error = engine::ErrorCode::Aborted;
      result.error_text = "request cancelled by its handler";
      return result;
    }
    result.ok = true;
    result.status = response.status;
    // A response without a mime type counts as text/html.
    result.mime_type = response.mime_type.empty() ? "text/html" : response.mime_type;
    result.body = std::move(body);
    return result;
  }
  result.error = engine::ErrorCode::Failed;
  result.error_text = "too many redirects";
  return result;
}

// ---------------------------------------------------------------------------
// Test driving

SimEngine::ScriptOutcome SimEngine::EvaluateInFrame(const std::shared_ptr<engine::Frame>& frame,
                                                    const std::string& code) {
  ScriptOutcome outcome;
  if (!frame) return outcome;
  auto browser = frame->GetBrowser();
  if (!browser) return outcome;
  const int browser_id = browser->GetIdentifier();
  const std::string name = frame->GetName();
  auto shared = std::make_shared<ScriptOutcome>();
  // The code runs on the render process's thread in the frame's script context, while the UI
  // thread pumps; results are written into a shared outcome that this call returns.
  RunInRenderProcess(browser, [shared, browser_id, name, code](SimRenderProcess& process) {
    auto render_browser = process.FindBrowser(browser_id);
    auto render_frame = render_browser ? render_browser->GetFrame(name) : nullptr;
    jsc::JsContext context = render_frame ? render_frame->GetScriptContext() : jsc::JsContext();
    if (context.IsEmpty()) {
      shared->error.message = "no script context";
      return;
    }
    jsc::JsResult result = context.Evaluate(code, "test:evaluate");
    shared->ok = result.ok();
    if (!result.ok()) {
      shared->error = *result.error;
      return;
    }
    shared->text = result.value.ToString();
    // JSON is produced only for defined values; afterwards any exception left on the context is
    // taken.
    if (!result.value.IsUndefined()) {
      gchar* json = jsc_value_to_json(result.value.get(), 0);
      shared->json = json ? json : "";
      g_free(json);
      context.TakeException();
    }
  });
  return *shared;
}

bool SimEngine::RunInRenderProcess(const std::shared_ptr<engine::Browser>& browser,
                                   std::function<void(SimRenderProcess&)> task) {
  auto process = FindRenderProcess(RenderProcessIdOf(*browser));
  // Answers false when the process is missing, refuses the task, or does not finish within
  // kRequestWait.
  if (!process) return false;
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  if (!process->RunTask([task = std::move(task), promise](SimRenderProcess& p) {
        task(p);
        promise->set_value();
      }))
    return false;
  return PumpUntilReady(*this, future);
}

bool SimEngine::SendKeyEvent(const std::shared_ptr<engine::Browser>& browser, const engine::KeyEvent& event) {
  // Only a browser the engine still knows gets the key; OnPreKeyEvent answering true takes it.
  auto client = FindBrowser(browser->GetIdentifier()) ? browser->GetHost()->GetClient() : nullptr;
  auto* keys = client ? client->GetKeyboardHandler() : nullptr;
  if (!keys) return false;
  bool is_shortcut = false;
  if (keys->OnPreKeyEvent(browser, event, is_shortcut)) return true;
  // The page has no DOM to take the key: it comes back as unhandled.
  return keys->OnKeyEvent(browser, event);
}

bool SimEngine::DragEnter(const std::shared_ptr<engine::Browser>& browser, const engine::DragData& data,
                          std::uint32_t mask) {
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  auto* drag = client ? client->GetDragHandler() : nullptr;
  return drag && drag->OnDragEnter(browser, data, mask);
}

engine::ContextMenuModel SimEngine::ShowContextMenu(const std::shared_ptr<engine::Browser>& browser,
                                                    const engine::ContextMenuParams& params) {
  engine::ContextMenuModel model;
  model.AddItem(engine::MENU_ID_BACK, "Back");
  model.AddItem(engine::MENU_ID_FORWARD, "Forward");
  model.AddItem(engine::MENU_ID_RELOAD, "Reload");
  // Back, Forward and Reload are always offered, and Copy only with a selection; the handler may
  // still change the model.
  if (!params.selection_text.empty()) model.AddItem(engine::MENU_ID_COPY, "Copy");
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  if (auto* menu = client ? client->GetContextMenuHandler() : nullptr)
    menu->OnBeforeContextMenu(browser, browser->GetMainFrame(), params, model);
  return model;
}

bool SimEngine::ChooseContextMenuCommand(const std::shared_ptr<engine::Browser>& browser,
                                         const engine::ContextMenuParams& params, int command_id) {
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  auto* menu = client ? client->GetContextMenuHandler() : nullptr;
  // A handler answering true has handled the command. Otherwise it is recorded and the built-in
  // history commands run, and the answer is false.
  if (menu && menu->OnContextMenuCommand(browser, browser->GetMainFrame(), params, command_id, 0)) return true;
  menu_commands_run_.push_back(command_id);
  if (command_id == engine::MENU_ID_BACK) browser->GoBack();
  if (command_id == engine::MENU_ID_FORWARD) browser->GoForward();
  if (command_id == engine::MENU_ID_RELOAD) browser->Reload();
  return false;
}

bool SimEngine::RequestGeolocationPermission(const std::shared_ptr<engine::Browser>& browser, const std::string& url) {
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  auto* geo = client ? client->GetGeolocationHandler() : nullptr;
  if (!geo) return false;
  // Request ids come from one static counter shared by every engine in the process.
  static std::atomic<int> next_request{1};
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  auto callback = std::make_shared<ValueAnswer>(promise);
  // A handler that declines answers false at once; otherwise the UI thread pumps until the
  // callback answers or is released.
  if (!geo->OnRequestGeolocationPermission(browser, url, next_request++, callback)) return false;
  callback.reset();
  return PumpUntilReady(*this, future) && future.get();
}

bool SimEngine::RequestQuota(const std::shared_ptr<engine::Browser>& browser, const std::string& origin_url,
                             std::int64_t new_size_bytes) {
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  auto* request = client ? client->GetRequestHandler() : nullptr;
  if (!request) return false;
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  // The handler is asked on the input-output thread; declining counts as a refusal, and the UI
  // thread pumps until the answer comes.
  io_thread_.Post([browser, request, origin_url, new_size_bytes, promise] {
    auto callback = std::make_shared<ValueAnswer>(promise);
    if (!request->OnQuotaRequest(browser, origin_url, new_size_bytes, callback)) callback->Continue(false);
  });
  return PumpUntilReady(*this, future) && future.get();
}

void SimEngine::StartDownload(const std::shared_ptr<engine::Browser>& browser, const std::string& url,
                              const std::string& suggested_name) {
  auto client = browser->GetHost() ? browser->GetHost()->GetClient() : nullptr;
  // Only the client's download handler is told; nothing is fetched.
  if (auto* download = client ? client->GetDownloadHandler() : nullptr)
    download->OnBeforeDownload(browser, url, suggested_name);
}

}  // namespace platform::sim
