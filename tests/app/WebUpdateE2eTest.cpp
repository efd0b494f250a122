// A web update of a system-wide installation on the real desktop. The
// program folder belongs to another account and is read-only, and serves
// its web client from "webkvfs.dat" (version 1). A signed web package
// (version 2) downloaded by an earlier run waits in the user's update
// folder: the next start hands it to the real updater once it holds the
// single instance and ends; the updater installs the web client into the
// user's own web folder and starts the client again, whose pages are now
// version 2, while the program folder stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/UpdateE2eFixture.h"
#include "support/WaitUntil.h"
#include "webfs/WebContentFolder.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

class WebUpdateE2eTest : public UpdateE2eFixture {
 protected:
  void SetUp() override {
    UpdateE2eFixture::SetUp();
    web_ = WebContentFolder::UserFolder();
    update_ = web_.parent_path() / "update" / "Update";
    fs::remove_all(web_);
    fs::remove_all(update_);
    WriteUpdateConfig("https://127.0.0.1:9/");  // never asked: the package is already here

    // The shipped web client, version 1, as an archive; each main page
    // tells its web version.
    const fs::path ui = program_ / "ui";
    const std::string main = update_test::ReadFile(ui / "main.html");
    const std::string probe = "<script src=\"probe.js\"></script>";
    const std::size_t at = main.find(probe);
    ASSERT_NE(at, std::string::npos);
    update_test::WriteFile(ui / "main.html", std::string(main).insert(at, "<script src=\"webver.js\"></script>\n"));
    const fs::path web2 = fs::path(std::getenv("XDG_DATA_HOME")) / "web-2";
    fs::remove_all(web2);
    fs::create_directories(web2);
    fs::copy(ui, web2 / "ui", fs::copy_options::recursive);
    update_test::WriteFile(ui / "webver.js", "window.webVersion = '1';");
    update_test::WriteFile(web2 / "ui" / "webver.js", "window.webVersion = '2';");
    ASSERT_TRUE(update_test::RunQuietly({WEBKVFS_PACK_TOOL, ui.string(), (program_ / "webkvfs.dat").string()}));
    update_test::WriteFile(program_ / "resver.txt", "1");
    fs::remove_all(ui);

    // The package of version 2 and the version description that offered it.
    const fs::path source = web2 / "package";
    fs::create_directories(source);
    ASSERT_TRUE(
        update_test::RunQuietly({WEBKVFS_PACK_TOOL, (web2 / "ui").string(), (source / "webkvfs.dat").string()}));
    update_test::WriteFile(source / "resver.txt", "2");
    MakeSignedPackage(source, update_ / "web-2.vtpkg", "web", "2");
    update_test::WriteFile(update_ / "verinfo.json",
                           R"({"versionCode":"20161113","HtmlVer":"2","HtmlPacketPath":"pkg/web-2.vtpkg"})");

    // Installed system-wide: another account's, read-only.
    ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(program_.c_str(), 0555), 0);
  }
  void TearDown() override {
    ::chmod(program_.c_str(), 0755);
    ::chown(program_.c_str(), 0, 0);
    UpdateE2eFixture::TearDown();
  }

  std::map<std::string, std::string> ShippedWebClient() const {
    return {{"webkvfs.dat", update_test::ReadFile(program_ / "webkvfs.dat")},
            {"resver.txt", update_test::ReadFile(program_ / "resver.txt")}};
  }

  fs::path web_, update_;
};

TEST_F(WebUpdateE2eTest, WaitingWebPackageIsInstalledForTheUserAndServedAfterTheRestart) {
  const auto shipped = ShippedWebClient();
  first_ = Launch();
  ASSERT_TRUE(first_);
  // The start hands the package over and ends before any window opens.
  const std::optional<platform::ExitStatus> exit = first_->WaitFor(20000);
  ASSERT_TRUE(exit) << "the start did not end after handing the package over";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);

  // The updater starts the client again, now with web version 2.
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the client was not started again";
  EXPECT_EQ(Eval("main", "window.webVersion"), Json::Value("2"));
  EXPECT_EQ(update_test::ReadFile(web_ / "resver.txt"), "2");
  EXPECT_EQ(fs::status(web_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(update_ / "web-2.vtpkg"));
  EXPECT_EQ(ShippedWebClient(), shipped);
  for (const char* sibling : {".program.staging", ".program.previous"}) {
    EXPECT_FALSE(fs::exists(program_.parent_path() / sibling)) << sibling;
  }
  Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
}

}  // namespace
}  // namespace vt::test
