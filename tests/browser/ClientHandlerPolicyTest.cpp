// What a window's pages may open and what the handler answers for them:
// pop-ups, outside protocols and bridge requests, the data-service route,
// permissions, keys, the context menu and drags.
#include <mutex>

#include "ClientHandlerFixture.h"
#include "platform/sim/engine/SimBrowser.h"
#include "support/StubBrowser.h"

namespace vt::test {
namespace {

using platform::engine::Browser;
using platform::engine::EVENTFLAG_ALT_DOWN;
using platform::engine::EVENTFLAG_CAPS_LOCK_ON;
using platform::engine::EVENTFLAG_COMMAND_DOWN;
using platform::engine::EVENTFLAG_CONTROL_DOWN;
using platform::engine::EVENTFLAG_LEFT_MOUSE_BUTTON;
using platform::engine::EVENTFLAG_NONE;
using platform::engine::EVENTFLAG_SHIFT_DOWN;
using platform::engine::KeyEvent;
using platform::engine::KeyEventType;

using ClientHandlerPolicy = ClientHandlerFixture;

// ---- pop-ups ----

TEST_F(ClientHandlerPolicy, WebPopUpsOpenInTheDefaultBrowserAndOnlyDevToolsOpenAsEnginePopUps) {
  // Only one window is open, so every pop-up check below refers to this page and its handler.
  OpenWindow("page", "page.html");
  auto browser = BrowserOf("page");
  auto handler = HandlerOf("page");
  ASSERT_NE(handler, nullptr);
  // The browser count is taken after the window is open, so later comparisons measure only
  // browsers that pop-ups add.
  const std::size_t browsers_before = engine->GetBrowsers().size();

  // Both web pop-ups, with and without a target name, are expected at the opener in call order.
  // Neither may add an engine browser or a handler pop-up.
  Eval(browser, "window.open('https://example.com/news?id=1', '_blank')");
  Eval(browser, "window.open('http://example.com/')");
  Settle();
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://example.com/news?id=1", "http://example.com/"}));
  EXPECT_EQ(engine->GetBrowsers().size(), browsers_before);
  EXPECT_TRUE(handler->GetPopupBrowsers().empty());

  // A page's pop-up of a local file or program is neither opened by the
  // engine nor handed to the desktop.
  Eval(browser, "window.open('file:///usr/bin/xterm')");
  Settle();
  // The count stays at the two web addresses from above: the file address adds neither an opened
  // address nor a browser.
  EXPECT_EQ(opener.opened().size(), 2u);
  EXPECT_EQ(engine->GetBrowsers().size(), browsers_before);

  // The archive's devtools page is the one pop-up the engine opens itself. It adds exactly one
  // browser, listed by the handler, and nothing reaches the opener.
  Eval(browser, "window.open('kvfs://webkvfs/devtools.html?ws=1')");
  Settle();
  EXPECT_EQ(opener.opened().size(), 2u);
  ASSERT_EQ(engine->GetBrowsers().size(), browsers_before + 1);
  ASSERT_EQ(handler->GetPopupBrowsers().size(), 1u);
  auto popup = handler->GetPopupBrowsers()[0];
  EXPECT_TRUE(popup->IsPopup());
  // The window's browser stays the main browser; closing the pop-up takes
  // it off the list and out of the count.
  EXPECT_EQ(handler->GetMainBrowserId(), browser->GetIdentifier());
  // The live count is read just before closing, so the expected drop of one belongs to this pop-up
  // alone.
  const int live = ClientHandler::LiveBrowserCount();
  popup->GetHost()->CloseBrowser(true);
  Settle();
  EXPECT_TRUE(handler->GetPopupBrowsers().empty());
  EXPECT_EQ(ClientHandler::LiveBrowserCount(), live - 1);
  // After the pop-up closes, GetBrowser still returns the window's own browser.
  EXPECT_EQ(handler->GetBrowser(), browser);
}

// ---- outside protocols and bridge requests ----

// A window shows the archive and trusted origins only: a remote page is
// handed to the web browser, a local file to nobody, and the window stays.
TEST_F(ClientHandlerPolicy, TopLevelNavigationLeavesTheArchiveOnlyForTheWebBrowser) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  // Each case pairs a navigation script with the exact addresses it must hand to the opener; an
  // empty list means nothing is opened.
  const struct {
    const char* script;
    std::vector<std::string> opened;
  } cases[] = {
      {"location.href = 'https://remote.example/news?id=1'", {"https://remote.example/news?id=1"}},
      {"location.assign('http://remote.example/')", {"http://remote.example/"}},
      {"location.href = 'file:///usr/bin/xterm'", {}},
  };
  for (const auto& c : cases) {
    // The opener's size is remembered per case, and only the slice added after it is compared.
    // Earlier cases' addresses therefore do not count.
    const std::size_t before = opener.opened().size();
    Eval(page, c.script);
    Settle();
    const std::vector<std::string> all = opener.opened();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.opened)
        << c.script;
    // For every case, handed off or refused, the main frame must still show page.html.
    EXPECT_EQ(page->GetMainFrame()->GetURL(), "kvfs://webkvfs/page.html") << c.script;
  }
  // The archive's own pages load.
  const std::size_t before = opener.opened().size();
  Eval(page, "location.href = 'kvfs://webkvfs/start.html'");
  Settle();
  EXPECT_EQ(opener.opened().size(), before);
  EXPECT_EQ(page->GetMainFrame()->GetURL(), "kvfs://webkvfs/start.html");
}

TEST_F(ClientHandlerPolicy, MailAndMusicLinksGoToTheSystemAndKorvaneLinksReachTheStartPage) {
  // The start window is opened first; bridge requests from other pages are expected to arrive in
  // its bridged list.
  OpenWindow(bridge::kStartWindowId, "start.html");
  OpenWindow("page", "page.html");
  auto start = BrowserOf(bridge::kStartWindowId);
  auto page = BrowserOf("page");

  // The mailto and spotify addresses go, in order, to the system opener that the engine records.
  // Neither appears as a bridge request on the start page.
  Eval(page, "location.href = 'mailto:someone@example.com'");
  Eval(page, "location.href = 'spotify:track:42'");
  Settle();
  EXPECT_EQ(engine->os_opened_urls(), (std::vector<std::string>{"mailto:someone@example.com", "spotify:track:42"}));
  EXPECT_EQ(Eval(start, "bridged.length"), "0");

  // The korvane address splits at its colons into name getUser, callbackId 12 and data. In the
  // data, %20 becomes a space, %2B a literal plus and a bare plus a space, so a%20b%2Bc+d reads "a
  // b+c d".
  Eval(page, "location.href = 'korvane:getUser:12:a%20b%2Bc+d'");
  Settle();
  ASSERT_EQ(Eval(start, "bridged.length"), "1");
  EXPECT_EQ(Eval(start, "JSON.parse(bridged[0]).name"), "getUser");
  EXPECT_EQ(Eval(start, "JSON.parse(bridged[0]).callbackId"), "12");
  EXPECT_EQ(Eval(start, "JSON.parse(bridged[0]).data"), "a b+c d");
  // The system was not asked, and the page stayed where it was.
  EXPECT_EQ(engine->os_opened_urls().size(), 2u);
  EXPECT_EQ(page->GetMainFrame()->GetURL(), "kvfs://webkvfs/page.html");

  // The start page's answer goes back to the requesting page.
  Eval(page,
       "var answered = ''; var KorvaneJSBridge = {handleMessageFromKV: function(n, a) { answered = n + ':' + a; }};");
  // The start page answers callback 12 with ok and an empty third value. The requesting page must
  // see "12:ok".
  Eval(start, "appMsg.sendMessage('ExecuteJBCallback', [12, 'ok', ''])");
  Settle();
  EXPECT_EQ(Eval(page, "answered"), "12:ok");
}

// Counts bridge requests through a caller-owned int. Only the pointer is kept, so the int must
// outlive the bridge.
class CountingBridge : public PageBridge {
 public:
  explicit CountingBridge(int* requests) : requests_(requests) {}
  void OnBridgeRequest(std::shared_ptr<Browser>, std::shared_ptr<platform::engine::Frame>,
                       const std::string&) override {
    ++*requests_;
  }

 private:
  int* requests_;
};

TEST(ClientHandlerBridgeRequest, WithoutAMainFrameOnlyTheAssertionIsReported) {
  int requests = 0;
  // The handler is built directly, outside the fixture, so the only bridge it can call is the
  // counting one.
  ClientHandler handler(std::make_unique<CountingBridge>(&requests));
  // allow starts false and must still be false after the call, so the protocol is not executed.
  bool allow = false;
  ::testing::internal::CaptureStderr();
  // A browser without a main frame cannot make a bridge request: only the
  // assertion is reported.
  handler.OnProtocolExecution(std::make_shared<vt::test::StubBrowser>(9999, nullptr), "korvane:getUser:1:x", allow);
  // The captured report is searched line by line for the file, function and description of the
  // assertion block.
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("File: CefClientHandler"), std::string::npos) << report;
  EXPECT_NE(report.find("Function: ClientHandler::OnProtocolExecution"), std::string::npos);
  EXPECT_NE(report.find("Description: 无法获取JS桥请求的web frame。"), std::string::npos);
  // The bridge was never reached: the request stops at the missing frame.
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(allow);
}

// ---- the data-service route ----

TEST(ClientHandlerDataService, OnlyTheExactSchemeAndHostAreRouted) {
  // A method name comes only from the http scheme and the host syncdata, matched without regard to
  // case and without a port; the name is the path after the slash. An empty path, https, a longer
  // host, a port, syncdata as a path or inside a query, the kvfs archive and the empty string all
  // give an empty name.
  struct Case {
    const char* url;
    const char* method;
  } cases[] = {
      {"http://syncdata/GetUserInfo", "GetUserInfo"},
      {"HTTP://SyncData/GetUserInfo", "GetUserInfo"},
      {"http://syncdata/", ""},
      {"https://syncdata/GetUserInfo", ""},
      {"http://syncdata.example.com/GetUserInfo", ""},
      {"http://syncdata:8080/GetUserInfo", ""},
      {"http://example.com/syncdata/GetUserInfo", ""},
      {"http://example.com/?next=http://syncdata/GetUserInfo", ""},
      {"kvfs://webkvfs/syncdata.html", ""},
      {"", ""},
  };
  // Each failing expectation names its url, so the case that broke is visible.
  for (const Case& c : cases) EXPECT_EQ(ClientHandler::DataServiceMethod(c.url), c.method) << c.url;
}

// The data service answers through the handler's page bridge, on the
// engine's input-output thread.
class DataServiceBridge : public bridge::BrowserPageBridge {
 public:
  // Serves a fixed body: ProcessRequest continues at once, and the headers give text/plain with
  // the body's length. Each read copies from pos_ onward.
  class Answer : public platform::engine::ResourceHandler {
   public:
    explicit Answer(std::string body) : body_(std::move(body)) {}
    bool ProcessRequest(const platform::engine::Request&,
                        std::shared_ptr<platform::engine::ResourceCallback> callback) override {
      callback->Continue();
      return true;
    }
    void GetResponseHeaders(platform::engine::Response& response, std::int64_t& length, std::string&) override {
      response.mime_type = "text/plain";
      length = static_cast<std::int64_t>(body_.size());
    }
    bool ReadResponse(void* out, int bytes_to_read, int& bytes_read,
                      std::shared_ptr<platform::engine::ResourceCallback>) override {
      // The read takes the smaller of the request and what is left. The 21-byte "answer of
      // GetUserInfo" read 16 at a time gives 16, then 5, then 0, and the 0 returns false to end
      // the body.
      bytes_read =
          static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(bytes_to_read), body_.size() - pos_));
      std::memcpy(out, body_.data() + pos_, static_cast<std::size_t>(bytes_read));
      pos_ += static_cast<std::size_t>(bytes_read);
      return bytes_read > 0;
    }
    void Cancel() override {}

   private:
    std::string body_;
    std::size_t pos_ = 0;
  };

  // Both members are static because the factory makes a fresh bridge for each window. The
  // data-service call runs on the engine's input-output thread, so every access to asked takes the
  // mutex.
  static std::mutex mutex;
  static std::vector<std::string> asked;  // guarded by mutex

  std::shared_ptr<platform::engine::ResourceHandler> GetDataServiceHandler(std::shared_ptr<Browser>,
                                                                           std::shared_ptr<platform::engine::Frame>,
                                                                           const std::string& method) override {
    std::lock_guard lock(mutex);
    asked.push_back(method);
    return std::make_shared<Answer>("answer of " + method);
  }
};
std::mutex DataServiceBridge::mutex;
std::vector<std::string> DataServiceBridge::asked;

TEST_F(ClientHandlerPolicy, SynchronousDataRequestsAreAnsweredByTheDataServiceOnly) {
  // asked outlives single tests, so it is cleared first. The factory is set before the window
  // opens so that this window is opened with the counting data service in place.
  DataServiceBridge::asked.clear();
  PageBridge::SetFactory([] { return std::make_unique<DataServiceBridge>(); });
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  // A synchronous GET that returns the body, or failed when send throws, so each expectation reads
  // the outcome directly.
  const std::string request =
      "(function(u) { var x = new XMLHttpRequest(); x.open('GET', u, false);"
      " try { x.send(); return x.responseText; } catch (e) { return 'failed'; } })";

  EXPECT_EQ(Eval(page, request + "('http://syncdata/GetUserInfo')"), "answer of GetUserInfo");
  // Addresses that only mention "syncdata" are loaded by the engine (which
  // has no network here), and the page's own archive still serves pages.
  EXPECT_EQ(Eval(page, request + "('http://syncdata.example.com/GetUserInfo')"), "failed");
  EXPECT_EQ(Eval(page, request + "('http://example.com/syncdata/GetUserInfo')"), "failed");
  // The archive's own syncdata.html must still load; its text is expected to contain var syncdata
  // = 1.
  EXPECT_NE(Eval(page, request + "('kvfs://webkvfs/syncdata.html')").find("var syncdata = 1"), std::string::npos);
  // The lock is taken before reading because the bridge writes on another thread. Only the one
  // exact address may have reached the service.
  std::lock_guard lock(DataServiceBridge::mutex);
  EXPECT_EQ(DataServiceBridge::asked, (std::vector<std::string>{"GetUserInfo"}));
}

// ---- permissions and downloads ----

TEST_F(ClientHandlerPolicy, QuotaUpTo20MiBIsGrantedAndOneByteMoreIsRefused) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  EXPECT_TRUE(engine->RequestQuota(page, "kvfs://webkvfs", 0));
  // 20 MiB is 20971520 bytes: that much is granted, 20971521 is refused, and so is 2 to the 40th.
  EXPECT_TRUE(engine->RequestQuota(page, "kvfs://webkvfs", 20 * 1024 * 1024));
  EXPECT_FALSE(engine->RequestQuota(page, "kvfs://webkvfs", 20 * 1024 * 1024 + 1));
  EXPECT_FALSE(engine->RequestQuota(page, "kvfs://webkvfs", std::int64_t{1} << 40));
}

TEST_F(ClientHandlerPolicy, TheLocationGoesToTrustedPagesOnly) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  // Only the archive's own page gets the location; another origin and an empty origin are both
  // refused.
  EXPECT_TRUE(engine->RequestGeolocationPermission(page, "kvfs://webkvfs/page.html"));
  EXPECT_FALSE(engine->RequestGeolocationPermission(page, "https://elsewhere.example/page.html"));
  EXPECT_FALSE(engine->RequestGeolocationPermission(page, ""));
}

// ---- keys ----

TEST_F(ClientHandlerPolicy, ControlZeroOpensTheDevToolsOnlyWithExactlyControlHeld) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  // The devtools address comes from the page's host and must name port 8088. It is also the exact
  // address the opener must receive when the shortcut fires.
  const std::string devtools = page->GetHost()->GetDevToolsURL();
  ASSERT_NE(devtools.find(":8088/"), std::string::npos) << devtools;
  // 0x30 is the 0 key on the top row, 0x31 the 1 key and 0x60 keypad 0. Caps lock or a held mouse
  // button alongside control still opens the devtools. Shift, alt or command alongside control
  // does not, and the event type makes no difference.
  struct Case {
    std::uint32_t modifiers;
    int key;
    KeyEventType type;
    bool opens;
  } cases[] = {
      {EVENTFLAG_CONTROL_DOWN, 0x30, KeyEventType::RawKeyDown, true},
      {EVENTFLAG_CONTROL_DOWN, 0x30, KeyEventType::KeyUp, true},  // the kind of event does not matter
      {EVENTFLAG_CONTROL_DOWN | EVENTFLAG_CAPS_LOCK_ON, 0x30, KeyEventType::RawKeyDown, true},
      {EVENTFLAG_CONTROL_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON, 0x30, KeyEventType::RawKeyDown, true},
      {EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN, 0x30, KeyEventType::RawKeyDown, false},
      {EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN, 0x30, KeyEventType::RawKeyDown, false},
      {EVENTFLAG_CONTROL_DOWN | EVENTFLAG_COMMAND_DOWN, 0x30, KeyEventType::RawKeyDown, false},
      {EVENTFLAG_NONE, 0x30, KeyEventType::RawKeyDown, false},
      {EVENTFLAG_CONTROL_DOWN, 0x60, KeyEventType::RawKeyDown, false},  // keypad 0
      {EVENTFLAG_CONTROL_DOWN, 0x31, KeyEventType::RawKeyDown, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = opener.opened().size();
    KeyEvent event;
    event.type = c.type;
    event.modifiers = c.modifiers;
    event.windows_key_code = c.key;
    EXPECT_FALSE(engine->SendKeyEvent(page, event)) << "the key always reaches the page";
    const auto opened = opener.opened();
    // The opener must grow by exactly one only in cases marked to open. The assertion stops the
    // loop at the first wrong case.
    ASSERT_EQ(opened.size(), before + (c.opens ? 1 : 0)) << "modifiers " << c.modifiers << " key " << c.key;
    if (c.opens) {
      EXPECT_EQ(opened.back(), devtools);
    }
  }
}

TEST_F(ClientHandlerPolicy, ControlVConvertsTheClipboardPictureOnlyWithExactlyControlAndKeepsTheLatest) {
  HWND hwnd = OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  auto handler = HandlerOf("page");
  KeyEvent event;
  // 0x56 is the V key. Control with shift is tried first and must neither convert the clipboard
  // nor leave a paste bitmap.
  event.windows_key_code = 0x56;
  event.modifiers = EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN;
  EXPECT_FALSE(engine->SendKeyEvent(page, event));
  EXPECT_TRUE(handler_services.conversion_owners.empty());
  EXPECT_EQ(handler->GetPasteBitmap(), nullptr);

  // Control alone converts, with the window recorded as the conversion owner.
  event.modifiers = EVENTFLAG_CONTROL_DOWN;
  EXPECT_FALSE(engine->SendKeyEvent(page, event));
  ASSERT_EQ(handler_services.conversion_owners, std::vector<HWND>{hwnd});
  // A weak pointer watches the first bitmap without keeping it alive. Its expiry after the second
  // press shows that nothing else held it once it was replaced.
  std::weak_ptr<ClipboardBitmap> first = handler->GetPasteBitmap();
  ASSERT_FALSE(first.expired());
  EXPECT_FALSE(engine->SendKeyEvent(page, event));
  EXPECT_EQ(handler_services.conversion_owners.size(), 2u);
  EXPECT_TRUE(first.expired()) << "the previous picture is freed when the next one replaces it";
  EXPECT_NE(handler->GetPasteBitmap(), nullptr);

  // Once the window has gone there is no clipboard owner: nothing happens.
  handler->ForgetWindow();
  EXPECT_FALSE(engine->SendKeyEvent(page, event));
  EXPECT_EQ(handler_services.conversion_owners.size(), 2u);
}

// ---- context menu and drags ----

TEST_F(ClientHandlerPolicy, CopyCopiesTheSelectionAndEveryOtherMenuCommandDoesNothing) {
  HWND hwnd = OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  platform::engine::ContextMenuParams params;
  params.selection_text = "selected words";
  // Reload, Back and View Source are each reported as handled. The engine runs none of them and
  // nothing is copied.
  for (int command :
       {platform::engine::MENU_ID_RELOAD, platform::engine::MENU_ID_BACK, platform::engine::MENU_ID_VIEW_SOURCE})
    EXPECT_TRUE(engine->ChooseContextMenuCommand(page, params, command)) << command;
  EXPECT_TRUE(engine->menu_commands_run().empty());
  EXPECT_TRUE(handler_services.copies.empty());

  // Copy hands the selection to the copy service with the window as owner, exactly once.
  EXPECT_TRUE(engine->ChooseContextMenuCommand(page, params, platform::engine::MENU_ID_COPY));
  ASSERT_EQ(handler_services.copies.size(), 1u);
  EXPECT_EQ(handler_services.copies[0].owner, hwnd);
  EXPECT_EQ(handler_services.copies[0].text, "selected words");
}

TEST_F(ClientHandlerPolicy, MenuOffersOnlyCopyAndOnlyWhenTextIsSelected) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  platform::engine::ContextMenuParams params;
  // The engine's menu holds Back, Forward and Reload: none of them stays.
  EXPECT_TRUE(engine->ShowContextMenu(page, params).items.empty());

  // With text selected, Copy is the only item left.
  params.selection_text = "selected words";
  const platform::engine::ContextMenuModel menu = engine->ShowContextMenu(page, params);
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].command_id, platform::engine::MENU_ID_COPY);
}

TEST_F(ClientHandlerPolicy, DraggedFilesBecomeThePendingUploadsAndTheDragGoesOn) {
  OpenWindow("page", "page.html");
  auto page = BrowserOf("page");
  platform::engine::DragData files;
  files.is_file = true;
  // One non-ASCII name and one with a space must reach the pending uploads unchanged.
  files.file_names = {"/home/u/报告.pdf", "/home/u/b c.txt"};
  // DragEnter returns false for both drags, so neither is cancelled.
  EXPECT_FALSE(engine->DragEnter(page, files));
  platform::engine::DragData text;
  text.fragment_text = "just text";
  EXPECT_FALSE(engine->DragEnter(page, text));
  // The text-only drag adds no upload list, so only the files' list is recorded.
  EXPECT_EQ(handler_services.dropped, (std::vector<std::vector<std::string>>{files.file_names}));
}

}  // namespace
}  // namespace vt::test
