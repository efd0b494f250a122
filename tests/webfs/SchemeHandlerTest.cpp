// The "kvfs" handlers driven the way the engine drives them, through the
// ResourceHandler contract, over real archives and folders.
#include <gtest/gtest.h>

#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "webfs/ArchivePassword.h"
#include "webfs/CDataStorage.h"
#include "webfs/CMimeTypes.h"
#include "webfs/CMinizipRFS.h"
#include "webfs/KvfsScheme.h"
#include "webfs/KvfsUrl.h"
#include "webfs/WebStorage.h"
#include "webfs/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::engine::Request;
using platform::engine::ResourceCallback;
using platform::engine::ResourceHandler;
using platform::engine::Response;
using vt::test::makeTempDir;
using vt::test::noisyBytes;
using vt::test::writeFile;
using vt::test::writeZip;

// Counts the `Continue` and `Cancel` calls so that a test can tell a request that started from one
// that was cancelled while being read.
struct RecordingCallback : ResourceCallback {
  void Continue() override { ++continues; }
  void Cancel() override { ++cancels; }
  int continues = 0;
  int cancels = 0;
};

// What the engine saw of one request.
struct Fetch {
  bool handler = false;
  bool processed = false;
  Response response;
  std::int64_t length = 0;
  std::string body;
  int continues = 0;
  int cancels = 0;
};

// Drives a handler as the engine does: `Create`, then `ProcessRequest`, then `GetResponseHeaders`
// once, then `ReadResponse` in `read_size` chunks until it returns false. If the factory returns
// no handler, only `handler` stays false. If `ProcessRequest` returns false, headers and body are
// skipped but the callback counts are still recorded. The redirect target is ignored.
Fetch fetch(platform::engine::SchemeHandlerFactory& factory, const std::string& url, int read_size = 4096) {
  Fetch result;
  Request request;
  request.url = url;
  std::shared_ptr<ResourceHandler> handler = factory.Create(nullptr, nullptr, "kvfs", request);
  result.handler = handler != nullptr;
  if (!handler) return result;
  auto callback = std::make_shared<RecordingCallback>();
  result.processed = handler->ProcessRequest(request, callback);
  if (result.processed) {
    std::string redirect;
    handler->GetResponseHeaders(result.response, result.length, redirect);
    std::string buffer(static_cast<size_t>(read_size), '\0');
    int bytes_read = 0;
    while (handler->ReadResponse(buffer.data(), read_size, bytes_read, callback)) {
      result.body.append(buffer.data(), static_cast<size_t>(bytes_read));
    }
    // The final `ReadResponse` that ends the loop must report zero bytes, whether the body ended
    // or the read was cancelled.
    EXPECT_EQ(bytes_read, 0);
  }
  result.continues = callback->continues;
  result.cancels = callback->cancels;
  return result;
}

// Built once per process. The list's first file does not exist and is passed over, so every lookup
// comes from the temporary "globs2". Lines have the form `weight:type:glob`; "*.C" carries the
// "cs" flag, which makes that glob case-sensitive.
const CMimeTypes& testMimeTypes() {
  static const CMimeTypes types = [] {
    fs::path dir = makeTempDir("mime");
    writeFile(dir / "globs2",
              "# comment\n"
              "80:text/html:*.html\n"
              "50:application/xhtml+xml:*.html\n"
              "50:image/png:*.png\n"
              "50:text/x-c++src:*.C:cs\n"
              "50:text/x-csrc:*.c\n"
              "50:text/plain:*.css\n"
              "50:application/x-tar:*.tar.*\n");
    return CMimeTypes({dir / "missing-globs2", dir / "globs2"});
  }();
  return types;
}

class KvfsArchive : public ::testing::Test {
 protected:
  // Writes a six-entry archive encrypted with "pw" and damages "broken.js" after writing. It then
  // opens the archive and registers the kvfs scheme and domain as web resources, so every test
  // starts from a fresh archive.
  void SetUp() override {
    fs::path dir = makeTempDir("kvfs");
    writeZip(dir / "webkvfs.dat",
             {{"start.html", "<html>start</html>"},
              {"app/main.js", script_},
              {"empty.html", ""},
              {"logo.png", "png bytes"},
              {"README", "no extension"},
              {"broken.js", noisyBytes(30000, 5)}},
             "pw");
    // Damaging after writing keeps the headers valid: the entry can still be found and opened, and
    // only reading its data fails.
    vt::test::damageEntry(dir / "webkvfs.dat", "broken.js");
    auto archive = AtPtr<CMinizipRFS>::Make("pw");
    ASSERT_EQ(archive->Open((dir / "webkvfs.dat").string(), 0, 0), 0);
    factory_ = std::make_shared<CefSchemeHandlerFactoryImpl>(AtPtr<IAtStorage>(archive), testMimeTypes());
    factory_->RegisterKind(kKvfsScheme, kKvfsDomain, CefSchemeHandlerFactoryImpl::kWebResources);
  }
  // Initialised when the fixture is constructed, before `SetUp` writes it into the archive. At
  // 100000 noisy bytes it stays large after compression.
  const std::string script_ = noisyBytes(100000);
  std::shared_ptr<CefSchemeHandlerFactoryImpl> factory_;
};

TEST_F(KvfsArchive, ServesEntriesWithLengthAndMimeType) {
  struct Case {
    std::string url;
    std::string body;
    std::int64_t length;
    std::string mime_type;
    int read_size;
  };
  // Query and fragment are ignored, and scheme, host and path match regardless of case. A read
  // size of 5 splits the 18-byte page into four reads; 16384 covers the script in seven. The empty
  // entry reports length -1, not 0. "README" has no extension and gets "text/html", and ".js" gets
  // "application/x-javascript" because the database has no entry for it.
  const Case cases[] = {
      {"kvfs://webkvfs/start.html?Flag=1", "<html>start</html>", 18, "text/html", 4096},
      {"kvfs://webkvfs/Start.HTML#top", "<html>start</html>", 18, "text/html", 5},
      {"KVFS://WebKVFS/app/main.js", script_, 100000, "application/x-javascript", 16384},
      {"kvfs://webkvfs/empty.html", "", -1, "text/html", 4096},  // zero length: unknown
      {"kvfs://webkvfs/logo.png", "png bytes", 9, "image/png", 4096},
      {"kvfs://webkvfs/README", "no extension", 12, "text/html", 4096},
  };
  for (const Case& c : cases) {
    Fetch got = fetch(*factory_, c.url, c.read_size);
    ASSERT_TRUE(got.processed) << c.url;
    // Exactly one `Continue` per successful request: headers are announced once, however many
    // reads follow.
    EXPECT_EQ(got.continues, 1) << c.url;
    EXPECT_EQ(got.cancels, 0) << c.url;
    EXPECT_EQ(got.response.status, 200) << c.url;
    EXPECT_EQ(got.length, c.length) << c.url;
    EXPECT_EQ(got.response.mime_type, c.mime_type) << c.url;
    EXPECT_TRUE(got.body == c.body) << c.url << ": " << got.body.size() << " bytes";
  }
}

TEST_F(KvfsArchive, MissingEntryFailsTheRequestAndDamageCancelsIt) {
  // With the archive, a missing entry is refused in `ProcessRequest`, so the engine never gets a
  // `Continue`.
  Fetch missing = fetch(*factory_, "kvfs://webkvfs/nothing.html");
  EXPECT_TRUE(missing.handler);
  EXPECT_FALSE(missing.processed);
  EXPECT_EQ(missing.continues, 0);

  // The damaged entry opens, then reading fails partway: the request is cancelled and the body
  // stops short of 30000 bytes.
  Fetch broken = fetch(*factory_, "kvfs://webkvfs/broken.js", 1024);
  EXPECT_TRUE(broken.processed);
  EXPECT_EQ(broken.cancels, 1);
  EXPECT_LT(broken.body.size(), 30000u);
}

TEST_F(KvfsArchive, OnlyRegisteredKeysGetAHandler) {
  EXPECT_FALSE(fetch(*factory_, "kvfs://otherhost/start.html").handler);
  EXPECT_FALSE(fetch(*factory_, "korvane:open:cb:data").handler);
  // The key looked up here is scheme and host written together, as `KeyOf` builds it below for an
  // empty host.
  EXPECT_EQ(factory_->KindOf("kvfsotherhost"), 0);  // entered on first sight

  // Kind 2 is served like the web resources and kind 3 gets no handler. The empty host registers
  // the bare scheme, which a URL without a host maps to.
  factory_->RegisterKind("kvfs", "alt", 2);
  factory_->RegisterKind("kvfs", "off", 3);
  factory_->RegisterKind("kvfs", "", 1);
  EXPECT_TRUE(fetch(*factory_, "kvfs://alt/start.html").processed);
  EXPECT_FALSE(fetch(*factory_, "kvfs://off/start.html").handler);
  EXPECT_EQ(CefSchemeHandlerFactoryImpl::KeyOf("kvfs", ""), "kvfs");
  EXPECT_TRUE(fetch(*factory_, "kvfs:/start.html").processed);  // no host: the scheme alone
}

// After `Cancel`, reads stop with zero bytes, and the cookie queries still answer true.
TEST_F(KvfsArchive, CancelDropsTheStreamAndLaterCallsAreHarmless) {
  Request request;
  request.url = "kvfs://webkvfs/app/main.js";
  auto handler = factory_->Create(nullptr, nullptr, "kvfs", request);
  auto callback = std::make_shared<RecordingCallback>();
  ASSERT_TRUE(handler->ProcessRequest(request, callback));
  char buffer[100];
  int bytes_read = 0;
  ASSERT_TRUE(handler->ReadResponse(buffer, sizeof buffer, bytes_read, callback));
  handler->Cancel();
  EXPECT_FALSE(handler->ReadResponse(buffer, sizeof buffer, bytes_read, callback));
  EXPECT_EQ(bytes_read, 0);
  EXPECT_TRUE(handler->CanGetCookie());
  EXPECT_TRUE(handler->CanSetCookie());
}

// The program folder has no "webkvfs.dat", so `SelectWebStorage` serves its "ui" subfolder.
// "secret.txt" lies one level above that root.
TEST(KvfsFolder, MissingFileStartsThenCancelsAndEscapesFailAtOnce) {
  fs::path program = makeTempDir("program");
  writeFile(program / "ui" / "style.css", "body{}");
  writeFile(program / "secret.txt", "secret");
  AtPtr<IAtStorage> folder = SelectWebStorage(program, "pw");
  CefSchemeHandlerFactoryImpl factory(folder, testMimeTypes());
  factory.RegisterKind(kKvfsScheme, kKvfsDomain, 1);

  Fetch css = fetch(factory, "kvfs://webkvfs/style.css");
  EXPECT_EQ(css.body, "body{}");
  // ".css" is answered before the database is consulted, so the "text/plain" line in "globs2" has
  // no effect.
  EXPECT_EQ(css.response.mime_type, "text/css");  // even where the database says otherwise

  // Unlike the archive, the folder storage accepts a missing file: status 200 and unknown length,
  // then a cancel at the first read.
  Fetch missing = fetch(factory, "kvfs://webkvfs/missing.html");
  EXPECT_TRUE(missing.processed);
  EXPECT_EQ(missing.response.status, 200);
  EXPECT_EQ(missing.length, -1);
  EXPECT_EQ(missing.cancels, 1);

  // A path climbing out of the served folder is refused in `ProcessRequest`, so nothing is read.
  Fetch escape = fetch(factory, "kvfs://webkvfs/../secret.txt");
  EXPECT_FALSE(escape.processed);
  EXPECT_EQ(escape.body, "");
}

TEST(KvfsNoStorage, RequestsStartAndCancelAtTheFirstRead) {
  // With no storage at all, every request is accepted and then cancelled on its first read.
  CefSchemeHandlerFactoryImpl factory(nullptr, testMimeTypes());
  factory.RegisterKind(kKvfsScheme, kKvfsDomain, 1);
  Fetch got = fetch(factory, "kvfs://webkvfs/start.html");
  EXPECT_TRUE(got.processed);
  EXPECT_EQ(got.cancels, 1);
}

TEST(KvfsRegistration, HandsTheFactoryToTheEngineForKvfsWebkvfs) {
  fs::path program = platform::ProgramFolder();
  // Writes a one-entry archive with the configured password only when the program folder has none
  // yet.
  if (!fs::exists(program / "webkvfs.dat")) {
    writeZip(program / "webkvfs.dat", {{"start.html", "archived"}}, ArchivePassword());
  }
  std::vector<std::string> registered;
  std::shared_ptr<platform::engine::SchemeHandlerFactory> given;
  auto factory = RegisterKvfsScheme([&](const std::string& scheme, const std::string& domain,
                                        std::shared_ptr<platform::engine::SchemeHandlerFactory> f) {
    registered.push_back(scheme + "://" + domain);
    given = f;
    return true;
  });
  ASSERT_TRUE(factory);
  EXPECT_EQ(registered, std::vector<std::string>{"kvfs://webkvfs"});
  EXPECT_EQ(given.get(), factory.get());
  // A query parameter with an empty value is dropped like any other query.
  EXPECT_EQ(fetch(*factory, "kvfs://webkvfs/start.html?Flag=").body, "archived");

  // When the engine refuses the registration, `RegisterKvfsScheme` returns an empty pointer.
  EXPECT_FALSE(RegisterKvfsScheme([](auto&&...) { return false; }));
}

TEST(KvfsUrlParts, SplitsSchemeHostAndPathWithoutDecoding) {
  struct Case {
    std::string url, scheme, host, path;
  };
  // Scheme and host are lower-cased, while port, user info, query and fragment are dropped.
  // Percent escapes stay encoded. A URL with a host but no path gives an empty path, even when its
  // query holds a "/". Without a scheme, everything before "?" is the path.
  const Case cases[] = {
      {"kvfs://webkvfs/start.html?Flag=1", "kvfs", "webkvfs", "/start.html"},
      {"kvfs://WebKVFS:8080/a%20b.html#x", "kvfs", "webkvfs", "/a%20b.html"},
      {"kvfs://user@webkvfs/a/b/c.js", "kvfs", "webkvfs", "/a/b/c.js"},
      {"kvfs://webkvfs", "kvfs", "webkvfs", ""},
      {"kvfs://webkvfs?q=/x", "kvfs", "webkvfs", ""},
      {"/just/a/path?q", "", "", "/just/a/path"},
  };
  for (const Case& c : cases) {
    KvfsUrl url = KvfsUrl::Parse(c.url);
    EXPECT_EQ(url.scheme, c.scheme) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
  }
}

TEST(MimeTypes, DatabaseWithTheWebClientsFallBacks) {
  const CMimeTypes& types = testMimeTypes();
  struct Case {
    std::string path, mime_type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},                  // the heavier glob wins
      {"/IMG/LOGO.PNG", "image/png"},                // extension lower-cased
      {"/style.css", "text/css"},                    // before the database
      {"/app/main.js", "application/x-javascript"},  // no entry for ".js"
      {"/src/x.c", "text/x-csrc"},                   // a case-sensitive "*.C" does not alias ".c"
      {"/archive.tar.gz", ""},                       // only simple globs count
      {"/noextension", ""},
      {"/folder.d/file", ""},  // the last "." decides
  };
  // "*.tar.*" is not a simple glob and is ignored. "/folder.d/file" finds no type for its last
  // ".".
  for (const Case& c : cases) EXPECT_EQ(types.ForPath(c.path), c.mime_type) << c.path;

  // With a database entry for ".js", the database answers.
  fs::path dir = makeTempDir("mime");
  writeFile(dir / "globs2", "50:text/javascript:*.js\n");
  // Unlike ".css", the ".js" fallback applies only when the database has no entry of its own.
  EXPECT_EQ(CMimeTypes({dir / "globs2"}).ForPath("/a.js"), "text/javascript");
  // The first file read takes precedence.
  writeFile(dir / "user-globs2", "10:application/x-user:*.png\n");
  // `Lookup` takes the extension with its dot. The weight-10 entry beats the weight-50 one, so
  // file order decides between files, not weight.
  EXPECT_EQ(CMimeTypes({dir / "user-globs2", dir / "globs2"}).Lookup(".png"), "application/x-user");
}

}  // namespace
