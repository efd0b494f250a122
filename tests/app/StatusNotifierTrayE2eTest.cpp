// The notification-area icon on a desktop without an XEmbed tray whose
// panel shows items over D-Bus: a session bus of the test's own, a
// StatusNotifierWatcher on it (the panel's part), and the client started
// as a person starts it in that session. The item registers, shows our
// drawing, a host's Activate reaches the start page as "msg_onactivate",
// ContextMenu opens the tray menu on the screen, a blink announces new
// icons, with the item docked closing the main panel only hides it, and a
// panel that restarts its watcher gets the item again. Where an XEmbed tray
// runs as well, the icon docks there instead.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppE2eFixture.h"
#include "app/DesktopInput.h"
#include "app/TrayerHost.h"
#include "app/X11Windows.h"
#include "platform/os/Process.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr int kIconSize = 32;
constexpr Rgb kBadgeBlue{0x1E, 0x6F, 0xD9};
constexpr int kTrayWidth = TrayerHost::kWidth;
constexpr int kTrayHeight = TrayerHost::kHeight;

struct Pixel {
  int alpha = 0, red = 0, green = 0, blue = 0;
};

struct Pixmap {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;
  int CountNear(int red, int green, int blue) const {
    int count = 0;
    for (const Pixel& p : pixels) {
      if (p.alpha == 255 && std::abs(p.red - red) <= 12 && std::abs(p.green - green) <= 12 &&
          std::abs(p.blue - blue) <= 12) {
        ++count;
      }
    }
    return count;
  }
  int Opaque() const {
    int count = 0;
    for (const Pixel& p : pixels) count += p.alpha > 0;
    return count;
  }
};

class StatusNotifierTrayE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    if (HasFatalFailure()) return;
    char folder_template[] = "/tmp/vt-sni-bus-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder_template));
    bus_folder_ = folder_template;
    const std::string socket = (bus_folder_ / "bus").string();
    address_ = "unix:path=" + socket;
    platform::SpawnOptions options;
    options.search_path = true;
    bus_daemon_ = platform::Process::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, options);
    ASSERT_TRUE(bus_daemon_) << "dbus-daemon could not be started";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10000)) << "the session bus never listened";
    // The session the client and the watcher run in.
    if (const char* outer = std::getenv("DBUS_SESSION_BUS_ADDRESS")) outer_address_ = outer;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(bus_);
    ASSERT_TRUE(StartWatcher()) << "the watcher never took its name";
  }

  bool StartWatcher() {
    watcher_ = platform::Process::Spawn({VT_SNI_WATCHER_PATH}, {});
    return watcher_ && WaitUntil([&] { return NameHasOwner(kWatcherName); }, 10000);
  }

  void TearDown() override {
    AppE2eTest::TearDown();
    if (new_icon_subscription_) g_dbus_connection_signal_unsubscribe(bus_, new_icon_subscription_);
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    for (std::unique_ptr<platform::Process>* process : {&watcher_, &bus_daemon_}) {
      if (!*process) continue;
      (*process)->Kill(SIGTERM);
      (*process)->WaitFor(5000);
    }
    if (outer_address_.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", outer_address_.c_str(), 1);
    }
    std::error_code ec;
    if (!bus_folder_.empty()) fs::remove_all(bus_folder_, ec);
  }

  GVariant* Call(const char* name, const char* path, const char* interface, const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, name, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  bool NameHasOwner(const char* name) {
    GVariant* reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name));
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }

  // A property's value (owned by the caller), null when it cannot be read.
  GVariant* Property(const char* name, const char* path, const char* interface, const char* property) {
    GVariant* reply =
        Call(name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  std::vector<std::string> RegisteredItems() {
    std::vector<std::string> items;
    GVariant* value = Property(kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisteredStatusNotifierItems");
    if (!value) return items;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&iter, "&s", &item)) items.emplace_back(item);
    g_variant_unref(value);
    return items;
  }

  // The first pixmap of the item's IconPixmap.
  Pixmap IconPixmap() {
    Pixmap pixmap;
    GVariant* value = Property(item_.c_str(), kItemPath, kItemInterface, "IconPixmap");
    if (!value) return pixmap;
    if (g_variant_n_children(value) > 0) {
      GVariant* bytes = nullptr;
      g_variant_get_child(value, 0, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
      // Network byte order: alpha, red, green, blue.
      for (gsize i = 0; i + 3 < size; i += 4) pixmap.pixels.push_back({data[i], data[i + 1], data[i + 2], data[i + 3]});
      g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return pixmap;
  }

  void CallItem(const char* method) {
    GVariant* reply = Call(item_.c_str(), kItemPath, kItemInterface, method, g_variant_new("(ii)", 800, 450));
    if (reply) g_variant_unref(reply);
  }

  // Starts the client and waits until its item is registered.
  void LaunchAndWaitForItem() {
    LaunchAndWaitForMainPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return !RegisteredItems().empty(); }, kPageTimeoutMs))
        << "the item never registered with the watcher";
    item_ = RegisteredItems().front();
    new_icon_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, item_.c_str(), kItemInterface, "NewIcon", kItemPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer count) {
          ++*static_cast<int*>(count);
        },
        &new_icons_, nullptr);
  }

  // Signals reach the test's connection through its main context.
  int NewIcons() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return new_icons_;
  }

  int Activations() { return Eval("start", "window.startState.activations").asInt(); }

  // Pixels of our blue badge in the bottom-right strip an XEmbed tray host
  // (trayer) shows.
  int BluePixelsInTrayStrip() {
    const int left = input().ScreenWidth() - kTrayWidth, top = input().ScreenHeight() - kTrayHeight;
    int count = 0;
    for (const Rgb& pixel : input().PixelsIn(left, top, kTrayWidth, kTrayHeight)) count += pixel.Near(kBadgeBlue, 12);
    return count;
  }

  fs::path bus_folder_;
  std::string address_;
  std::string outer_address_;
  std::unique_ptr<platform::Process> bus_daemon_;
  std::unique_ptr<platform::Process> watcher_;
  GDBusConnection* bus_ = nullptr;
  std::string item_;
  guint new_icon_subscription_ = 0;
  int new_icons_ = 0;
};

TEST_F(StatusNotifierTrayE2eTest, TheItemRegistersShowsOurIconAndAnswersTheHost) {
  LaunchAndWaitForItem();
  ASSERT_FALSE(item_.empty());

  // Our drawing: the blue badge with the white V, at its own size.
  const Pixmap icon = IconPixmap();
  EXPECT_EQ(icon.width, kIconSize);
  EXPECT_EQ(icon.height, kIconSize);
  ASSERT_EQ(icon.pixels.size(), static_cast<size_t>(kIconSize * kIconSize));
  EXPECT_GT(icon.CountNear(0x1E, 0x6F, 0xD9), 60);
  EXPECT_GT(icon.CountNear(255, 255, 255), 20);
  GVariant* status = Property(item_.c_str(), kItemPath, kItemInterface, "Status");
  ASSERT_TRUE(status);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Active");
  g_variant_unref(status);

  // The host's Activate is a click on the icon.
  const int before = Activations();
  CallItem("Activate");
  EXPECT_TRUE(EvalBecomes("start", "window.startState.activations", before + 1));
  EXPECT_TRUE(EvalBecomes("start",
                          "window.startState.events.some(function (e) { return e.name === 'msg_onactivate'; })", true));
  // The other requests of a host do nothing.
  CallItem("SecondaryActivate");
  EXPECT_EQ(Activations(), before + 1);

  // The host's ContextMenu opens the tray menu at the pointer.
  input().MoveTo(800, 450);
  CallItem("ContextMenu");
  const auto menu_open = [&] {
    for (const X11Window& popup : ViewablePopups()) {
      if (popup.height >= 2 * 26) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(menu_open, kPageTimeoutMs)) << Screenshot("sni-no-menu");
  Screenshot("sni-tray-menu");
  input().KeyDown("Escape");
  input().KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([] { return ViewablePopups().empty(); }, 5000)) << Screenshot("sni-menu-stays");

  // Docked with a watcher that has a host: closing the main panel hides it.
  ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
  ASSERT_TRUE(PressCloseButton(first_->pid(), "Veltrion"));
  ASSERT_TRUE(WaitUntil([&] { return !HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs))
      << Screenshot("sni-main-not-hidden");
  EXPECT_FALSE(first_->WaitFor(500)) << "closing the main panel ended the program";
  CallItem("Activate");
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs))
      << Screenshot("sni-main-not-back");
}

TEST_F(StatusNotifierTrayE2eTest, ABlinkAnnouncesNewIcons) {
  LaunchAndWaitForItem();
  ASSERT_FALSE(item_.empty());
  EXPECT_EQ(NewIcons(), 0);
  Eval("main", "document.querySelector('[data-action=trayBlink][data-count=\"3\"]').click(), 0");
  // The amber icon and the blank phase follow each other, each announced.
  bool saw_amber = false, saw_blank = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const Pixmap icon = IconPixmap();
        saw_amber = saw_amber || icon.CountNear(0xF0, 0xA0, 0x20) > 60;
        // Blank keeps the icon's size, so the panel does not jump.
        saw_blank = saw_blank || (icon.width == kIconSize && icon.Opaque() == 0);
        return saw_amber && saw_blank && NewIcons() >= 2;
      },
      5000))
      << "amber " << saw_amber << ", blank " << saw_blank << ", NewIcon signals " << NewIcons();
}

TEST_F(StatusNotifierTrayE2eTest, ARestartedWatcherGetsTheItemAgain) {
  LaunchAndWaitForItem();
  ASSERT_FALSE(item_.empty());
  watcher_->Kill(SIGTERM);
  watcher_->WaitFor(5000);
  ASSERT_TRUE(WaitUntil([&] { return !NameHasOwner(kWatcherName); }, 5000));
  // The new watcher starts with no items; the client registers its own.
  ASSERT_TRUE(StartWatcher());
  ASSERT_TRUE(WaitUntil([&] { return !RegisteredItems().empty(); }, kPageTimeoutMs))
      << "the item did not register with the new watcher";
  EXPECT_EQ(RegisteredItems().front(), item_);

  // A session bus that goes away takes the item with it, not the program.
  bus_daemon_->Kill(SIGTERM);
  bus_daemon_->WaitFor(5000);
  EXPECT_FALSE(first_->WaitFor(1500)) << "the program ended with the session bus";
  EXPECT_TRUE(HasViewableWindow(first_->pid(), "Veltrion"));
}

// At log-in the program may start before the panel: with no tray and no
// watcher yet, the icon waits, and the watcher that comes later gets it.
TEST_F(StatusNotifierTrayE2eTest, AWatcherThatComesLaterGetsTheItem) {
  watcher_->Kill(SIGTERM);
  watcher_->WaitFor(5000);
  ASSERT_TRUE(WaitUntil([&] { return !NameHasOwner(kWatcherName); }, 5000));
  // The start page asks for the icon as it opens the main panel.
  LaunchAndWaitForMainPanel();
  ASSERT_TRUE(StartWatcher());
  ASSERT_TRUE(WaitUntil([&] { return !RegisteredItems().empty(); }, kPageTimeoutMs))
      << "the item never registered with the late watcher";
  item_ = RegisteredItems().front();
  const int before = Activations();
  CallItem("Activate");
  EXPECT_TRUE(EvalBecomes("start", "window.startState.activations", before + 1));
}

TEST_F(StatusNotifierTrayE2eTest, AnXEmbedTrayIsPreferredOverTheWatcher) {
  std::unique_ptr<TrayerHost> tray_host = TrayerHost::Start();
  ASSERT_TRUE(tray_host);
  // The tray holds its selection before the client asks.
  ASSERT_TRUE(WaitUntil([] { return SelectionHasOwner("_NET_SYSTEM_TRAY_S0"); }, 10000)) << Screenshot("sni-no-trayer");
  LaunchAndWaitForMainPanel();
  const bool docked = WaitUntil([&] { return BluePixelsInTrayStrip() >= 60; }, kPageTimeoutMs);
  EXPECT_TRUE(docked) << Screenshot("sni-not-in-xembed-tray");
  EXPECT_TRUE(RegisteredItems().empty());
  tray_host.reset();
}

}  // namespace
}  // namespace vt::test
