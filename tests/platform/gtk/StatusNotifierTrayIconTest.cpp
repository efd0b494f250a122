// The StatusNotifierItem inside the test process, against the test watcher
// on a session bus of the test's own: it docks, a host's Activate becomes
// the entry's callback message, and an item removed while its calls to the
// bus are still under way is never touched by their answers.
#include <gio/gio.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/desktop/Messages.h"
#include "platform/gtk/StatusNotifierTrayIcon.h"
#include "platform/gtk/GtkFixture.h"
#include "platform/os/Process.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr UINT kCallbackMessage = 2048;

class StatusNotifierTrayIconTest : public GtkDesktopFixture {
 protected:
  void SetUp() override {
    GtkDesktopFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    char folder_template[] = "/tmp/vt-sni-unit-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder_template));
    folder_ = folder_template;
    const std::string address = "unix:path=" + (folder_ / "bus").string();
    platform::SpawnOptions options;
    options.search_path = true;
    bus_daemon_ = platform::Process::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address}, options);
    ASSERT_TRUE(bus_daemon_);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder_ / "bus"); }));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    watcher_ = platform::Process::Spawn({VT_SNI_WATCHER_PATH}, {});
    ASSERT_TRUE(watcher_);
    ASSERT_TRUE(PumpUntil([] { return platform::gtk::StatusNotifierTrayIcon::WatcherPresent(); }));
    window_ = platform::CreateMessageWindow("StatusNotifierTrayIconTest", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m != kCallbackMessage) return platform::DefWindowProc(h, m, w, l);
      reports_.push_back(static_cast<UINT>(l));
      return LRESULT{0};
    });
    ASSERT_TRUE(window_);
  }

  void TearDown() override {
    if (window_) platform::DestroyWindow(window_);
    for (std::unique_ptr<platform::Process>* process : {&watcher_, &bus_daemon_}) {
      if (!*process) continue;
      (*process)->Kill(SIGTERM);
      (*process)->WaitFor(5000);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    GtkDesktopFixture::TearDown();
  }

  platform::TrayIconEntry Entry() const {
    platform::TrayIconEntry entry;
    entry.window = window_;
    entry.callback_message = kCallbackMessage;
    entry.tooltip = "Veltrion";
    return entry;
  }

  fs::path folder_;
  std::unique_ptr<platform::Process> bus_daemon_;
  std::unique_ptr<platform::Process> watcher_;
  HWND window_ = nullptr;
  std::vector<UINT> reports_;
};

TEST_F(StatusNotifierTrayIconTest, DocksReportsActivateAndOutlivesNoCallOfItsOwn) {
  // Removed at once, while its name request and registration are on the
  // bus: their answers must find nothing of it (the address checker sees
  // any touch).
  auto early = std::make_unique<platform::gtk::StatusNotifierTrayIcon>();
  ASSERT_TRUE(early->Add(Entry()));
  early.reset();
  Pump(200);

  platform::gtk::StatusNotifierTrayIcon tray;
  ASSERT_TRUE(tray.Add(Entry()));
  EXPECT_FALSE(tray.Add(Entry())) << "a second entry";
  ASSERT_TRUE(PumpUntil([&] { return tray.IsDocked(); })) << "never docked";

  // A host's Activate, answered by the item on this thread's loop.
  GDBusConnection* host = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(host);
  gchar* name = nullptr;
  GVariant* items = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      host, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_get(reply, "(v)", &items);
  ASSERT_GE(g_variant_n_children(items), 1u);
  g_variant_get_child(items, g_variant_n_children(items) - 1, "s", &name);
  g_dbus_connection_call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 10, 10), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr,
                         nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !reports_.empty(); }));
  EXPECT_EQ(reports_, std::vector<UINT>{WM_LBUTTONDOWN});
  g_free(name);
  g_variant_unref(items);
  g_variant_unref(reply);
  g_object_unref(host);

  EXPECT_TRUE(tray.Delete());
  EXPECT_FALSE(tray.IsDocked());
  EXPECT_FALSE(tray.Modify(Entry())) << "no entry to modify";
}

}  // namespace
}  // namespace vt::test
