// veltrion-snaptool on a real desktop (Xvfb with openbox), started from the
// program folder as the screenshot receiver starts it, driven by XTest, its
// result read back from the local channel and the PNG it wrote.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/DesktopInput.h"
#include "app/PlainX11Window.h"
#include "app/PrivateDesktop.h"
#include "app/X11Windows.h"
#include "platform/os/LocalChannel.h"
#include "platform/os/Process.h"
#include "siblings/snaptool/OverlayLayout.h"
#include "siblings/snaptool/SnapDesktopProbe.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using snaptool::SnapRect;

constexpr std::uint32_t kResultMessage = 0x5301;
constexpr unsigned long kWindowRgb = 0x3366cc;
const Rgb kWindowColour{0x33, 0x66, 0xcc};
const Rgb kMarkColour{0xff, 0x00, 0x00};  // the first colour, picked at start

// The receiver's side of the channel: every message that arrives, served
// by a thread of its own.
class ChannelListener {
 public:
  explicit ChannelListener(const std::string& name) : server_(platform::LocalChannelServer::Listen(name)) {
    if (server_) thread_ = std::thread([this] { Serve(); });
  }
  ~ChannelListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool listening() const { return server_ != nullptr; }
  std::vector<platform::ChannelMessage> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd entry{server_->fd(), POLLIN, 0};
      if (::poll(&entry, 1, 50) > 0) {
        server_->ServePending([this](const platform::ChannelMessage& message) {
          std::lock_guard<std::mutex> lock(mutex_);
          messages_.push_back(message);
          return 1;
        });
      }
    }
  }
  std::unique_ptr<platform::LocalChannelServer> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<platform::ChannelMessage> messages_;
};

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  Rgb At(int x, int y) const {
    const std::uint32_t p = pixels.at(static_cast<std::size_t>(y) * width + x);
    return {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff)};
  }
};

std::optional<Png> ReadPng(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  Png png;
  png.width = cairo_image_surface_get_width(surface);
  png.height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < png.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    png.pixels.insert(png.pixels.end(), row, row + png.width);
  }
  cairo_surface_destroy(surface);
  return png;
}

class SnapToolE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the channel's socket path must fit a Unix socket address.
    static int runs = 0;
    work_ = fs::temp_directory_path() / ("snap" + std::to_string(::getpid()) + "_" + std::to_string(++runs));
    fs::remove_all(work_);
    fs::create_directories(work_ / "run");
    fs::permissions(work_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (work_ / "run").c_str(), 1);
    ::setenv("VELTRION_KOBJ_PREFIX", ("snape2e" + std::to_string(::getpid()) + "_").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(desktop_.Start({.window_manager = true, .compositor = false, .width = 1600, .height = 900}));
    ::setenv("DISPLAY", desktop_.display().c_str(), 1);
    SetTestDisplay(desktop_.display());
    input_ = std::make_unique<DesktopInput>(desktop_.display());
    ASSERT_TRUE(input_->connected());
    listener_ = std::make_unique<ChannelListener>("snap_e2e_recv");
    ASSERT_TRUE(listener_->listening());
    output_ = (work_ / "shot.png").string();
  }

  void TearDown() override {
    if (tool_ && !tool_->WaitFor(0)) {
      tool_->Kill(SIGKILL);
      tool_->Wait();
    }
    listener_.reset();
    input_.reset();
    desktop_.Stop();
    fs::remove_all(work_);
  }

  // A window of a known colour, waited for until the server shows it.
  std::unique_ptr<PlainX11Window> ShowWindow(int x, int y, int width, int height) {
    auto window = std::make_unique<PlainX11Window>("known colour", x, y, width, height, kWindowRgb);
    auto visible = [&] { return input_->PixelAt(x + width / 2, y + height / 2).Near(kWindowColour, 2); };
    // openbox, just started, now and then drops the first MapRequest it is
    // sent (the window stays unmapped, a child of the root): ask again.
    bool shown = WaitUntil(visible, 3000);
    if (!shown) {
      std::fprintf(stderr, "not shown after 3 s: %s\n", DescribeForFailure(desktop_.display(), window->id()).c_str());
      RequestMap(desktop_.display(), window->id());
      shown = WaitUntil(visible, 15000);
    }
    if (!shown) input_->SaveScreenshot((work_.parent_path() / "snaptool-window-missing.png").string());
    EXPECT_TRUE(shown) << DescribeForFailure(desktop_.display(), window->id());
    return window;
  }

  void StartTool(const std::string& language = "en") {
    platform::SpawnOptions options;
    options.stderr_file = (work_ / "snaptool.log").string();
    tool_ = platform::Process::Spawn(
        {VT_SNAPTOOL_PROGRAM, "--channel", "snap_e2e_recv", "--output", output_, "--lang", language}, options);
    ASSERT_TRUE(tool_);
  }

  // The overlay is up when the screen away from the pointer is dimmed and
  // the keyboard is held, so input from now on reaches it.
  void WaitForOverlay(Rgb undimmed_at_corner) {
    const bool up = WaitUntil(
        [&] {
          if (tool_->WaitFor(0)) return true;
          const Rgb corner = input_->PixelAt(8, 890);
          return corner.Brightness() < undimmed_at_corner.Brightness() * 3 / 4 &&
                 KeyboardHeldByAnother(desktop_.display());
        },
        30000);
    ASSERT_TRUE(up);
    ASSERT_FALSE(tool_->WaitFor(0)) << "the capture program ended early";
  }

  // Waits for the one result message and the program's exit.
  platform::ChannelMessage WaitForResult() {
    EXPECT_TRUE(WaitUntil([&] { return !listener_->Messages().empty(); }, 30000));
    const auto status = tool_->WaitFor(30000);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    const auto messages = listener_->Messages();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? platform::ChannelMessage{} : messages.front();
  }

  void Drag(int from_x, int from_y, int to_x, int to_y) {
    input_->MoveTo(from_x, from_y);
    input_->Sync();
    input_->Press();
    input_->GlideTo(from_x, from_y, to_x, to_y);
    input_->Release();
    input_->Sync();
  }

  // Clicks the tool bar button of `action` (of `tool` for the tools) that
  // the overlay shows for `selection`.
  void ClickToolbar(const SnapRect& selection, snaptool::ToolbarAction action,
                    snaptool::AnnotationTool tool = snaptool::AnnotationTool::kRectangle) {
    for (const auto& button : snaptool::OverlayLayout::Toolbar(selection, {0, 0, 1600, 900})) {
      if (button.action == action && (action != snaptool::ToolbarAction::kTool || button.tool == tool)) {
        input_->MoveTo(button.rect.x + button.rect.width / 2, button.rect.y + button.rect.height / 2);
        input_->Click(button.rect.x + button.rect.width / 2, button.rect.y + button.rect.height / 2);
        input_->Sync();
        return;
      }
    }
    ADD_FAILURE() << "no such button";
  }

  fs::path work_;
  PrivateDesktop desktop_;
  std::unique_ptr<DesktopInput> input_;
  std::unique_ptr<ChannelListener> listener_;
  std::unique_ptr<platform::Process> tool_;
  std::string output_;
};

TEST_F(SnapToolE2eTest, DraggedRegionWithARectangleBecomesThePngTheReceiverIsSent) {
  auto window = ShowWindow(300, 200, 400, 300);
  input_->MoveTo(1500, 80);  // over the bare desktop: no window offered
  const Rgb corner = input_->PixelAt(8, 890);
  StartTool();
  WaitForOverlay(corner);

  const SnapRect region{350, 250, 200, 150};
  Drag(region.x, region.y, region.Right(), region.Bottom());
  ClickToolbar(region, snaptool::ToolbarAction::kTool, snaptool::AnnotationTool::kRectangle);
  Drag(380, 280, 480, 360);
  input_->MoveTo(1200, 700);
  input_->Sync();
  // The mark shows on the overlay before it is finished.
  ASSERT_TRUE(WaitUntil([&] { return input_->PixelAt(380, 320).Near(kMarkColour, 40); }, 10000));
  input_->SaveScreenshot((fs::current_path() / "snaptool-overlay-rectangle.png").string());
  input_->KeyDown("Return");
  input_->KeyUp("Return");

  const platform::ChannelMessage result = WaitForResult();
  EXPECT_EQ(result.number, kResultMessage);
  EXPECT_EQ(result.text, output_);
  struct stat info {};
  ASSERT_EQ(::stat(output_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::optional<Png> png = ReadPng(output_);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, region.width);
  EXPECT_EQ(png->height, region.height);
  // The window's own colour (not the overlay's dimmed one) inside, the
  // rectangle's colour on its edges at the points the drag went through.
  EXPECT_TRUE(png->At(5, 5).Near(kWindowColour, 2));
  EXPECT_TRUE(png->At(80, 50).Near(kWindowColour, 2));
  EXPECT_TRUE(png->At(30, 60).Near(kMarkColour, 2)) << png->At(30, 60).red;  // left edge
  EXPECT_TRUE(png->At(130, 45).Near(kMarkColour, 2));                        // right edge
  EXPECT_TRUE(png->At(70, 110).Near(kMarkColour, 2));                        // bottom edge
  // The capture ended: the overlay is gone and the keyboard is free.
  EXPECT_TRUE(WaitUntil([&] { return !KeyboardHeldByAnother(desktop_.display()); }, 10000));
}

TEST_F(SnapToolE2eTest, WindowUnderThePointerIsTakenWithAClickAndMarksAreUndone) {
  auto window = ShowWindow(300, 200, 400, 300);
  input_->MoveTo(1500, 80);
  const Rgb corner = input_->PixelAt(8, 890);
  StartTool("zh");
  WaitForOverlay(corner);

  // Where the window manager put the window (its frame around it).
  const std::optional<WindowArea> placed = AreaOfWindow(desktop_.display(), "known colour");
  ASSERT_TRUE(placed);
  const SnapRect region{placed->x, placed->y, placed->width, placed->height};
  // Hovering offers the window: it is lit while the rest stays dimmed.
  input_->GlideTo(1500, 80, 500, 350);
  const bool lit =
      WaitUntil([&] { return input_->PixelAt(region.x + 10, region.Bottom() - 10).Near(kWindowColour, 3); }, 10000);
  if (!lit) input_->SaveScreenshot((work_.parent_path() / "snaptool-hover-missing.png").string());
  ASSERT_TRUE(lit);
  input_->SaveScreenshot((fs::current_path() / "snaptool-overlay-hover.png").string());
  input_->Click(500, 350);
  input_->Sync();

  // Marks of several tools, seen on the overlay, then all taken back.
  ClickToolbar(region, snaptool::ToolbarAction::kColour);  // red, as at start
  ClickToolbar(region, snaptool::ToolbarAction::kTool, snaptool::AnnotationTool::kEllipse);
  Drag(320, 220, 460, 300);
  ClickToolbar(region, snaptool::ToolbarAction::kTool, snaptool::AnnotationTool::kArrow);
  Drag(650, 250, 520, 330);
  ClickToolbar(region, snaptool::ToolbarAction::kTool, snaptool::AnnotationTool::kMosaic);
  Drag(region.x + 10, region.y + 40, region.x + 180, region.y + 42);  // across the ellipse's edges
  ClickToolbar(region, snaptool::ToolbarAction::kTool, snaptool::AnnotationTool::kText);
  input_->Click(540, 400);
  input_->Type("Look here");
  input_->KeyDown("Return");
  input_->KeyUp("Return");
  // Resting on the text tool shows its tip (in Chinese here) above it.
  SnapRect text_button;
  for (const auto& button : snaptool::OverlayLayout::Toolbar(region, {0, 0, 1600, 900})) {
    if (button.action == snaptool::ToolbarAction::kTool && button.tool == snaptool::AnnotationTool::kText) {
      text_button = button.rect;
    }
  }
  input_->MoveTo(text_button.x + 10, text_button.y + 10);
  input_->Sync();
  ASSERT_TRUE(WaitUntil([&] { return input_->PixelAt(651, 251).Near(kMarkColour, 60); }, 10000));
  // The typed text shows where it was clicked (more than a caret's pixels).
  ASSERT_TRUE(WaitUntil(
      [&] {
        int red = 0;
        for (const Rgb& pixel : input_->PixelsIn(540, 400, 120, 40)) red += pixel.Near(kMarkColour, 60);
        return red > 150;
      },
      10000));
  ASSERT_TRUE(
      WaitUntil([&] { return input_->PixelAt(text_button.x + 3, text_button.y - 20).Brightness() < 150; }, 10000));
  input_->SaveScreenshot((fs::current_path() / "snaptool-overlay-marks.png").string());
  for (int i = 0; i < 4; ++i) input_->Chord({"Control_L", "z"});
  input_->KeyDown("Return");
  input_->KeyUp("Return");

  const platform::ChannelMessage result = WaitForResult();
  EXPECT_EQ(result.text, output_);
  const std::optional<Png> png = ReadPng(output_);
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, 400);
  ASSERT_EQ(png->height, 300);
  int other = 0;
  for (int y = 0; y < png->height; ++y) {
    for (int x = 0; x < png->width; ++x) other += !png->At(x, y).Near(kWindowColour, 2);
  }
  EXPECT_EQ(other, 0) << "pixels left of undone marks";
}

TEST_F(SnapToolE2eTest, ResizedRegionIsCopiedWithoutEndingTheCaptureAndADoubleClickFinishes) {
  auto window = ShowWindow(300, 200, 400, 300);
  input_->MoveTo(1500, 80);
  const Rgb corner = input_->PixelAt(8, 890);
  StartTool();
  WaitForOverlay(corner);
  Drag(400, 300, 460, 340);  // 60 x 40
  Drag(459, 339, 479, 349);  // its bottom-right corner: 80 x 50
  Drag(420, 320, 430, 330);  // moved by 10, 10: 410, 310
  input_->Chord({"Control_L", "c"});
  std::optional<std::string> targets;
  ASSERT_TRUE(WaitUntil([&] { return (targets = ReadClipboard(desktop_.display(), "TARGETS")).has_value(); }, 15000));
  EXPECT_NE(targets->find("image/png\n"), std::string::npos) << *targets;
  const std::optional<std::string> png = ReadClipboard(desktop_.display(), "image/png");
  ASSERT_TRUE(png);
  const fs::path copy = work_ / "copy.png";
  {
    FILE* file = std::fopen(copy.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(png->data(), 1, png->size(), file);
    std::fclose(file);
  }
  const std::optional<Png> image = ReadPng(copy.string());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 80);
  EXPECT_EQ(image->height, 50);
  EXPECT_TRUE(image->At(40, 25).Near(kWindowColour, 2));
  // Still capturing: nothing sent yet, the keyboard still held.
  EXPECT_FALSE(tool_->WaitFor(0));
  EXPECT_TRUE(KeyboardHeldByAnother(desktop_.display()));
  EXPECT_TRUE(listener_->Messages().empty());

  // The arrow keys move it on until its left quarter lies left of the
  // window.
  const std::optional<WindowArea> placed = AreaOfWindow(desktop_.display(), "known colour");
  ASSERT_TRUE(placed);
  const int left_by = 410 - (placed->x - 20);
  for (int i = 0; i < left_by / 10; ++i) input_->Chord({"Shift_L", "Left"});
  for (int i = 0; i < left_by % 10; ++i) input_->Chord({"Left"});
  input_->DoubleClick(placed->x + 20, 335);
  EXPECT_EQ(WaitForResult().text, output_);
  const std::optional<Png> finished = ReadPng(output_);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->width, 80);
  EXPECT_EQ(finished->height, 50);
  EXPECT_FALSE(finished->At(15, 25).Near(kWindowColour, 2));
  EXPECT_TRUE(finished->At(20, 25).Near(kWindowColour, 2));
  EXPECT_TRUE(finished->At(79, 25).Near(kWindowColour, 2));
}

TEST_F(SnapToolE2eTest, SaveAsWritesTheRegionThroughAFileDialogAndTheCaptureGoesOn) {
  auto window = ShowWindow(300, 200, 400, 300);
  input_->MoveTo(1500, 80);
  const Rgb corner = input_->PixelAt(8, 890);
  StartTool();
  WaitForOverlay(corner);
  Drag(420, 320, 520, 390);  // 100 x 70
  input_->Chord({"Control_L", "s"});
  // The overlay steps aside for an ordinary dialog that takes the keyboard.
  ASSERT_TRUE(WaitUntil([&] { return AreaOfWindow(desktop_.display(), "Save screenshot").has_value(); }, 20000));
  ASSERT_TRUE(WaitUntil([&] { return !KeyboardHeldByAnother(desktop_.display()); }, 10000));
  const fs::path saved = work_ / "saved.png";
  input_->Chord({"Control_L", "a"});
  input_->Type(saved.string());
  input_->KeyDown("Return");
  input_->KeyUp("Return");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(saved) && ReadPng(saved.string()).has_value(); }, 20000));
  const std::optional<Png> image = ReadPng(saved.string());
  EXPECT_EQ(image->width, 100);
  EXPECT_EQ(image->height, 70);
  EXPECT_TRUE(image->At(50, 35).Near(kWindowColour, 2));
  // Back on the overlay, still capturing: Escape ends it without a picture.
  EXPECT_TRUE(listener_->Messages().empty());
  WaitForOverlay(corner);
  input_->KeyDown("Escape");
  input_->KeyUp("Escape");
  EXPECT_EQ(WaitForResult().text, "");
  EXPECT_FALSE(fs::exists(output_));
}

TEST_F(SnapToolE2eTest, EscapeSendsAnEmptyResultAndAKilledRunLeavesTheNextOneWorking) {
  input_->MoveTo(1500, 80);
  const Rgb corner = input_->PixelAt(8, 890);
  StartTool();
  WaitForOverlay(corner);
  // Killed in the middle: its grabs and overlay go with it.
  tool_->Kill(SIGKILL);
  tool_->Wait();
  ASSERT_TRUE(WaitUntil([&] { return !KeyboardHeldByAnother(desktop_.display()); }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return input_->PixelAt(8, 890).Near(corner, 2); }, 10000));
  EXPECT_TRUE(listener_->Messages().empty());

  StartTool();
  WaitForOverlay(corner);
  Drag(100, 100, 300, 300);  // a region does not stop Escape from cancelling
  input_->KeyDown("Escape");
  input_->KeyUp("Escape");
  const platform::ChannelMessage result = WaitForResult();
  EXPECT_EQ(result.number, kResultMessage);
  EXPECT_EQ(result.text, "");
  EXPECT_FALSE(fs::exists(output_));
}

TEST(SnapToolProgramTest, BadArgumentsAndNoDisplayEndWithTheirExitCodes) {
  const fs::path run = fs::temp_directory_path() / ("snaptool-args-" + std::to_string(::getpid()));
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::setenv("VELTRION_KOBJ_PREFIX", ("snapargs" + std::to_string(::getpid()) + "_").c_str(), 1);
  ChannelListener listener("snap_args_recv");
  ASSERT_TRUE(listener.listening());
  platform::SpawnOptions quiet;
  quiet.stderr_file = "/dev/null";
  quiet.environment["DISPLAY"] = std::nullopt;
  quiet.environment["WAYLAND_DISPLAY"] = std::nullopt;
  struct Case {
    std::vector<std::string> arguments;
    int code;
  } cases[] = {
      {{VT_SNAPTOOL_PROGRAM}, 2},
      {{VT_SNAPTOOL_PROGRAM, "--channel", "snap_args_recv"}, 2},
      {{VT_SNAPTOOL_PROGRAM, "--channel", "snap_args_recv", "--output", "/tmp/x.png", "--lang", "de"}, 2},
      {{VT_SNAPTOOL_PROGRAM, "--channel", "snap_args_recv", "--output", (run / "x.png").string()}, 3},
  };
  for (const Case& c : cases) {
    auto process = platform::Process::Spawn(c.arguments, quiet);
    ASSERT_TRUE(process);
    const auto status = process->WaitFor(30000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == c.code) << ::testing::PrintToString(c.arguments);
  }
  // Without a display the receiver still hears that no picture comes.
  ASSERT_TRUE(WaitUntil([&] { return !listener.Messages().empty(); }, 5000));
  EXPECT_EQ(listener.Messages().size(), 1u);
  EXPECT_EQ(listener.Messages().front().text, "");
  fs::remove_all(run);
}

}  // namespace
}  // namespace vt::test
