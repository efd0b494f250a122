#include "support/WaitUntil.h"
#include "app/PrivateDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace vt::test {

namespace {

bool CanConnect(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

void End(std::unique_ptr<platform::Process>& process) {
  if (!process) return;
  if (!process->WaitFor(0)) {
    process->Kill(SIGTERM);
    if (!process->WaitFor(2000)) {
      process->Kill(SIGKILL);
      process->Wait();
    }
  }
  process.reset();
}

}  // namespace

PrivateDesktop::~PrivateDesktop() { Stop(); }

bool PrivateDesktop::Start(const DesktopOptions& options) {
  options_ = options;
  platform::SpawnOptions quiet;
  quiet.search_path = true;
  quiet.stderr_file = "/dev/null";
  quiet.stdout_file = "/dev/null";
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // A display number nobody uses: Xvfb refuses one that is taken, so try on.
  for (int attempt = 0; attempt < 40 && !server_; ++attempt) {
    const int number = 200 + static_cast<int>((::getpid() * 7 + attempt * 13) % 3000);
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      continue;
    }
    const std::string name = ":" + std::to_string(number);
    auto server =
        platform::Process::Spawn({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, quiet);
    if (!server) break;
    const bool up = WaitUntil([&] { return server->WaitFor(0).has_value() || CanConnect(name); }, 10000);
    if (up && !server->WaitFor(0)) {
      server_ = std::move(server);
      display_ = name;
    } else {
      End(server);
    }
  }
  if (!server_) {
    std::fprintf(stderr, "PrivateDesktop: no Xvfb display could be started\n");
    return false;
  }
  platform::SpawnOptions on_display = quiet;
  on_display.environment["DISPLAY"] = display_;
  // A grey desktop: a shadow or a stray window shows against it.
  if (auto root = platform::Process::Spawn({"xsetroot", "-solid", "#808080"}, on_display)) root->WaitFor(5000);
  if (options.window_manager) {
    window_manager_ = platform::Process::Spawn({"openbox", "--sm-disable"}, on_display);
    if (!window_manager_ || !WaitForWindowManager(10000)) {
      std::fprintf(stderr, "PrivateDesktop: openbox did not start on %s\n", display_.c_str());
      return false;
    }
  }
  if (options.compositor) {
    compositor_ = platform::Process::Spawn({"xcompmgr", "-n"}, on_display);
    if (!compositor_ || !WaitForCompositor(10000)) {
      std::fprintf(stderr, "PrivateDesktop: xcompmgr did not start on %s\n", display_.c_str());
      return false;
    }
  }
  return true;
}

void PrivateDesktop::Stop() {
  End(compositor_);
  End(window_manager_);
  End(server_);
}

bool PrivateDesktop::WaitForWindowManager(int timeout_ms) const {
  // An EWMH manager announces itself on the root window.
  return WaitUntil(
             [&] {
               Display* display = XOpenDisplay(display_.c_str());
               if (!display) return false;
               const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
               Atom type = None;
               int format = 0;
               unsigned long items = 0, after = 0;
               unsigned char* data = nullptr;
               bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                               &type, &format, &items, &after, &data) == Success &&
                            data && items == 1;
               if (data) XFree(data);
               data = nullptr;
               // ... and has worked out the work area (a desktop a person logs in to
               // is that far before any program starts).
               const Atom workarea = XInternAtom(display, "_NET_WORKAREA", False);
               found = found &&
                       XGetWindowProperty(display, DefaultRootWindow(display), workarea, 0, 4, False, XA_CARDINAL,
                                          &type, &format, &items, &after, &data) == Success &&
                       data && items == 4 && reinterpret_cast<long*>(data)[2] > 0 &&
                       reinterpret_cast<long*>(data)[3] > 0;
               if (data) XFree(data);
               XCloseDisplay(display);
               return found;
             },
             timeout_ms) &&
         WaitUntil([&] { return ManagesAProbeWindow(2000); }, timeout_ms);
}

bool PrivateDesktop::ManagesAProbeWindow(int timeout_ms) const {
  // The properties above are set early in the manager's start; a window
  // mapped between them and the manager's first pass over the screen's
  // windows can be left unmanaged (mapped by nobody). A small window of our
  // own that the manager takes into a frame shows that it now serves map
  // requests, as a person's desktop does before any program starts.
  Display* display = XOpenDisplay(display_.c_str());
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(display, probe);
  XFlush(display);
  const bool managed = WaitUntil(
      [&] {
        Window probe_root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, probe, &probe_root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        return parent != root;
      },
      timeout_ms);
  XDestroyWindow(display, probe);
  XSync(display, False);
  XCloseDisplay(display);
  return managed;
}

bool PrivateDesktop::WaitForCompositor(int timeout_ms) const {
  // A compositing manager owns the selection _NET_WM_CM_S<screen>.
  return WaitUntil(
      [&] {
        Display* display = XOpenDisplay(display_.c_str());
        if (!display) return false;
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        const bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
        XCloseDisplay(display);
        return owned;
      },
      timeout_ms);
}

}  // namespace vt::test
