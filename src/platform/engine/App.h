#pragma once
// The application object the engine calls in every process, and the
// process-role handlers it hands out. One App object exists per process;
// the sim backend hosts several render processes inside one test process
// and gives each its own App object (made by the same factory), so
// render-side state must live in the App (or objects it owns), never in
// globals.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Browser.h"
#include "platform/engine/CommandLine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/ProcessMessage.h"
#include "platform/jsc/JsContext.h"

namespace platform::engine {

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  // False when the name is empty or already registered.
  virtual bool AddCustomScheme(const std::string& scheme_name, const SchemeOptions& options) = 0;
};

// The native side of a script extension: called for every native function
// the extension's source declares. Render thread.
class ExtensionHandler {
 public:
  virtual ~ExtensionHandler() = default;
  // Runs native function `name`. Return the result (an empty value means
  // undefined); call.Throw(...) raises an exception in the page instead.
  virtual jsc::JsValue Execute(const std::string& name, jsc::NativeCall& call) = 0;
};

// What a render process offers its App. Lives as long as the process;
// render thread only.
class RenderProcess {
 public:
  virtual ~RenderProcess() = default;
  // Unique among the render processes of one browser process.
  virtual int GetProcessId() const = 0;
  virtual const CommandLine& GetCommandLine() const = 0;
  // Registers an extension evaluated at global scope in every script
  // context created from now on ("native function name();" declarations
  // bind to handler). Call from OnWebKitInitialized. False for an empty
  // name or a name taken.
  virtual bool RegisterExtension(const std::string& extension_name, const std::string& source,
                                 std::shared_ptr<ExtensionHandler> handler) = 0;
  // The browser and frame a script context belongs to; null when the
  // context is not (or no longer) one of this process's frames.
  virtual std::shared_ptr<Browser> GetBrowserForContext(const jsc::JsContext& context) const = 0;
  virtual std::shared_ptr<Frame> GetFrameForContext(const jsc::JsContext& context) const = 0;
};

class BrowserProcessHandler {
 public:
  virtual ~BrowserProcessHandler() = default;
  // The engine is up (after Initialize, before the first browser).
  virtual void OnContextInitialized() {}
  // A render process is about to start; add switches for it.
  virtual void OnBeforeChildProcessLaunch(CommandLine& command_line) { (void)command_line; }
};

class RenderProcessHandler {
 public:
  virtual ~RenderProcessHandler() = default;
  // First call in a render process, before any script context: register
  // extensions here. `process` outlives this handler's use.
  virtual void OnWebKitInitialized(RenderProcess& process) { (void)process; }
  virtual void OnBrowserCreated(std::shared_ptr<Browser> browser) { (void)browser; }
  virtual void OnBrowserDestroyed(std::shared_ptr<Browser> browser) { (void)browser; }
  // Whether the frame's new document gets the registered extensions; asked
  // once its address is committed, before its scripts run. A frame that is
  // refused has none of their objects.
  virtual bool WantsExtensions(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame) {
    (void)browser, (void)frame;
    return true;
  }
  // A frame got a new script context (extensions have run already).
  virtual void OnContextCreated(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                                jsc::JsContext context) {
    (void)browser, (void)frame, (void)context;
  }
  // The frame's context is going (navigation, frame removed, browser
  // closed); it is still usable during the call.
  virtual void OnContextReleased(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame,
                                 jsc::JsContext context) {
    (void)browser, (void)frame, (void)context;
  }
  // A message from the browser process. True when handled.
  virtual bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                        const ProcessMessage& message) {
    (void)browser, (void)source, (void)message;
    return false;
  }
};

class App {
 public:
  virtual ~App() = default;
  // process_type is "" in the browser process, "renderer" in a render
  // process; switches may be added (and read: a render process sees the
  // switches its launch added).
  virtual void OnBeforeCommandLineProcessing(const std::string& process_type, CommandLine& command_line) {
    (void)process_type, (void)command_line;
  }
  // Every process, before any browser: the custom schemes.
  virtual void OnRegisterCustomSchemes(SchemeRegistrar& registrar) { (void)registrar; }
  virtual BrowserProcessHandler* GetBrowserProcessHandler() { return nullptr; }
  virtual RenderProcessHandler* GetRenderProcessHandler() { return nullptr; }
};

// Makes the App object of one process (browser or render); the sim backend
// calls it once per simulated process.
using AppFactory = std::function<std::shared_ptr<App>()>;

}  // namespace platform::engine
