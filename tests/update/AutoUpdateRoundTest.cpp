// Whole update rounds on a temporary program folder: the engine asks an
// HTTPS server on loopback (test CA), downloads and checks a signed
// package, and the real updater program installs it and restarts a small
// stand-in client that writes its version into "ran.log" beside the
// program folder.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/MonotonicClock.h"
#include "siblings/applyupd/PackageInstaller.h"
#include "update/AutoUpdateEx.h"
#include "update/InstallJournal.h"
#include "update/InstallResult.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdateTestKit.h"
#include "update/UpdaterRequest.h"
#include "webfs/WebContentFolder.h"

namespace {

using update_test::HttpsFileServer;
using update_test::ReadFile;
using update_test::TempTree;
using update_test::TestKeys;
using update_test::WriteFile;

// It confirms its health as the real client does once its start page has
// loaded: through the install journal beside its folder (and beside the
// user's web folder, which the test names in VT_TEST_WEB_JOURNAL). Only a
// journal that says "swapped" is touched: an old client started by an
// earlier refused run may still be on its way, and a copy it took of a
// journal at another step must never go back over a newer one.
constexpr const char* kStandInClient =
    "#!/bin/sh\n"
    "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
    "echo \"version $(cat \"$here/version.txt\") web $(cat \"$here/resver.txt\")\" >> \"$here/../ran.log\"\n"
    "for j in \"$(dirname \"$here\")/.$(basename \"$here\").journal\" \"$VT_TEST_WEB_JOURNAL\"; do\n"
    "  [ -f \"$j\" ] && grep -q '\"step\":\"swapped\"' \"$j\" &&\n"
    "    sed 's/\"step\":\"swapped\"/\"step\":\"confirmed\"/' \"$j\" > \"$j.$$\" && mv \"$j.$$\" \"$j\"\n"
    "done\n"
    "exit 0\n";

class AutoUpdateRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = tree_.root() / "app";
    data_ = tree_.root() / "data";
    www_ = tree_.root() / "www";
    WriteFile(app_ / "veltrion", kStandInClient);
    ::chmod((app_ / "veltrion").c_str(), 0755);
    WriteFile(app_ / "version.txt", "1");
    WriteFile(app_ / "resver.txt", "1");
    WriteFile(app_ / "webkvfs.dat", "old web");
    std::filesystem::copy_file(VT_APPLYUPD_PROGRAM, app_ / "applyupd");
    std::filesystem::create_directories(www_ / "pkg");
    server_ = std::make_unique<HttpsFileServer>(www_);
    ASSERT_TRUE(server_->ok());
    WriteConfig(server_->BaseUrl(), TestKeys::Get().ca_file.string());

    // The running "old client" the updater waits for.
    client_ = platform::Process::Spawn({"/bin/sleep", "600"});
    ASSERT_TRUE(client_);
    MakeEngine(UpdatePaths{app_ / "veltrion", app_, data_});
  }
  void MakeEngine(const UpdatePaths& paths) {
    engine_ = std::make_unique<AutoUpdateEx>(clock_, paths);
    engine_->SetClientPid(client_->pid());
    engine_->SetNoticeSink([this](const UpdateNotice& notice) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back(notice);
      changed_.notify_all();
    });
  }
  void TearDown() override {
    engine_.reset();
    if (client_) {
      client_->Kill(SIGKILL);
      client_->Wait();
    }
  }

  void WriteConfig(const std::string& base_url, const std::string& ca_file) {
    Json::Value config;
    config["BaseURL"] = base_url;
    config["VerInfoFn"] = "verinfo.json";
    config["UpdatePublicKey"] = TestKeys::Get().public_pem;
    config["CAFile"] = ca_file;
    config["log"] = "1";
    WriteFile(app_ / "cfgfn.txt", Json::writeString(Json::StreamWriterBuilder(), config));
  }
  void PublishVersion(const std::string& json) { WriteFile(www_ / "verinfo.json", json); }
  // A signed package holding `files` (path, content) at www/pkg/<name>;
  // its manifest names `kind` and `version` (by default: a web package for
  // a name starting "web" with the version its "resver.txt" holds, else an
  // application package of version 20161114).
  std::filesystem::path PublishPackage(const std::string& name,
                                       const std::vector<std::pair<std::string, std::string>>& files,
                                       std::string kind = {}, std::string version = {}) {
    const bool web = name.rfind("web", 0) == 0;
    if (kind.empty()) kind = web ? "web" : "application";
    if (version.empty()) {
      version = "20161114";
      for (const auto& [path, content] : files) {
        if (web && path == "resver.txt") version = content;
      }
    }
    const auto source = tree_.root() / ("src-" + name);
    std::filesystem::remove_all(source);
    for (const auto& [path, content] : files) WriteFile(source / path, content);
    const auto package = www_ / "pkg" / name;
    std::string error;
    EXPECT_TRUE(PackageArchive::Write(source, package, kind, version, error)) << error;
    EXPECT_TRUE(PackageSigner::Sign(TestKeys::Get().private_pem, package, PackageVerifier::SignaturePathOf(package)));
    return package;
  }
  UpdateNotice AwaitNotice(int command) {
    std::unique_lock<std::mutex> lock(mutex_);
    UpdateNotice found;
    const bool seen = changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const UpdateNotice& notice : notices_) {
        if (notice.command == command) {
          found = notice;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "no notice " << command;
    return found;
  }
  // The client's end is what the updater waits for.
  void EndOldClient() {
    client_->Kill(SIGTERM);
    client_->Wait();
    client_.reset();
  }
  // Waits (on real processes, at most 30 s) for the stand-in's report.
  std::string AwaitRanLog(const std::string& expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string log;
    while (std::chrono::steady_clock::now() < give_up) {
      log = ReadFile(tree_.root() / "ran.log");
      if (log.find(expected) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return log;
  }
  void AwaitUpdaterGone() {
    // The updater removes the previous folder last, after the client ran.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists(tree_.root() / ".app.previous") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  TempTree tree_;
  std::filesystem::path app_, data_, www_;
  std::unique_ptr<HttpsFileServer> server_;
  std::unique_ptr<platform::Process> client_;
  platform::MonotonicClock clock_;
  std::unique_ptr<AutoUpdateEx> engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UpdateNotice> notices_;
};

TEST_F(AutoUpdateRoundTest, ApplicationUpdateIsInstalledAndTheNewVersionStarts) {
  const std::string library(64 * 1024, 'L');  // large enough to report progress
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}, {"lib/new.so", library}});
  PublishVersion(R"({"versionCode":"20161114","HtmlVer":"1","UpdatePacketPath":"pkg/app-2.vtpkg","desc":"two"})");

  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  EXPECT_EQ(engine_->Description(), "two");
  EXPECT_EQ(engine_->DownloadPacket(), 0);
  const UpdateNotice finished = AwaitNotice(UpdateCommand_DonwloadFinished);
  EXPECT_FALSE(finished.check_failed);
  ASSERT_EQ(engine_->State(), UpdateState_Downloaded);
  EXPECT_GT(engine_->LastDownloadSize(), 64 * 1024);

  ASSERT_TRUE(engine_->Setup());
  EXPECT_EQ(AwaitNotice(UpdateCommand_HandedOver).value, 0);
  EXPECT_EQ(engine_->State(), kUpdateDone);
  EXPECT_TRUE(std::filesystem::exists(app_ / "applyupd_ex"));
  // Nothing changes while the old client runs.
  EXPECT_EQ(ReadFile(app_ / "version.txt"), "1");

  EndOldClient();
  EXPECT_NE(AwaitRanLog("version 2").find("version 2 web 1"), std::string::npos);
  AwaitUpdaterGone();
  EXPECT_EQ(ReadFile(app_ / "lib" / "new.so"), library);
  EXPECT_EQ(ReadFile(app_ / "webkvfs.dat"), "old web");  // untouched files carried over
  EXPECT_FALSE(std::filesystem::exists(tree_.root() / ".app.previous"));
  EXPECT_FALSE(std::filesystem::exists(tree_.root() / ".app.staging"));
  EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));
}

TEST_F(AutoUpdateRoundTest, WebPackageSwapsTheArchive) {
  PublishPackage("web-2.vtpkg", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161113","HtmlVer":"2","HtmlPacketPath":"pkg/web-2.vtpkg"})");

  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  EXPECT_EQ(engine_->DownloadPacket(), 0);
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  ASSERT_TRUE(engine_->Setup());
  EXPECT_EQ(AwaitNotice(UpdateCommand_HandedOver).value, 1);

  EndOldClient();
  EXPECT_NE(AwaitRanLog("web 2").find("version 1 web 2"), std::string::npos);
  AwaitUpdaterGone();
  EXPECT_EQ(ReadFile(app_ / "webkvfs.dat"), "new web");
}

TEST_F(AutoUpdateRoundTest, TamperedPackageIsRefusedDeletedAndNothingRuns) {
  const auto package = PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  WriteFile(package, ReadFile(package) + "appended");
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");

  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  EXPECT_EQ(engine_->DownloadPacket(), 0);
  const UpdateNotice finished = AwaitNotice(UpdateCommand_DonwloadFinished);
  EXPECT_TRUE(finished.check_failed);
  EXPECT_STREQ(finished.text, AutoUpdateEx::kCheckFailedText);
  EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));
  EXPECT_FALSE(engine_->Setup());
  EXPECT_FALSE(std::filesystem::exists(app_ / "applyupd_ex"));
  EXPECT_EQ(ReadFile(app_ / "version.txt"), "1");
  EXPECT_NE(ReadFile(app_ / "autoupdate.txt").find("bad signature"), std::string::npos);
}

TEST_F(AutoUpdateRoundTest, UpdaterChecksThePackageAgainAndKeepsTheOldVersion) {
  // Signed when the client looked, changed before the updater ran.
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  const auto package = data_ / "Update" / "app-2.vtpkg";
  std::filesystem::create_directories(package.parent_path());
  std::filesystem::copy_file(www_ / "pkg" / "app-2.vtpkg", package);
  std::filesystem::copy_file(www_ / "pkg" / "app-2.vtpkg.sig", PackageVerifier::SignaturePathOf(package));
  WriteFile(package, ReadFile(package) + "x");

  UpdaterRequest request;
  request.mode = UpdaterRequest::Mode::kInstall;
  request.exe_name = (app_ / "veltrion").string();
  request.work_dir = app_.string();
  request.update_name = package.string();
  request.kind = "application";
  request.current_version = "20161113";
  EndOldClient();
  std::unique_ptr<platform::Process> gone = platform::Process::Spawn({"/bin/true"});
  request.pid = gone->pid();
  gone->Wait();
  std::unique_ptr<platform::Process> updater = platform::Process::Spawn(request.ToArgv((app_ / "applyupd").string()));
  ASSERT_TRUE(updater);
  const platform::ExitStatus status = updater->Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_NE(status.code, 0);
  EXPECT_NE(AwaitRanLog("version 1").find("version 1 web 1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(ReadFile(app_ / "version.txt"), "1");
}

TEST_F(AutoUpdateRoundTest, NewVersionThatCannotStartIsRolledBack) {
  PublishPackage("app-2.vtpkg", {{"veltrion", "#!/bin/sh\nexit 3\n"}, {"version.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  engine_->DownloadPacket();
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  ASSERT_TRUE(engine_->Setup());
  EndOldClient();
  EXPECT_NE(AwaitRanLog("version 1").find("version 1 web 1"), std::string::npos);
  EXPECT_EQ(ReadFile(app_ / "version.txt"), "1");
}

TEST_F(AutoUpdateRoundTest, RequestedCheckReportsItsResultAndDownloadsOnlyWhenAsked) {
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  engine_->CheckForUpdates(false);
  EXPECT_EQ(AwaitNotice(kUpdateNoticeCheckResult).value, 1);
  EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));

  engine_->DownloadOfferedUpdate();
  const UpdateNotice finished = AwaitNotice(UpdateCommand_DonwloadFinished);
  EXPECT_EQ(finished.value, 1);  // interactive
  EXPECT_FALSE(finished.check_failed);
  EXPECT_TRUE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));
  // The download the person asked for then answers as a check that found
  // a checked package (the tray offers it too).
  std::unique_lock<std::mutex> lock(mutex_);
  EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] {
    return std::any_of(notices_.begin(), notices_.end(), [](const UpdateNotice& notice) {
      return notice.command == kUpdateNoticeCheckResult && notice.value == 2;
    });
  }));
}

TEST_F(AutoUpdateRoundTest, RestartWaitsForTheClientAndStartsItAgain) {
  ASSERT_TRUE(engine_->AutoUpdate::ReloadExe());
  EXPECT_FALSE(std::filesystem::exists(tree_.root() / "ran.log"));
  EndOldClient();
  EXPECT_NE(AwaitRanLog("version 1").find("version 1 web 1"), std::string::npos);
}

TEST_F(AutoUpdateRoundTest, NothingIsOfferedWhenVersionsAreEqual) {
  PublishVersion(R"({"versionCode":"20161113","HtmlVer":"1"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 0);
  EXPECT_EQ(engine_->State(), kUpdateIdle);
}

// The periodic passes pass over an ignored version, and only that one: a
// newer web package still comes through. A check the person asks for
// offers the ignored version all the same.
TEST_F(AutoUpdateRoundTest, IgnoredVersionIsSkippedByThePeriodicPassesOnly) {
  PublishPackage("web-2.vtpkg", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}});
  PublishVersion(
      R"({"versionCode":"20161114","HtmlVer":"2","UpdatePacketPath":"pkg/app-2.vtpkg","HtmlPacketPath":"pkg/web-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  engine_->Respond();  // the application version is on offer: it is ignored
  EXPECT_EQ(ReadFile(data_ / "PassVer.txt"), "20161114");

  engine_->Run();  // a periodic pass: the web package is fetched instead
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  EXPECT_TRUE(std::filesystem::exists(engine_->PackagePath(PackageKind::kWeb)));
  EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));
  EXPECT_NE(ReadFile(app_ / "autoupdate.txt").find("此版本已被忽略"), std::string::npos);

  // Asked for, the ignored application version is offered again.
  engine_->CheckForUpdates(false);
  std::unique_lock<std::mutex> lock(mutex_);
  EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] {
    return std::any_of(notices_.begin(), notices_.end(), [](const UpdateNotice& notice) {
      return notice.command == kUpdateNoticeCheckResult && notice.value == 1;
    });
  }));
}

TEST_F(AutoUpdateRoundTest, RefusedChannelsAndMissingPiecesStopTheRound) {
  // Certificates are checked: without the test CA the server is not trusted.
  WriteConfig(server_->BaseUrl(), "");
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 0);
  EXPECT_EQ(engine_->State(), kUpdateFailed);

  // Plain http is never spoken, not even to fetch the description.
  std::string http_base = server_->BaseUrl();
  http_base.replace(0, 5, "http");
  WriteConfig(http_base, TestKeys::Get().ca_file.string());
  EXPECT_EQ(engine_->IsNeedUpdate(), 0);
  EXPECT_EQ(engine_->State(), kUpdateFailed);

  // A package address with another scheme is not fetched.
  WriteConfig(server_->BaseUrl(), TestKeys::Get().ca_file.string());
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"http://127.0.0.1:1/app-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  EXPECT_EQ(engine_->DownloadPacket(), 0);
  EXPECT_EQ(engine_->State(), kUpdateFailed);

  // Without a configuration there is no round at all.
  std::filesystem::remove(app_ / "cfgfn.txt");
  EXPECT_EQ(engine_->IsNeedUpdate(), 0);
}

TEST_F(AutoUpdateRoundTest, WithoutACopyOfTheUpdaterNothingIsHandedOver) {
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  engine_->DownloadPacket();
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  std::filesystem::remove(app_ / "applyupd");
  EXPECT_FALSE(engine_->Setup());
  EXPECT_EQ(engine_->State(), kUpdateFailed);
  EXPECT_FALSE(std::filesystem::exists(app_ / "applyupd_ex"));
}

TEST_F(AutoUpdateRoundTest, WaitingPackageIsInstalledAtStartUpOnlyWhenItsSignatureHolds) {
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  engine_->DownloadPacket();
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  const auto package = engine_->PackagePath(PackageKind::kApplication);

  // A later start: a damaged waiting package is deleted, nothing is run.
  const std::string good = ReadFile(package);
  const std::string signature = ReadFile(PackageVerifier::SignaturePathOf(package));
  WriteFile(package, good + "x");
  EXPECT_FALSE(engine_->SetupLocalFile());
  EXPECT_FALSE(std::filesystem::exists(package));

  WriteFile(package, good);
  WriteFile(PackageVerifier::SignaturePathOf(package), signature);
  EXPECT_TRUE(engine_->SetupLocalFile());
  EndOldClient();
  EXPECT_NE(AwaitRanLog("version 2").find("version 2"), std::string::npos);
  AwaitUpdaterGone();
}

}  // namespace

// Root can write into a packaged /usr/lib folder, so ownership and mode
// alone would let a client run as root replace files the package manager
// owns; the package's marker decides then.
TEST_F(AutoUpdateRoundTest, SystemInstallIsAForeignFolderOrOneThePackageMarks) {
  EXPECT_FALSE(AutoUpdateEx::IsSystemInstall(app_));
  EXPECT_TRUE(AutoUpdateEx::IsSystemInstall(app_ / "missing"));
  { std::ofstream(app_ / AutoUpdate::kPackageMarkerFileName) << "package\n"; }
  EXPECT_TRUE(AutoUpdateEx::IsSystemInstall(app_));
  std::filesystem::remove(app_ / AutoUpdate::kPackageMarkerFileName);
  ASSERT_EQ(::chown(app_.c_str(), 65534, 65534), 0);
  EXPECT_TRUE(AutoUpdateEx::IsSystemInstall(app_));
}

TEST_F(AutoUpdateRoundTest, SystemWideInstallationLeavesProgramUpdatesToThePackageManager) {
  PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  // The program folder belongs to another account, as under /usr or /opt.
  ASSERT_EQ(::chown(app_.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(AutoUpdateEx::IsSystemInstall(app_));
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);  // the offer is still shown

  engine_->DownloadOfferedUpdate();
  const UpdateNotice refused = AwaitNotice(kUpdateNoticeRefused);
  EXPECT_STREQ(refused.text, AutoUpdateEx::kSystemInstallText);
  EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication)));
  EXPECT_NE(engine_->State(), UpdateState_Downloading);

  engine_->InstallUpdatePackage();
  EXPECT_FALSE(std::filesystem::exists(app_ / "applyupd_ex"));
  std::lock_guard<std::mutex> lock(mutex_);
  for (const UpdateNotice& notice : notices_) EXPECT_NE(notice.command, UpdateCommand_HandedOver);
}

namespace {

// A system-wide installation: the program folder belongs to another account
// and is read-only (tests run as root, whom the mode alone would not stop,
// so the snapshot shows whether anything was written there).
class SystemInstallRoundTest : public AutoUpdateRoundTest {
 protected:
  void SetUp() override {
    AutoUpdateRoundTest::SetUp();
    web_ = WebContentFolder::UserFolder();
    std::filesystem::remove_all(web_);
    ::setenv("VT_TEST_WEB_JOURNAL", InstallJournal(web_).JournalPath().c_str(), 1);
    MakeEngine(UpdatePaths{app_ / "veltrion", app_, data_, web_});
    ASSERT_EQ(::chown(app_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(app_.c_str(), 0555), 0);
    ASSERT_TRUE(AutoUpdateEx::IsSystemInstall(app_));
    before_ = Snapshot(app_);
  }
  void TearDown() override {
    AutoUpdateRoundTest::TearDown();
    ::unsetenv("VT_TEST_WEB_JOURNAL");
    std::filesystem::remove_all(web_);
  }
  static std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      files[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
    }
    return files;
  }
  // The updater run by hand for `package`, sent to `web_dir`.
  int RunUpdater(const std::filesystem::path& package, const std::string& web_dir) {
    UpdaterRequest request;
    request.mode = UpdaterRequest::Mode::kInstall;
    request.exe_name = (app_ / "veltrion").string();
    request.work_dir = app_.string();
    request.update_name = package.string();
    request.web_dir = web_dir;
    request.kind = "web";
    request.current_version = "1";
    std::unique_ptr<platform::Process> gone = platform::Process::Spawn({"/bin/true"});
    request.pid = gone->pid();
    gone->Wait();
    std::unique_ptr<platform::Process> updater = platform::Process::Spawn(request.ToArgv((app_ / "applyupd").string()));
    const platform::ExitStatus status = updater->Wait();
    return status.exited ? status.code : -1;
  }

  std::filesystem::path web_;
  std::map<std::string, std::string> before_;
};

TEST_F(SystemInstallRoundTest, WebPackageLandsInTheUsersWebFolderAndBecomesTheCurrentVersion) {
  PublishPackage("web-2.vtpkg", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}});
  PublishVersion(R"({"versionCode":"20161113","HtmlVer":"2","HtmlPacketPath":"pkg/web-2.vtpkg"})");
  EXPECT_EQ(engine_->IsNeedUpdate(), 1);
  EXPECT_EQ(engine_->DownloadPacket(), 0);
  EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed);
  const auto package = engine_->PackagePath(PackageKind::kWeb);
  ASSERT_TRUE(engine_->Setup());
  EXPECT_EQ(AwaitNotice(UpdateCommand_HandedOver).value, 1);

  EndOldClient();
  EXPECT_NE(AwaitRanLog("version 1").find("version 1 web 1"), std::string::npos);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::exists(package) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ReadFile(web_ / "webkvfs.dat"), "new web");
  EXPECT_EQ(ReadFile(web_ / "resver.txt"), "2");
  EXPECT_EQ(std::filesystem::status(web_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(Snapshot(app_), before_);
  EXPECT_FALSE(std::filesystem::exists(tree_.root() / ".app.staging"));
  EXPECT_FALSE(std::filesystem::exists(web_.parent_path() / ".web.staging"));

  // The engine now asks about the version the client serves: nothing newer.
  EXPECT_EQ(engine_->IsNeedUpdate(), 0);
}

TEST_F(SystemInstallRoundTest, WaitingProgramPackageIsDroppedAtStartUp) {
  // Left from the time the installation was the user's own.
  const auto published = PublishPackage("app-2.vtpkg", {{"version.txt", "2"}});
  const auto package = data_ / "Update" / "app-2.vtpkg";
  std::filesystem::create_directories(package.parent_path());
  std::filesystem::copy_file(published, package);
  std::filesystem::copy_file(PackageVerifier::SignaturePathOf(published), PackageVerifier::SignaturePathOf(package));
  WriteFile(data_ / "Update" / "verinfo.json", R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");

  EXPECT_FALSE(engine_->SetupLocalFile());
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_EQ(Snapshot(app_), before_);
}

TEST_F(SystemInstallRoundTest, UpdaterInstallsPerUserOnlyInsideTheUsersDataFolder) {
  const auto published = PublishPackage("web-2.vtpkg", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}});
  const auto package = data_ / "web-2.vtpkg";
  auto stage = [&](const std::filesystem::path& from) {
    std::filesystem::create_directories(data_);
    std::filesystem::copy_file(from, package, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(PackageVerifier::SignaturePathOf(from), PackageVerifier::SignaturePathOf(package),
                               std::filesystem::copy_options::overwrite_existing);
  };
  const std::filesystem::path outside = tree_.root() / "elsewhere";
  const std::filesystem::path user_folder = web_.parent_path();
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, user_folder / "link");
  struct Case {
    std::string web_dir;
    const char* why;
  };
  const std::vector<Case> refused = {
      {outside.string(), "outside the data home"},
      {"relative/web", "relative"},
      {(user_folder / ".." / ".." / ".." / ".." / "elsewhere").string(), "climbs out"},
      {user_folder.string(), "the per-user folder itself"},
      {(user_folder / "link" / "web").string(), "through a link to outside"},
  };
  EndOldClient();
  for (const Case& c : refused) {
    stage(published);
    EXPECT_EQ(RunUpdater(package, c.web_dir), 9) << c.why;
    // Refused packages go: one left would be handed over again at every start.
    EXPECT_FALSE(std::filesystem::exists(package)) << c.why;
    EXPECT_FALSE(std::filesystem::exists(PackageVerifier::SignaturePathOf(package))) << c.why;
    EXPECT_FALSE(std::filesystem::exists(outside / "web")) << c.why;
    EXPECT_FALSE(std::filesystem::exists(outside / "webkvfs.dat")) << c.why;
    EXPECT_FALSE(std::filesystem::exists(user_folder / "webkvfs.dat")) << c.why;
  }
  std::filesystem::remove(user_folder / "link");

  // A package with anything besides the web client is not a web package.
  stage(PublishPackage("mixed.vtpkg", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}, {"veltrion", "x"}}));
  EXPECT_EQ(RunUpdater(package, web_.string()), PackageInstaller::kExitRefused);
  EXPECT_FALSE(std::filesystem::exists(web_));
  EXPECT_FALSE(std::filesystem::exists(package));

  stage(published);
  EXPECT_EQ(RunUpdater(package, web_.string()), 0);
  EXPECT_EQ(ReadFile(web_ / "resver.txt"), "2");
  EXPECT_EQ(Snapshot(app_), before_);
}

}  // namespace

namespace {

// Packages the updater cannot put in place end with the old client running,
// the package set aside and the reason kept: the next start does not hand
// the package over again (no restart loop) and tells the person why.
TEST_F(AutoUpdateRoundTest, APackageThatCannotBeInstalledEndsInTheOldClientAndAMessage) {
  const std::filesystem::path outside = tree_.root() / "outside";
  std::filesystem::create_directories(outside);
  const struct {
    const char* why;
    std::function<void()> arrange;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      // A signed entry under a linked folder would land outside the program.
      {"link on the way",
       [&] { std::filesystem::create_directory_symlink(outside, app_ / "plugins"); },
       {{"version.txt", "2"}, {"plugins/evil.so", "x"}}},
      // A file where the old version has a folder full of files.
      {"folder in the way",
       [&] { WriteFile(app_ / "lib" / "keep.so", "keep"); },
       {{"version.txt", "2"}, {"lib", "not a folder"}}},
  };
  for (const auto& c : cases) {
    c.arrange();
    PublishPackage("app-2.vtpkg", c.files);
    PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
    ASSERT_EQ(engine_->IsNeedUpdate(), 1) << c.why;
    engine_->DownloadPacket();
    EXPECT_FALSE(AwaitNotice(UpdateCommand_DonwloadFinished).check_failed) << c.why;
    const auto package = engine_->PackagePath(PackageKind::kApplication);
    ASSERT_TRUE(engine_->Setup()) << c.why;
    EndOldClient();
    EXPECT_NE(AwaitRanLog("version 1").find("version 1 web 1"), std::string::npos) << c.why;
    EXPECT_EQ(ReadFile(app_ / "version.txt"), "1") << c.why;
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << c.why;
    EXPECT_FALSE(std::filesystem::exists(InstallJournal(app_).Staging())) << c.why;
    // Set aside: the next start finds nothing to hand over.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists(package) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(std::filesystem::exists(package)) << c.why;

    // The next start: nothing handed over, and the reason reaches the window once.
    client_ = platform::Process::Spawn({"/bin/sleep", "600"});
    MakeEngine(UpdatePaths{app_ / "veltrion", app_, data_});
    EXPECT_FALSE(engine_->SetupLocalFile()) << c.why;
    engine_->StartUpdateThread();
    const UpdateNotice failed = AwaitNotice(kUpdateNoticeInstallFailed);
    EXPECT_NE(failed.detail.find("cannot prepare"), std::string::npos) << c.why << ": " << failed.detail;
    engine_->Stop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.clear();
    }
    MakeEngine(UpdatePaths{app_ / "veltrion", app_, data_});
    engine_->StartUpdateThread();
    engine_->Stop();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const UpdateNotice& notice : notices_) EXPECT_NE(notice.command, kUpdateNoticeInstallFailed) << c.why;
      notices_.clear();
    }
    std::filesystem::remove_all(tree_.root() / "ran.log");
    std::filesystem::remove(app_ / "plugins");
    std::filesystem::remove_all(app_ / "lib");
    MakeEngine(UpdatePaths{app_ / "veltrion", app_, data_});
  }
}

// The signed manifest, not the unsigned version description, says what a
// package is: an older build, one of the other kind and one of another
// product are refused with the reason in the update window, and deleted.
TEST_F(AutoUpdateRoundTest, OlderOtherKindOrForeignPackagesAreRefusedWithTheReason) {
  const struct {
    const char* why;
    std::string kind, version;
    const char* reason;
  } cases[] = {
      {"older build", "application", "20161112", "not newer"},
      {"same build again", "application", "20161113", "not newer"},
      {"web package as program", "web", "20161114", "not a application package"},
  };
  for (const auto& c : cases) {
    PublishPackage("app-2.vtpkg", {{"version.txt", "2"}}, c.kind, c.version);
    // The description claims a newer version, as a compromised server would.
    PublishVersion(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
    ASSERT_EQ(engine_->IsNeedUpdate(), 1) << c.why;
    engine_->DownloadPacket();
    const UpdateNotice finished = AwaitNotice(UpdateCommand_DonwloadFinished);
    EXPECT_TRUE(finished.check_failed) << c.why;
    EXPECT_NE(finished.detail.find(c.reason), std::string::npos) << c.why << ": " << finished.detail;
    EXPECT_FALSE(std::filesystem::exists(engine_->PackagePath(PackageKind::kApplication))) << c.why;
    EXPECT_FALSE(engine_->Setup()) << c.why;
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
  }
  EXPECT_EQ(ReadFile(app_ / "version.txt"), "1");
}

// The updater holds to the same rules whoever calls it: a web package
// whose version file claims more than its signed manifest, and a package
// for the other kind, are refused and reported.
TEST_F(AutoUpdateRoundTest, UpdaterRefusesAWebPackageWhoseVersionFileDiffersFromItsManifest) {
  const auto staged = data_ / "Update" / "web-2.vtpkg";
  const struct {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;
    std::string request_kind;
    const char* reason;
  } cases[] = {
      {"pinned version", {{"webkvfs.dat", "new web"}, {"resver.txt", "99999999"}}, "web", "differs from its manifest"},
      {"other kind", {{"webkvfs.dat", "new web"}, {"resver.txt", "2"}}, "application", "not a application package"},
  };
  EndOldClient();
  for (const auto& c : cases) {
    const auto published = PublishPackage("web-2.vtpkg", c.files, "web", "2");
    std::filesystem::create_directories(staged.parent_path());
    std::filesystem::copy_file(published, staged, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(PackageVerifier::SignaturePathOf(published), PackageVerifier::SignaturePathOf(staged),
                               std::filesystem::copy_options::overwrite_existing);
    UpdaterRequest request;
    request.mode = UpdaterRequest::Mode::kInstall;
    request.exe_name = (app_ / "veltrion").string();
    request.work_dir = app_.string();
    request.update_name = staged.string();
    request.kind = c.request_kind;
    request.current_version = c.request_kind == "web" ? "1" : "20161113";
    std::unique_ptr<platform::Process> updater = platform::Process::Spawn(request.ToArgv((app_ / "applyupd").string()));
    const platform::ExitStatus status = updater->Wait();
    EXPECT_TRUE(status.exited && status.code == PackageInstaller::kExitRefused) << c.why;
    const std::optional<InstallResult> result = InstallResult::Read(staged.parent_path());
    ASSERT_TRUE(result) << c.why;
    EXPECT_NE(result->reason.find(c.reason), std::string::npos) << c.why << ": " << result->reason;
    EXPECT_EQ(ReadFile(app_ / "resver.txt"), "1") << c.why;
    EXPECT_FALSE(std::filesystem::exists(staged)) << c.why;
  }
}

}  // namespace

namespace {

// Without an update server there is nobody to ask: the check says so (not
// "failed", not "current") and the log names what is missing, whatever
// "log" says.
TEST_F(AutoUpdateRoundTest, WithoutAServerTheCheckSaysUpdatesAreNotConfigured) {
  const struct {
    const char* why;
    std::optional<std::string> config;
    const char* logged;
  } cases[] = {
      {"no file", std::nullopt, "update check not configured: no cfgfn.txt"},
      {"no BaseURL", R"({"VerInfoFn":"verinfo.json"})", R"(update check not configured: no "BaseURL" in cfgfn.txt)"},
      {"empty BaseURL", R"({"BaseURL":"","VerInfoFn":"verinfo.json"})",
       R"(update check not configured: no "BaseURL" in cfgfn.txt)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(app_ / "cfgfn.txt");
    std::filesystem::remove(app_ / "autoupdate.txt");
    if (c.config) WriteFile(app_ / "cfgfn.txt", *c.config);
    engine_->CheckOnce();
    EXPECT_EQ(AwaitNotice(kUpdateNoticeCheckResult).value, kCheckResultNotConfigured) << c.why;
    EXPECT_NE(ReadFile(app_ / "autoupdate.txt").find(c.logged), std::string::npos) << c.why;
    std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
  }
  // Nothing on offer: the update actions answer false and say why.
  EXPECT_FALSE(engine_->InstallUpdatePackage());
  EXPECT_EQ(engine_->LastActionRefusal(), "no downloaded update to install");
  EXPECT_FALSE(engine_->IgnoreUpdatePackage());
  EXPECT_EQ(engine_->LastActionRefusal(), "no newer version on offer to ignore");
  EXPECT_FALSE(std::filesystem::exists(data_ / "PassVer.txt"));
}

}  // namespace
