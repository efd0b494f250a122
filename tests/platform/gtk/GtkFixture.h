#pragma once
// A real desktop for one test: GTK on the X display of the test run (Xvfb
// under scripts/test), the desktop core on the monotonic clock, and a pump
// that runs both the windows' messages and GLib's work until a condition
// holds.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/MonotonicClock.h"
#include "platform/gtk/GtkDesktopBackend.h"

namespace vt::test {

class GtkDesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !platform::gtk::GtkDesktopBackend::InitializeGtk()) {
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    backend_ = std::make_unique<platform::gtk::GtkDesktopBackend>(clock_);
    desktop_ = std::make_unique<platform::Desktop>(*backend_, clock_);
    platform::Desktop::install(desktop_.get());
  }

  void TearDown() override {
    platform::Desktop::install(nullptr);
    desktop_.reset();
    backend_.reset();
  }

  // Dispatches window messages and GLib events until `done` answers true;
  // false after timeout_ms.
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(10);
    }
    return true;
  }

  // Runs everything that is ready, waiting at most wait_ms for more.
  void Pump(int wait_ms) {
    MSG msg{};
    while (desktop_->peekMessage(&msg, nullptr, true)) desktop_->dispatchMessage(msg);
    GSource* timeout = g_timeout_source_new(static_cast<guint>(wait_ms));
    g_source_set_callback(
        timeout, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(timeout, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    while (desktop_->peekMessage(&msg, nullptr, true)) desktop_->dispatchMessage(msg);
  }

  platform::MonotonicClock clock_;
  std::unique_ptr<platform::gtk::GtkDesktopBackend> backend_;
  std::unique_ptr<platform::Desktop> desktop_;
};

}  // namespace vt::test
