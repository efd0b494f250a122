// The clipboard service on the real X11 clipboard: a page copies through
// the data service and another program reads the private content back;
// text another program copies is what the page's paste query describes;
// text a person selects and copies (the page's context-menu Copy, or
// Control+C) reaches other programs as the system's text and as UTF-8
// plain text.
#include "app/ClipboardPeerFixture.h"
#include "app/X11Windows.h"

namespace vt::test {
namespace {

class ClipboardE2eTest : public ClipboardPeerE2eTest {
 protected:
  Json::Value DescribeClipboard() { return Parse(Ask("GetClipBoardData", "")); }

  // Puts `word` in a large paragraph at the top of the main panel; answers
  // the screen point at its middle.
  std::pair<int, int> ShowWord(const std::string& id, const std::string& word) {
    std::optional<X11Window> window;
    EXPECT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }));
    if (!window) return {0, 0};
    const Json::Value at = Eval(
        "main", "(function () { var p = document.createElement('p'); p.id = '" + id + "'; p.textContent = '" + word +
                    "'; p.style.cssText = 'font: 28px sans-serif; margin: 4px 40px; user-select: text';"
                    " var main = document.querySelector('main') || document.body;"
                    " main.insertBefore(p, main.firstChild); p.scrollIntoView({block: 'center'});"
                    " var r = p.firstChild; var range = document.createRange(); range.selectNodeContents(r);"
                    " var b = range.getBoundingClientRect();"
                    " return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)]; })()");
    if (!at.isArray() || at.size() != 2u) return {0, 0};
    return {window->x + at[0].asInt(), window->y + at[1].asInt()};
  }

  // A person double-clicks the word, which selects it.
  void SelectWordAt(std::pair<int, int> at, const std::string& word) {
    input().DoubleClick(at.first, at.second);
    EXPECT_TRUE(EvalBecomes("main", "String(window.getSelection())", word, 10000)) << "the word was not selected";
  }
};

TEST_F(ClipboardE2eTest, PageCopiesForOtherProgramsAndDescribesWhatTheyCopy) {
  LaunchAndWaitForMainPanel();

  ASSERT_EQ(Ask("SetClipBoardData", "abc"), "true");
  EXPECT_EQ(PeerReads("veltrion_js_data").value_or("nothing"), std::string("\x03\x00\x00\x00"
                                                                           "abc",
                                                                           7));
  EXPECT_FALSE(PeerReads("text"));  // only the private format is offered
  Json::Value described = DescribeClipboard();
  EXPECT_EQ(described["type"], 4) << described;
  EXPECT_EQ(described["value"], "abc") << described;

  EXPECT_EQ(Ask("SetClipBoardData", ""), "false");
  EXPECT_EQ(PeerReads("veltrion_js_data").value_or("nothing"), std::string("\x03\x00\x00\x00"
                                                                           "abc",
                                                                           7));

  auto owner = PeerOwns("set", "copied elsewhere ✓");
  ASSERT_TRUE(owner);
  // The client learns of the new owner from the X server and fetches its
  // content without blocking; the page sees it once that has arrived.
  ASSERT_TRUE(WaitUntil([&] {
    described = DescribeClipboard();
    return described["type"] == 1;
  })) << described;
  EXPECT_EQ(described["value"], "copied elsewhere ✓");
  owner->Kill(15);
  owner->Wait();
}

// The context menu's Copy is the client handler's: it puts the selection
// as text itself (the menu offers nothing else). Control+C is not one of
// the handler's keys: the engine copies the selection itself, offering the
// same text forms (and HTML beside them), which is what other programs and
// the paste query read.
TEST_F(ClipboardE2eTest, SelectedTextCopiedByAPersonReachesOtherPrograms) {
  LaunchAndWaitForMainPanel();
  const std::string menu_word = "Straßenbahnhaltestelle";
  const std::pair<int, int> menu_at = ShowWord("copy-menu", menu_word);
  ASSERT_NE(menu_at.first, 0);
  SelectWordAt(menu_at, menu_word);

  input().Click(menu_at.first, menu_at.second, 3);
  ASSERT_TRUE(WaitUntil([] { return !ViewablePopups().empty(); }, kPageTimeoutMs)) << "no context menu";
  // The menu holds the one entry the handler keeps; a person clicks it.
  std::vector<X11Window> popups;
  ASSERT_TRUE(
      WaitUntil([&] { return (popups = ViewablePopups()).size() == 1u && popups[0].height > 8; }, kPageTimeoutMs));
  const X11Window menu = popups[0];
  // Realised with the screen's own visual: a menu with a colormap of its
  // own shows black wherever the screen is read with the colormaps in use.
  EXPECT_TRUE(UsesScreenVisual(menu.id));
  // Drawn once its entry's label shows: dark text on the light menu.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const Rgb& pixel : input().PixelsIn(menu.x, menu.y, menu.width, menu.height))
          if (pixel.Brightness() < 200) return true;
        return false;
      },
      kPageTimeoutMs))
      << "the menu was never drawn";
  Screenshot("copy-menu");
  input().GlideTo(menu_at.first, menu_at.second, menu.x + menu.width / 2, menu.y + menu.height / 2);
  input().Press(1);
  input().Release(1);
  ASSERT_TRUE(WaitUntil([&] { return PeerReads("UTF8_STRING") == menu_word; }, kPageTimeoutMs))
      << "the menu's Copy put nothing readable; the clipboard has " << PeerReads("UTF8_STRING").value_or("nothing");
  EXPECT_EQ(PeerReads("text/plain;charset=utf-8").value_or("nothing"), menu_word);
  EXPECT_FALSE(PeerReads("text/html")) << "the engine copied, not the client handler";
  EXPECT_TRUE(ViewablePopups().empty()) << "the menu stayed open";

  const std::string key_word = "Zahnradbahnhöfe";
  const std::pair<int, int> key_at = ShowWord("copy-key", key_word);
  ASSERT_NE(key_at.first, 0);
  SelectWordAt(key_at, key_word);
  input().Chord({"Control_L", "c"});
  ASSERT_TRUE(WaitUntil([&] { return PeerReads("UTF8_STRING") == key_word; }, kPageTimeoutMs))
      << "Control+C put nothing readable; the clipboard has " << PeerReads("UTF8_STRING").value_or("nothing");
  EXPECT_EQ(PeerReads("text/plain;charset=utf-8").value_or("nothing"), key_word);
  // The engine's own copy offers HTML too: how the menu's copy above is
  // told apart as the handler's.
  EXPECT_NE(PeerReads("text/html").value_or("").find(key_word), std::string::npos);
  // What the page's paste query sees of it.
  Json::Value described;
  EXPECT_TRUE(WaitUntil([&] {
    described = DescribeClipboard();
    return described["value"] == key_word;
  })) << described;
  EXPECT_EQ(described["type"], 1);
}

}  // namespace
}  // namespace vt::test
