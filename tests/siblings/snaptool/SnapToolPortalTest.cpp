// veltrion-snaptool in a Wayland session: the capture goes through the
// desktop portal's Screenshot call, here a stand-in portal of ours on a
// private session bus; the program is started from the program folder as
// the receiver starts it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/os/LocalChannel.h"
#include "platform/os/Process.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temp folder, a session bus on a socket inside it, and a receiver channel
// named "snap_portal_recv". StartPortal must run before RunTool whenever a test wants a portal on
// that bus, and TearDown kills whatever is still running.
class SnapToolPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; work_ then
    // takes the folder name it made.
    char folder_template[] = "/tmp/snapportal-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder_template));
    work_ = folder_template;
    fs::create_directories(work_ / "run");
    // The XDG base directory rules expect the runtime folder to be accessible only by its owner
    // (mode 0700), so the permissions are replaced rather than added to.
    fs::permissions(work_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (work_ / "run").c_str(), 1);
    // dbus-daemon creates its socket at this path, so the file appearing on disk is the sign that
    // the bus accepts connections.
    const std::string socket = (work_ / "bus").string();
    address_ = "unix:path=" + socket;
    platform::SpawnOptions options;
    options.search_path = true;
    bus_ = platform::Process::Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, options);
    ASSERT_TRUE(bus_);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10000)) << "the session bus never listened";
    // This name is the one handed to the tool as --channel, so the tool's messages arrive here.
    server_ = platform::LocalChannelServer::Listen("snap_portal_recv");
    ASSERT_TRUE(server_);
  }

  void TearDown() override {
    // The tool and portal are stopped before the bus they talk to. WaitFor(0) only checks whether
    // a process has already ended; any that have not are killed and then waited for.
    for (auto* process : {&tool_, &portal_, &bus_}) {
      if (*process && !(*process)->WaitFor(0)) {
        (*process)->Kill(SIGKILL);
        (*process)->Wait();
      }
    }
    server_.reset();
    fs::remove_all(work_);
  }

  void StartPortal(const std::string& answer) {
    platform::SpawnOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
    // The arguments are the answer, the picture path, the call record and the ready file, in the
    // order the portal's usage line gives.
    portal_ = platform::Process::Spawn({VT_SCREENSHOT_PORTAL_PATH, answer, (work_ / "portal.png").string(),
                                        (work_ / "calls.txt").string(), (work_ / "ready").string()},
                                       options);
    ASSERT_TRUE(portal_);
    // The portal creates the ready file only once it owns its bus name, so the tool cannot call
    // before the name exists.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(work_ / "ready"); }, 10000)) << "the portal never took its name";
  }

  // Runs the capture program in a Wayland session without an X display;
  // its exit code and the texts it sent.
  int RunTool(std::vector<std::string>* texts) {
    platform::SpawnOptions options;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
    options.environment["WAYLAND_DISPLAY"] = "wayland-snaptest";
    // Removing DISPLAY leaves the tool no X display to fall back to.
    options.environment["DISPLAY"] = std::nullopt;
    options.stderr_file = (work_ / "snaptool.log").string();
    tool_ =
        platform::Process::Spawn({VT_SNAPTOOL_PROGRAM, "--channel", "snap_portal_recv", "--output", output()}, options);
    EXPECT_TRUE(tool_);
    if (!tool_) return -1;
    std::optional<platform::ExitStatus> status;
    WaitUntil(
        [&] {
          // Each pass waits up to 10 on the receiver socket, then serves whatever is pending.
          pollfd entry{server_->fd(), POLLIN, 0};
          if (::poll(&entry, 1, 10) > 0) {
            server_->ServePending([&](const platform::ChannelMessage& message) {
              EXPECT_EQ(message.number, 0x5301u);
              texts->push_back(message.text);
              return 1;
            });
          }
          // The status is stored on every pass so it can be read after the wait. The loop ends
          // only when the tool has exited and at least one text has arrived, since a message may
          // still be waiting in the socket after the exit.
          return (status = tool_->WaitFor(0)).has_value() && !texts->empty();
        },
        30000);
    // The result is -1 if the wait ran out before the tool ended, or if the process ended without
    // a normal exit.
    return status && status->exited ? status->code : -1;
  }

  std::string output() const { return (work_ / "shot.png").string(); }

  std::string Calls() const {
    std::ifstream file(work_ / "calls.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path work_;
  std::string address_;
  std::unique_ptr<platform::Process> bus_, portal_, tool_;
  std::unique_ptr<platform::LocalChannelServer> server_;
};

TEST_F(SnapToolPortalTest, ThePortalsPictureBecomesThePngTheReceiverIsSent) {
  StartPortal("taken");
  std::vector<std::string> texts;
  EXPECT_EQ(RunTool(&texts), 0);
  ASSERT_EQ(texts, std::vector<std::string>{output()});
  // Asked once, interactively, with a token of its own.
  EXPECT_EQ(Calls().rfind("interactive=1 token=veltrion_snap_", 0), 0u) << Calls();
  struct stat info {};
  ASSERT_EQ(::stat(output().c_str(), &info), 0);
  // Only the owner may read or write the picture (0600).
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  cairo_surface_t* png = cairo_image_surface_create_from_png(output().c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 64);
  EXPECT_EQ(cairo_image_surface_get_height(png), 48);
  const auto* pixel = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png));
  // In cairo's RGB24 format, each pixel is a native 32-bit word with the colour in its low 24
  // bits. The mask drops the unused top byte, leaving the colour the portal painted.
  EXPECT_EQ(pixel[0] & 0xffffff, 0x2a9d8fu);
  cairo_surface_destroy(png);
}

TEST_F(SnapToolPortalTest, ClosingThePortalsDialogSendsAnEmptyResult) {
  StartPortal("cancelled");
  std::vector<std::string> texts;
  EXPECT_EQ(RunTool(&texts), 0);
  EXPECT_EQ(texts, std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(output()));
}

// No portal owns its name on this bus and there is no DISPLAY, so the tool exits with 3. It still
// sends an empty text so the receiver is not left waiting.
TEST_F(SnapToolPortalTest, WithoutAPortalNorAnXDisplayTheReceiverHearsNoPictureComes) {
  std::vector<std::string> texts;
  EXPECT_EQ(RunTool(&texts), 3);
  EXPECT_EQ(texts, std::vector<std::string>{""});
}

}  // namespace
}  // namespace vt::test
