// Sounds from the demo panel on the real desktop: a person clicks a sound
// button, the client plays the file the command names from its own folder
// into the sink of the sound settings, and the test reads what was played.
#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "sound/WavMeasure.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

class SoundE2eTest : public AppE2eTest {};

TEST_F(SoundE2eTest, DemoPanelSoundButtonsPlayTheirFilesFromTheProgramFolder) {
  LaunchAndWaitForMainPanel();
  std::optional<X11Window> window;
  ASSERT_TRUE(
      WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
  struct Case {
    const char* selector;
    double tone_hz;
    double seconds;
  };
  // The tones the build made: 1024-sample buffers at 44.1 kHz.
  const Case cases[] = {{"[data-action=sound][data-type=\\'2\\']", 660, 13 * 1024 / 44100.0},
                        {"[data-action=sound][data-type=\\'7\\']", 520, 11 * 1024 / 44100.0},
                        {"[data-action=ringStart]", 440, 172 * 1024 / 44100.0}};
  const std::filesystem::path settings = platform::ConfigHome() / "Veltrion" / "sound.json";
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    // The client reads the setting at each sound: every click gets a file.
    const std::filesystem::path played = makeTempDir("played") / ("sound" + std::to_string(index++) + ".wav");
    writeFile(settings, "{\"audioSink\": \"wavenc ! filesink location=" + played.string() + "\"}");
    const Json::Value centre =
        Eval("main", std::string("(function () { var b = document.querySelector('") + c.selector +
                         "'); b.scrollIntoView(); var r = b.getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(centre.isArray());
    input().MoveTo(window->x + centre[0].asInt(), window->y + centre[1].asInt());
    input().Press(1);
    input().Release(1);
    MeasuredSound measured;
    EXPECT_TRUE(WaitUntil(
        [&] {
          measured = MeasureWav(played);
          return std::abs(measured.seconds - c.seconds) < 0.06;
        },
        kPageTimeoutMs))
        << "played " << measured.seconds << " s";
    EXPECT_NEAR(measured.tone_hz, c.tone_hz, 10);
  }
}

}  // namespace
}  // namespace vt::test
