// The caps on what one page message may hold, met through appMsg in sim
// frames: arrays too long, too large or expanding through themselves are
// dropped whole, with one log line that carries no page data.
#include <fstream>
#include <sstream>

#include "BridgeSimFixture.h"
#include "bridge/render/ScriptListConverter.h"
#include "core/Log.h"

namespace bridge_test {
namespace {

using bridge::ScriptListConverter;
using PageMessageCapsTest = BridgeSimTest;

std::string LogText() {
  std::ifstream in(GeneralLogPath());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr const char* kDropped = "page message dropped: over 65536 entries or 16777216 bytes";

TEST_F(PageMessageCapsTest, ArraysOverTheCapsAreDroppedWholeWithOneLogLine) {
  Window window = Open("kvfs://webkvfs/page.html");
  const char* over[] = {
      // Sized to 2^32 - 1: refused before anything is allocated for it.
      "var a = []; a.length = 4294967295; appMsg.sendMessage('huge', a)",
      // Holds itself twice: 2^63 entries below the depth cap.
      "var b = []; b.push(b, b); appMsg.sendMessage('self', b)",
      "appMsg.sendMessage('wide', new Array(65537).fill(0))",
      "appMsg.sendMessage('nested', [new Array(40000).fill(1), new Array(40000).fill(2)])",
      "appMsg.sendMessage('long', ['SECRET'.repeat(3 << 20)])",
      "var s = 'SECRET'.repeat(1 << 18); appMsg.asyncCallCallback('many', new Array(11).fill(s))",
      "appMsg.sendMessage('SECRET'.repeat(3 << 20), [1])",
  };
  for (const char* code : over) {
    const std::size_t before = CountOf(LogText(), kDropped);
    EXPECT_EQ(Eval(window, code), "error: Invalid method arguments") << code;
    EXPECT_EQ(CountOf(LogText(), kDropped), before + 1) << code;
  }
  Settle();
  EXPECT_TRUE(window.client->received.empty());
  EXPECT_EQ(LogText().find("SECRET"), std::string::npos);
}

TEST_F(PageMessageCapsTest, ArraysAtTheCapsArriveWhole) {
  Window window = Open("kvfs://webkvfs/page.html");
  // A name of one byte leaves the list its bytes: a count, a kind byte and
  // a string's length before the string's own bytes.
  const std::size_t longest = ScriptListConverter::kMaxBytes - 1 - 4 - 1 - 4;
  EXPECT_EQ(Eval(window, "appMsg.sendMessage('s', ['x'.repeat(" + std::to_string(longest) + ")])"), "undefined");
  EXPECT_EQ(Eval(window, "appMsg.sendMessage('t', ['x'.repeat(" + std::to_string(longest + 1) + ")])"),
            "error: Invalid method arguments");
  EXPECT_EQ(Eval(window, "appMsg.sendMessage('wide', new Array(65536).fill(true))"), "undefined");
  // Holding itself once only reaches the depth cap, and is sent cut there.
  EXPECT_EQ(Eval(window, "var c = []; c.push(c); appMsg.sendMessage('self', c)"), "undefined");
  Settle();
  ASSERT_EQ(window.client->received.size(), 3u);
  EXPECT_EQ(window.client->received[0].GetArgumentList().GetString(0).size(), longest);
  EXPECT_EQ(window.client->received[1].GetArgumentList().GetSize(), 65536u);
  int depth = 0;
  for (ListValue list = window.client->received[2].GetArgumentList(); list.GetType(0) == ValueType::List;
       list = list.GetList(0))
    ++depth;
  EXPECT_EQ(depth, ScriptListConverter::kMaxDepth - 1);
}

}  // namespace
}  // namespace bridge_test
