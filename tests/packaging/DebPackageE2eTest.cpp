// The Debian package as it ships: scripts/build-deb packs the build tree,
// the package's control fields and file list are what a system-wide
// installation needs, and the client installed from it (unpacked into a
// scratch root whose program folder the user cannot write, started through
// the scratch /usr/bin/veltrion with a fresh home) shows its main panel on
// the real desktop and refuses a program update, which belongs to the
// package manager. A test run as root starts the client as the unprivileged
// user "nobody", as a person's session would, since root may write into any
// folder.
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/AppE2eFixture.h"
#include "app/TrayAboutStep.h"
#include "app/TrayerHost.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdateTestKit.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUnprivilegedId = 65534;  // "nobody"
constexpr const char* kProgramFolder = "usr/lib/veltrion";

struct RunResult {
  bool ok = false;  // exited with 0
  std::string out;
};

RunResult RunProgram(const std::vector<std::string>& argv) {
  const fs::path out = makeTempDir("run") / "stdout";
  platform::SpawnOptions options;
  options.search_path = true;
  options.stdout_file = out.string();
  std::unique_ptr<platform::Process> process = platform::Process::Spawn(argv, options);
  if (!process) return {};
  const platform::ExitStatus status = process->Wait();
  return {status.exited && status.code == 0, readFile(out)};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The package names of a Depends field, versions and alternatives aside.
std::set<std::string> DependedPackages(const std::string& depends) {
  std::set<std::string> names;
  std::string name;
  bool in_name = true;
  for (char c : depends + ",") {
    if (c == ',' || c == '|') {
      if (!name.empty()) names.insert(name);
      name.clear();
      in_name = true;
    } else if (c == ' ' || c == '(') {
      if (!name.empty()) in_name = false;
    } else if (in_name) {
      name += c;
    }
  }
  return names;
}

void SetWritable(const fs::path& folder, bool writable) {
  std::vector<fs::path> paths{folder};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink()) paths.push_back(entry.path());
  }
  for (const fs::path& path : paths) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
  }
}

// The one .deb, built once for the whole test program from the build tree
// (every packaged target is a dependency of the test).
const fs::path& BuiltPackage() {
  static const fs::path package = [] {
    const RunResult built = RunProgram(
        {VT_BUILD_DEB_SCRIPT, "--no-build", "--build-dir", VT_BUILD_TREE, "--output", makeTempDir("deb").string()});
    const std::vector<std::string> lines = Lines(built.out);
    return built.ok && !lines.empty() ? fs::path(lines.back()) : fs::path();
  }();
  return package;
}

// Every path below `folder`, one a line.
std::string Listing(const fs::path& folder) {
  std::string text;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    text += "\n" + it->path().string();
  }
  return text;
}

class DebPackageE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    ASSERT_FALSE(BuiltPackage().empty()) << "scripts/build-deb failed";
    // Folders the unprivileged user must reach: not under the test's
    // private scratch folders.
    char pattern[] = "/tmp/veltrion-deb-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    root_ = scratch_ / "root";
    home_ = scratch_ / "home";
  }

  void TearDown() override {
    AppE2eTest::TearDown();
    std::error_code ec;
    if (fs::exists(root_ / kProgramFolder)) SetWritable(root_ / kProgramFolder, true);
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  fs::path InstalledProgramFolder() const { return root_ / kProgramFolder; }

  // Unpacks the package into the scratch root; the program folder is then
  // the system's: read-only to the user.
  void InstallPackage() {
    fs::create_directories(root_);
    ASSERT_TRUE(RunProgram({"dpkg-deb", "-x", BuiltPackage().string(), root_.string()}).ok);
    SetWritable(InstalledProgramFolder(), false);
  }

  // A fresh home and XDG folders of the user who runs the client (".local"
  // is the person's own too, as in any home: the state folder goes there).
  void MakeHome() {
    for (const char* folder : {"", ".local", ".local/share", ".config", ".cache", "run"}) {
      const fs::path path = home_ / folder;
      fs::create_directories(path);
      fs::permissions(path, fs::perms::owner_all);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
      }
    }
  }

  // Starts the installed client as a person does: the command in the
  // scratch /usr/bin, a fresh home, nothing of the test's environment.
  void LaunchInstalled() {
    platform::SpawnOptions options;
    options.search_path = true;
    for (const char* name : {"VELTRION_BACKEND", "VELTRION_PROGRAM_DIR", "VELTRION_WEBEXT_DIR", "VELTRION_KOBJ_PREFIX",
                             "VELTRION_TEST_ROOT", "TMPDIR"}) {
      options.environment[name] = std::nullopt;
    }
    options.environment["HOME"] = home_.string();
    options.environment["XDG_DATA_HOME"] = (home_ / ".local/share").string();
    options.environment["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    options.environment["XDG_CACHE_HOME"] = (home_ / ".cache").string();
    options.environment["XDG_RUNTIME_DIR"] = (home_ / "run").string();
    options.environment["DISPLAY"] = desktop_.display();
    options.working_folder = home_.string();
    options.stderr_file = (scratch_ / "veltrion-stderr.txt").string();
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
      argv = {"setpriv", "--reuid=" + std::to_string(kUnprivilegedId), "--regid=" + std::to_string(kUnprivilegedId),
              "--clear-groups", "--"};
    }
    argv.push_back((root_ / "usr/bin/veltrion").string());
    first_ = platform::Process::Spawn(argv, options);
    ASSERT_TRUE(first_);
  }

  std::optional<X11Window> AwaitWindow(const std::string& title) {
    std::optional<X11Window> window;
    WaitUntil([&] { return (window = FindViewableWindow(0, title)).has_value(); }, kPageTimeoutMs);
    return window;
  }

  // The screen row of the middle of the tallest block of non-white rows in
  // the window's centre column below `from_y`: a button (its 32 pixels are
  // far more than any line of text); nullopt while there is none.
  std::optional<int> ButtonRow(const X11Window& window, int from_y) {
    const std::vector<Rgb> column =
        input().PixelsIn(window.x + window.width / 2 - 30, window.y + from_y, 1, window.height - from_y - 4);
    int first = -1, last = -1, run_start = -1;
    for (int i = 0; i <= static_cast<int>(column.size()); ++i) {
      const bool dark = i < static_cast<int>(column.size()) && column[i].Brightness() < 3 * 253;
      if (dark && run_start < 0) run_start = i;
      if (!dark && run_start >= 0) {
        if (i - 1 - run_start > last - first) first = run_start, last = i - 1;
        run_start = -1;
      }
    }
    if (first < 0 || last - first < 24) return std::nullopt;
    return window.y + from_y + (first + last) / 2;
  }

  // How wide the red text in the window runs, in pixels.
  int RedTextWidth(const X11Window& window) {
    const std::vector<Rgb> pixels = input().PixelsIn(window.x, window.y, window.width, window.height);
    int left = window.width, right = -1;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const Rgb& p = pixels[i];
      if (p.red > 200 && p.green < 90 && p.blue < 90) {
        const int x = static_cast<int>(i % window.width);
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    return right < 0 ? 0 : right - left + 1;
  }

  fs::path scratch_, root_, home_;
};

TEST_F(DebPackageE2eTest, ControlFieldsAndFilesDescribeASystemInstall) {
  const std::string deb = BuiltPackage().string();
  std::map<std::string, std::string> field;
  for (const char* name : {"Package", "Version", "Architecture", "Maintainer", "Depends", "Description"}) {
    const RunResult read = RunProgram({"dpkg-deb", "-f", deb, name});
    ASSERT_TRUE(read.ok) << name;
    field[name] = Lines(read.out).empty() ? "" : Lines(read.out).front();
  }
  EXPECT_EQ(field["Package"], "veltrion");
  EXPECT_EQ(field["Version"], VT_PROJECT_VERSION);
  EXPECT_EQ(field["Architecture"], Lines(RunProgram({"dpkg", "--print-architecture"}).out).at(0));
  EXPECT_NE(field["Maintainer"].find("@example.org>"), std::string::npos) << field["Maintainer"];
  EXPECT_FALSE(field["Description"].empty());

  // The whole file list: owner, mode and path of each entry.
  std::map<std::string, std::string> mode_of;
  for (const std::string& line : Lines(RunProgram({"dpkg-deb", "-c", deb}).out)) {
    std::istringstream columns(line);
    std::string mode, owner, size, day, time, path;
    columns >> mode >> owner >> size >> day >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == ".") continue;
    mode_of[path.substr(1)] = mode;
  }
  const std::map<std::string, std::string> expected{
      {"/usr/bin/veltrion", "lrwxrwxrwx"},
      {"/usr/lib/veltrion/veltrion", "-rwxr-xr-x"},
      {"/usr/lib/veltrion/veltrion-crashbox", "-rwxr-xr-x"},
      {"/usr/lib/veltrion/applyupd", "-rwxr-xr-x"},
      {"/usr/lib/veltrion/veltrion-snaptool", "-rwxr-xr-x"},
      {"/usr/lib/veltrion/liboasign.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/libnetfetch.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/libnetsend.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/libacctlink.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/libvoicesig.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/webext/libveltrion_webext.so", "-rw-r--r--"},
      {"/usr/lib/veltrion/webkvfs.dat", "-rw-r--r--"},
      {"/usr/lib/veltrion/Global.wav", "-rw-r--r--"},
      {"/usr/lib/veltrion/system.wav", "-rw-r--r--"},
      {"/usr/lib/veltrion/msg.wav", "-rw-r--r--"},
      {"/usr/lib/veltrion/yjm.mp3", "-rw-r--r--"},
      {"/usr/lib/veltrion/resver.txt", "-rw-r--r--"},
      {"/usr/lib/veltrion/installed-by-package.txt", "-rw-r--r--"},
      {"/usr/share/applications/veltrion.desktop", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/16x16/apps/veltrion.png", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/48x48/apps/veltrion.png", "-rw-r--r--"},
      {"/usr/share/icons/hicolor/256x256/apps/veltrion.png", "-rw-r--r--"},
  };
  for (const auto& [path, mode] : expected) {
    EXPECT_EQ(mode_of.count(path) ? mode_of.at(path) : "missing", mode) << path;
  }
  // Nothing else: folders of the layout, and the icon in its sizes.
  for (const auto& [path, mode] : mode_of) {
    if (expected.count(path)) continue;
    const bool folder = mode == "drwxr-xr-x";
    const bool icon = path.starts_with("/usr/share/icons/hicolor/") && path.ends_with("/apps/veltrion.png");
    EXPECT_TRUE(icon ? mode == "-rw-r--r--" : folder) << "unexpected " << mode << " " << path;
  }

  // Every library the binaries link comes from a package named in Depends.
  InstallPackage();
  std::set<std::string> needed;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".so") && (::access(entry.path().c_str(), X_OK) != 0)) continue;
    for (const std::string& line : Lines(RunProgram({"readelf", "-d", entry.path().string()}).out)) {
      const std::size_t at = line.find("Shared library: [");
      if (at != std::string::npos) needed.insert(line.substr(at + 17, line.find(']', at) - at - 17));
    }
  }
  ASSERT_TRUE(needed.count("libwebkit2gtk-4.1.so.0")) << "no linked libraries found";
  std::vector<std::string> query{"dpkg-query", "-S"};
  for (const std::string& soname : needed) query.push_back("*/" + soname);
  const std::set<std::string> depends = DependedPackages(field["Depends"]);
  std::map<std::string, bool> covered;
  for (const std::string& soname : needed) covered[soname] = false;
  for (const std::string& line : Lines(RunProgram(query).out)) {
    // "libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so.1"
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string soname = fs::path(line.substr(colon + 2)).filename().string();
    std::istringstream owners(line.substr(0, colon));
    for (std::string owner; std::getline(owners, owner, ',');) {
      owner.erase(0, owner.find_first_not_of(' '));
      owner = owner.substr(0, owner.find(':'));
      if (covered.count(soname) && depends.count(owner)) covered[soname] = true;
    }
  }
  for (const auto& [soname, ok] : covered) EXPECT_TRUE(ok) << soname << " is linked, but its package is not in Depends";

  // The menu entry starts the command and names the themed icon.
  const fs::path entry = root_ / "usr/share/applications/veltrion.desktop";
  EXPECT_TRUE(RunProgram({"desktop-file-validate", entry.string()}).ok) << readFile(entry);
  const std::vector<std::string> entry_lines = Lines(readFile(entry));
  EXPECT_NE(std::find(entry_lines.begin(), entry_lines.end(), "Exec=veltrion"), entry_lines.end());
  EXPECT_NE(std::find(entry_lines.begin(), entry_lines.end(), "Icon=veltrion"), entry_lines.end());
  EXPECT_EQ(fs::read_symlink(root_ / "usr/bin/veltrion"), "../lib/veltrion/veltrion");
}

TEST_F(DebPackageE2eTest, InstalledClientShowsTheMainPanelAndLeavesProgramUpdatesToThePackageManager) {
  InstallPackage();
  MakeHome();

  // As installed: the pages come from the packaged web archive.
  LaunchInstalled();
  std::optional<X11Window> main;
  // The panel's blue title band across the window's middle.
  const auto title_band_is_blue = [&] {
    main = FindViewableWindow(first_->pid(), "Veltrion");
    if (!main) return false;
    const std::vector<Rgb> band = input().PixelsIn(main->x + main->width * 2 / 5, main->y + 8, main->width * 2 / 5, 1);
    return !band.empty() && std::all_of(band.begin(), band.end(),
                                        [](const Rgb& p) { return p.blue > 180 && p.red < 100 && p.green < 160; });
  };
  ASSERT_TRUE(WaitUntil(title_band_is_blue, kPageTimeoutMs)) << "the main panel did not show; stderr:\n"
                                                             << readFile(scratch_ / "veltrion-stderr.txt");
  Screenshot("installed-main-panel");
  if (::geteuid() == 0) {
    const std::string status = readFile("/proc/" + std::to_string(first_->pid()) + "/status");
    EXPECT_NE(status.find("\nUid:\t" + std::to_string(kUnprivilegedId) + "\t"), std::string::npos)
        << "the client does not run as the unprivileged user:\n"
        << status;
  }
  first_->Kill(SIGTERM);
  ASSERT_TRUE(WaitForExit(20000)) << "the client did not end on SIGTERM";
  // The program folder is not the person's to write: the log went to the
  // person's state folder, and nothing was written beside the executable.
  if (::geteuid() == 0) {
    EXPECT_NE(readFile(home_ / ".local/state/Veltrion/Veltrion.log").find("start-up step"), std::string::npos)
        << "no log of the system-wide installation:" << Listing(home_);
    EXPECT_FALSE(fs::exists(InstalledProgramFolder() / "Veltrion.log"));
  }

  // An update server offering a new program version, configured in the
  // program folder as an administrator would, and the demo pages with the
  // probe, through which the test finds the page's button.
  const fs::path www = scratch_ / "www";
  const fs::path source = scratch_ / "update-src";
  update_test::WriteFile(source / "version.txt", "2");
  const fs::path package = www / "pkg" / "app-2.vtpkg";
  fs::create_directories(package.parent_path());
  std::string error;
  ASSERT_TRUE(PackageArchive::Write(source, package, "application", "20161114", error)) << error;
  const update_test::TestKeys& keys = update_test::TestKeys::Get();
  ASSERT_TRUE(PackageSigner::Sign(keys.private_pem, package, PackageVerifier::SignaturePathOf(package)));
  update_test::WriteFile(www / "verinfo.json", R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg"})");
  update_test::HttpsFileServer server(www);
  ASSERT_TRUE(server.ok());
  SetWritable(InstalledProgramFolder(), true);
  fs::copy(platform::ProgramFolder() / "ui", InstalledProgramFolder() / "ui", fs::copy_options::recursive);
  fs::copy_file(keys.ca_file, InstalledProgramFolder() / "update-ca.pem");
  fs::permissions(InstalledProgramFolder() / "update-ca.pem",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  Json::Value config;
  config["BaseURL"] = server.BaseUrl();
  config["VerInfoFn"] = "verinfo.json";
  config["UpdatePublicKey"] = keys.public_pem;
  config["CAFile"] = (InstalledProgramFolder() / "update-ca.pem").string();
  update_test::WriteFile(InstalledProgramFolder() / "cfgfn.txt",
                         Json::writeString(Json::StreamWriterBuilder(), config));
  SetWritable(InstalledProgramFolder(), false);

  // The person checks through the tray menu's about window.
  std::unique_ptr<TrayerHost> tray_host = TrayerHost::Start();
  ASSERT_TRUE(tray_host) << "trayer could not be started (scripts/install-deps installs it)";
  LaunchInstalled();
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the main panel never loaded";
  ASSERT_TRUE(
      WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
  ASSERT_TRUE(ChooseAboutFromTray(input(), kPageTimeoutMs)) << Screenshot("installed-no-tray-menu");

  // The check finds the new version and offers it ...
  std::optional<X11Window> about = AwaitWindow("关于");
  ASSERT_TRUE(about) << "no about window";
  std::optional<int> button_y;
  ASSERT_TRUE(WaitUntil(
      [&] {
        about = FindViewableWindow(0, "关于");
        return about && (button_y = ButtonRow(*about, 150)).has_value();
      },
      kPageTimeoutMs))
      << "no update button";
  input().Click(about->x + about->width / 2, *button_y);

  // ... and taking it shows the refusal, a line of red text far wider
  // than the short download-failure texts, instead of a download.
  std::optional<X11Window> update = AwaitWindow("更新");
  ASSERT_TRUE(update) << "no update window";
  EXPECT_TRUE(WaitUntil(
      [&] {
        update = FindViewableWindow(0, "更新");
        return update && RedTextWidth(*update) > 200;
      },
      kPageTimeoutMs))
      << "no refusal shown";
  Screenshot("installed-update-refused");
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    EXPECT_NE(entry.path().extension(), ".vtpkg") << "the program package was fetched: " << entry.path();
  }
  EXPECT_EQ(update_test::ReadFile(InstalledProgramFolder() / "version.txt"), "");
  Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
  EXPECT_TRUE(WaitForExit(20000)) << "the client did not quit";
}

}  // namespace
}  // namespace vt::test
