#pragma once
// The browser-side entry to the engine: start-up, custom-scheme handler
// factories, browser creation and the message loop. One engine per browser
// process; Instance() answers it between Initialize and Shutdown.
//
// Thread rules: Initialize, Shutdown, CreateBrowser and RunMessageLoop on
// the user-interface thread (the thread that called Initialize);
// QuitMessageLoop, PostUiTask and RegisterSchemeHandlerFactory from any
// thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/App.h"
#include "platform/engine/Browser.h"
#include "platform/engine/Client.h"
#include "platform/engine/CommandLine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/ResourceHandler.h"

namespace platform::engine {

class Engine {
 public:
  virtual ~Engine();
  // The initialised engine of this process, or null.
  static Engine* Instance();

  // Sub-process entry: a backend that starts copies of the executable as
  // its sub-processes runs their role here and answers the exit code (0 or
  // more). Both our backends host their render side elsewhere (in-process
  // threads in sim, a web-process extension in gtk), so this answers -1:
  // "this is the browser process".
  virtual int ExecuteProcess(const CommandLine& command_line, std::shared_ptr<App> app);

  // Brings the engine up with the browser process's App: command-line
  // processing, custom schemes, then OnContextInitialized. False when
  // already initialised.
  virtual bool Initialize(const CommandLine& command_line, const EngineSettings& settings,
                          std::shared_ptr<App> app) = 0;
  // Closes what is left and stops the engine's threads.
  virtual void Shutdown() = 0;
  virtual const EngineSettings& GetSettings() const = 0;

  // Serves scheme://domain/... (domain "" serves every host of the scheme)
  // with factory; a null factory removes the registration. False for an
  // empty scheme.
  virtual bool RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                            std::shared_ptr<SchemeHandlerFactory> factory) = 0;
  // Schemes whose cookies the engine keeps (in order).
  virtual void SetCookieSchemes(const std::vector<std::string>& schemes) = 0;

  // Creates a browser shown in window_info's parent and starts loading
  // url. OnAfterCreated has run when this returns. Null on failure.
  virtual std::shared_ptr<Browser> CreateBrowser(const WindowInfo& window_info, std::shared_ptr<Client> client,
                                                 const std::string& url, const BrowserSettings& settings) = 0;
  // The browsers not yet closed, oldest first.
  virtual std::vector<std::shared_ptr<Browser>> GetBrowsers() const = 0;

  // Runs user-interface work until QuitMessageLoop is called. Where the
  // engine lives on the desktop (gtk, and sim with a Desktop installed)
  // this is the desktop's message loop: window messages and timers run in
  // it too. Quit only a running loop: a quit asked for before it starts
  // may be forgotten. The engine itself never quits the loop: the
  // client's life-span handler does so when its last browser has closed.
  virtual void RunMessageLoop() = 0;
  virtual void QuitMessageLoop() = 0;
  // Runs task on the user-interface thread, after the current work.
  virtual void PostUiTask(std::function<void()> task) = 0;
  virtual bool IsUiThread() const = 0;

 protected:
  // Backends call these from Initialize / Shutdown.
  static void SetInstance(Engine* engine);
};

}  // namespace platform::engine
