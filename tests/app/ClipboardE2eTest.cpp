// The clipboard service on the real X11 clipboard: a page copies through
// the data service and another program reads the private content back;
// text another program copies is what the page's paste query describes.
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>

#include "app/AppE2eFixture.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

class ClipboardE2eTest : public AppE2eTest {
 protected:
  // The data-service method's answer text, or "failed ...".
  std::string Ask(const std::string& method, const std::string& body) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value answer =
        Eval("main", "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                         "', false); try { x.send(" + Json::writeString(compact, Json::Value(body)) +
                         "); } catch (e) { return 'failed ' + e.name; }"
                         " return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  Json::Value DescribeClipboard() {
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::istringstream text(Ask("GetClipBoardData", ""));
    if (!Json::parseFromStream(reader, text, &parsed, nullptr)) return Json::Value("unparsable");
    return parsed;
  }

  // What the other program reads for `target`; nullopt when it gets nothing.
  std::optional<std::string> PeerReads(const std::string& target) {
    const std::filesystem::path out = scratch_ / ("read-" + std::to_string(++reads_));
    auto peer = platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "get", target, out.string()}, platform::SpawnOptions{});
    if (!peer) return std::nullopt;
    const std::optional<platform::ExitStatus> status = peer->WaitFor(15000);
    if (!status) peer->Kill(9);
    if (!status || !status->exited || status->code != 0) return std::nullopt;
    return readFile(out);
  }

  std::filesystem::path scratch_ = makeTempDir("clippeer");
  int reads_ = 0;
};

TEST_F(ClipboardE2eTest, PageCopiesForOtherProgramsAndDescribesWhatTheyCopy) {
  LaunchAndWaitForMainPanel();

  ASSERT_EQ(Ask("SetClipBoardData", "abc"), "true");
  EXPECT_EQ(PeerReads("veltrion_js_data").value_or("nothing"), std::string("\x03\x00\x00\x00" "abc", 7));
  EXPECT_FALSE(PeerReads("text"));  // only the private format is offered
  Json::Value described = DescribeClipboard();
  EXPECT_EQ(described["type"], 4) << described;
  EXPECT_EQ(described["value"], "abc") << described;

  EXPECT_EQ(Ask("SetClipBoardData", ""), "false");
  EXPECT_EQ(PeerReads("veltrion_js_data").value_or("nothing"), std::string("\x03\x00\x00\x00" "abc", 7));

  const std::filesystem::path ready = scratch_ / "owner-ready";
  auto owner = platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "set", "copied elsewhere ✓", ready.string()},
                                        platform::SpawnOptions{});
  ASSERT_TRUE(owner);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }));
  // The client learns of the new owner from the X server and fetches its
  // content without blocking; the page sees it once that has arrived.
  ASSERT_TRUE(WaitUntil([&] {
    described = DescribeClipboard();
    return described["type"] == 1;
  }))
      << described;
  EXPECT_EQ(described["value"], "copied elsewhere ✓");
  owner->Kill(15);
  owner->Wait();
}

}  // namespace
}  // namespace vt::test
