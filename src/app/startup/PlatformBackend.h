#pragma once
// The seam between the process's start-up and the backend it runs on (the
// sim desktop for headless runs and tests, GTK with WebKitGTK for users):
// the backend brings up the desktop on the calling thread, makes the engine
// and may run the loop its own way. main() picks the implementation.
//
// Thread rules: every call on the process's main thread, which becomes the
// user-interface thread. Lifetime: the backend outlives the engine it made.
#include <memory>

#include "platform/engine/App.h"
#include "platform/engine/CommandLine.h"
#include "platform/engine/Engine.h"
#include "platform/toolkit/RenderPort.h"

class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  // The engine's sub-process entry, before the role is known: 0 or more
  // when this process was one of the engine's sub-processes and has
  // finished (its exit code), negative for the browser process. Our
  // backends host their render side elsewhere, so the default answers -1.
  virtual int ExecuteProcess(const platform::engine::CommandLine& command_line,
                             std::shared_ptr<platform::engine::App> app) {
    (void)command_line, (void)app;
    return -1;
  }

  // Brings up the desktop (windows, messages, timers) and installs it for
  // this thread. False when there is none to be had (no display).
  virtual bool StartDesktop() = 0;

  // Makes the (not yet initialised) engine; `render_app_factory` makes the
  // application object of each render process the backend hosts itself.
  virtual std::unique_ptr<platform::engine::Engine> CreateEngine(platform::engine::AppFactory render_app_factory) = 0;

  // Runs the engine's loop until the last browser has closed.
  virtual void RunMessageLoop(platform::engine::Engine& engine) { engine.RunMessageLoop(); }

  // The port native windows are realised through, while the desktop is
  // up; null for a backend that shows no native windows (they are then
  // not made at all). The port lives as long as the backend object.
  virtual platform::toolkit::RenderPort* RenderPort() { return nullptr; }

  // Takes the desktop down again (after the engine is shut down).
  virtual void StopDesktop() = 0;
};
