#pragma once
// One simulated render process: its own render thread, its own App object
// (from the engine's factory), its own script virtual machine with one
// context per frame, its registered extensions. It reaches the browser
// side only through SimBrowserEndpoint (bytes), like a real render process.
//
// Thread rules: Start, PostBytes, RunTask and Stop from the browser side
// (any thread but the render thread); everything else on the render
// thread. The App object, the contexts and every script value are created
// and destroyed on the render thread.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/CommandLine.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/jsc/JsExtension.h"
#include "platform/sim/engine/SimBrowserEndpoint.h"
#include "platform/sim/engine/SimRenderBrowser.h"
#include "platform/sim/engine/SimWorkerThread.h"

namespace platform::sim {

class SimRenderProcess : public engine::RenderProcess {
 public:
  SimRenderProcess(int id, engine::CommandLine command_line, engine::AppFactory app_factory,
                   SimBrowserEndpoint& endpoint, SimWorkTracker& tracker);
  ~SimRenderProcess() override;

  // Starts the thread; the App sees command-line processing, the scheme
  // registration and OnWebKitInitialized before any other work.
  void Start();
  // A channel message from the browser side.
  bool PostBytes(std::string bytes);
  // Runs task on the render thread (tests, diagnostics).
  bool RunTask(std::function<void(SimRenderProcess&)> task);
  // Orderly end: every context is released (OnContextReleased), the App is
  // destroyed on the render thread, the thread joins.
  void Stop();
  // Abnormal end: the thread stops and everything is dropped without
  // script callbacks, like a process that died.
  void Kill();
  bool alive() const { return alive_; }

  // RenderProcess
  int GetProcessId() const override { return id_; }
  const engine::CommandLine& GetCommandLine() const override { return command_line_; }
  bool RegisterExtension(const std::string& extension_name, const std::string& source,
                         std::shared_ptr<engine::ExtensionHandler> handler) override;
  std::shared_ptr<engine::Browser> GetBrowserForContext(const jsc::JsContext& context) const override;
  std::shared_ptr<engine::Frame> GetFrameForContext(const jsc::JsContext& context) const override;

  // Render thread.
  engine::App* app() const { return app_.get(); }
  std::shared_ptr<SimRenderBrowser> FindBrowser(int browser_id) const;
  // Any thread: a channel message / request to the browser side.
  bool SendToBrowserSide(const engine::ProcessMessage& message);
  std::optional<engine::ListValue> CallBrowserSide(const engine::ProcessMessage& message);
  // Render thread: a navigation asked for by a frame (location, LoadURL).
  void RequestNavigation(const SimRenderFrame& frame, const std::string& url);
  // Render thread: runs script in a frame; an error goes to the console.
  void RunScript(SimRenderFrame& frame, const std::string& code, const std::string& url, unsigned line);
  void ReportConsole(int browser_id, const std::string& message, const std::string& source, unsigned line);

 private:
  struct Extension {
    jsc::JsExtension script;
    std::shared_ptr<engine::ExtensionHandler> handler;
  };
  struct ContextOwner {
    int browser_id = 0;
    std::string frame_name;
    jsc::JsValue timer_hook;  // the page environment's function that runs a timer
  };
  // A page timer: the context it belongs to (one-shot timers are dropped
  // when they fire, every timer when its context goes).
  struct PageTimer {
    JSCContext* context = nullptr;
    int browser_id = 0;
    bool repeat = false;
  };

  void Initialise();
  void Dispatch(const std::string& bytes);
  void LoadDocument(int browser_id, const std::string& frame_name, std::int64_t frame_id, const std::string& url,
                    const std::string& mime_type, const std::string& body, double navigation);
  void ReleaseContext(SimRenderBrowser& browser, const std::shared_ptr<SimRenderFrame>& frame);
  void DestroyBrowser(int browser_id);
  void ReleaseEverything(bool with_callbacks);
  jsc::JsContext CreateContext(SimRenderBrowser& browser, const std::shared_ptr<SimRenderFrame>& frame);
  std::shared_ptr<SimRenderFrame> FrameOf(const jsc::JsContext& context) const;
  jsc::NativeFunction PageNative(const std::string& name);
  int SetTimer(const jsc::JsContext& context, int browser_id, double delay_ms, bool repeat);
  void ClearTimer(const jsc::JsContext& context, int timer_id);
  void FireTimer(int browser_id, int timer_id);
  engine::RenderProcessHandler* handler() const;

  const int id_;
  engine::CommandLine command_line_;
  engine::AppFactory app_factory_;
  SimBrowserEndpoint& endpoint_;
  SimWorkerThread thread_;
  std::atomic<bool> alive_{false};

  // Render thread state.
  std::shared_ptr<engine::App> app_;
  jsc::JsContext anchor_;  // keeps the process's virtual machine
  std::vector<Extension> extensions_;
  std::map<int, std::shared_ptr<SimRenderBrowser>> browsers_;
  std::map<JSCContext*, ContextOwner> contexts_;
  std::map<int, PageTimer> timers_;
  int next_timer_id_ = 1;
};

}  // namespace platform::sim
