/*
 * Runs the shipped client on a private desktop and reads back what its pages do. SetUp starts the
 * desktop, input and probe server, then wipes the program folder and installs the client with the
 * demo pages as the loose ui folder, each page carrying a probe script. Launch spawns the
 * executable from that folder, and WaitForRecord, Eval and EvalBecomes match the probe's records
 * by page, kind and name. TearDown checks stderr, prints diagnostics on failure, kills a running
 * client and restores DISPLAY.
 */
#include "app/AppE2eFixture.h"

#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {

namespace {

namespace fs = std::filesystem;

// Loaded right after common.js in every page: reports the page's load and
// visibility, every bridge event a page registers for, every bridge reply,
// and runs the scripts the test queues for it (long-polled).
constexpr const char* kProbeScript = R"JS((function () {
  'use strict';
  var base = 'http://127.0.0.1:@PORT@';
  var page = location.pathname.replace(/^.*\//, '').replace(/\.html$/, '');
  function report(record) {
    record.page = page;
    record.url = location.href;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', base + '/event', true);
    xhr.send(JSON.stringify(record));
  }
  var on = demo.on;
  demo.on = function (name, fn) {
    on(name, function (args) {
      report({ kind: 'event', name: name, args: args });
      return fn(args);
    });
  };
  var reply = KorvaneJSBridge.handleMessageFromKV;
  KorvaneJSBridge.handleMessageFromKV = function (callbackId, data) {
    report({ kind: 'reply', name: String(callbackId), data: data });
    return reply(callbackId, data);
  };
  document.addEventListener('visibilitychange', function () {
    report({ kind: 'visibility', name: document.visibilityState });
  });
  window.addEventListener('load', function () {
    report({ kind: 'ready', name: document.visibilityState });
    poll();
  });
  function poll() {
    var xhr = new XMLHttpRequest();
    xhr.open('GET', base + '/command?page=' + page, true);
    xhr.onload = function () {
      if (xhr.status === 200) {
        var command = JSON.parse(xhr.responseText);
        var record = { kind: 'result', name: String(command.id) };
        try {
          var value = (0, eval)(command.script);
          record.value = value === undefined ? null : value;
        } catch (e) {
          record.error = String(e);
        }
        report(record);
      }
      setTimeout(poll, 0);
    };
    xhr.onerror = function () { setTimeout(poll, 200); };
    xhr.send();
  }
})();
)JS";

// The probe must run right after common.js and before the later page scripts, so that it wraps
// demo.on and the bridge's reply handler before pages register with them.
void CopyDemoWithProbe(const fs::path& target, int port) {
  fs::create_directories(target);
  fs::copy(VT_UI_SOURCE_DIR, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string probe = kProbeScript;
  probe.replace(probe.find("@PORT@"), 6, std::to_string(port));
  writeFile(target / "probe.js", probe);
  const std::string common = "<script src=\"common.js\"></script>";
  // directory_iterator does not recurse, so only top-level pages get the probe.
  for (const auto& entry : fs::directory_iterator(target)) {
    if (entry.path().extension() != ".html") continue;
    std::string html = readFile(entry.path());
    const std::size_t at = html.find(common);
    // Each top-level page must contain this exact common.js tag, or the test fails here.
    ASSERT_NE(at, std::string::npos) << entry.path() << " no longer loads common.js";
    html.insert(at + common.size(), "\n<script src=\"probe.js\"></script>");
    writeFile(entry.path(), html);
  }
}

// The client as it ships: the executable, the crash box and the sibling
// libraries it loads by full path from its own folder, the icon files, and
// the web-process extension in "webext/" beside it.
void InstallClient(const fs::path& folder) {
  const fs::path built = VT_PROGRAM_BUILD_DIR;
  fs::create_directories(folder / "webext");
  // copy_file without an error code throws when a listed file is missing from the build folder, so
  // every name here must be built.
  for (const char* program : {"veltrion", "veltrion-crashbox", "liboasign.so", "libnetfetch.so", "libnetsend.so",
                              "Global.wav", "system.wav", "msg.wav", "yjm.mp3"}) {
    fs::copy_file(built / program, folder / program, fs::copy_options::overwrite_existing);
  }
  fs::copy(built / "icons", folder / "icons", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& entry : fs::directory_iterator(built / "webext")) {
    if (entry.is_regular_file() && entry.path().extension() == ".so") {
      fs::copy_file(entry.path(), folder / "webext" / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
}

fs::path ShotFolder() {
  const char* configured = std::getenv("VT_E2E_SHOTS");
  // An unset or empty VT_E2E_SHOTS falls back to the /tmp folder; a failure to create the folder
  // is ignored here.
  fs::path folder = configured && *configured ? fs::path(configured) : fs::path("/tmp/veltrion-e2e-shots");
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

}  // namespace

void AppE2eTest::SetUp() {
  ASSERT_TRUE(desktop_.Start(desktop_options())) << "no private desktop (Xvfb, openbox, xcompmgr installed?)";
  // Remembered before DISPLAY is switched, so TearDown can restore it, or unset it when there was
  // none.
  if (const char* outer = std::getenv("DISPLAY")) outer_display_ = outer;
  ::setenv("DISPLAY", desktop_.display().c_str(), 1);
  input_ = std::make_unique<DesktopInput>(desktop_.display());
  ASSERT_TRUE(input_->connected());
  ASSERT_TRUE(probe_.Start());
  // A fresh installation each test: no log, crash dumps or settings that
  // an earlier test's client left there.
  std::error_code ec;
  fs::remove_all(platform::ProgramFolder(), ec);
  InstallClient(platform::ProgramFolder());
  // SelectWebStorage prefers the loose ui folder over the archive, so the client serves these
  // probed pages.
  CopyDemoWithProbe(platform::ProgramFolder() / "ui", probe_.port());
}

std::string AppE2eTest::Screenshot(const std::string& name) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite "Inst/Suite", test "Open/0" and name "failure" give "Inst-Suite.Open-0.failure.png".
  std::string stem = std::string(test->test_suite_name()) + "." + test->name() + "." + name;
  // Parameterised tests' names hold slashes.
  std::replace(stem.begin(), stem.end(), '/', '-');
  const fs::path path = ShotFolder() / (stem + ".png");
  if (!input_ || !input_->SaveScreenshot(path.string())) return {};
  return path.string();
}

void AppE2eTest::TearDown() {
  // GTK's complaints are faults of ours (an unbalanced freeze of a
  // window's updates leaves it unpainted): none may appear.
  if (first_) {
    // Checked only when this test launched a client; Launch sends the client's stderr to this
    // file.
    const std::string said = readFile(platform::ProgramFolder() / "veltrion-stderr.txt");
    for (const char* complaint : {"Gdk-CRITICAL", "Gtk-CRITICAL"}) {
      EXPECT_EQ(said.find(complaint), std::string::npos) << "the client's stderr holds a " << complaint;
    }
  }
  if (HasFailure()) {
    // What the pages reported and what the program said, for the failure.
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    for (const Json::Value& record : probe_.Records())
      std::printf("probe: %s\n", Json::writeString(compact, record).c_str());
    std::printf("stderr:\n%s\nlog:\n%s\n", readFile(platform::ProgramFolder() / "veltrion-stderr.txt").c_str(),
                readFile(platform::ProgramFolder() / "Veltrion.log").c_str());
    const std::string shot = Screenshot("failure");
    if (!shot.empty()) std::printf("screen at the failure: %s\n", shot.c_str());
  }
  // WaitFor(0) answers no status while the client still runs; the client is then killed and waited
  // for, so none outlives the desktop stopped below.
  if (first_ && !first_->WaitFor(0)) {
    first_->Kill(SIGKILL);
    first_->Wait();
  }
  // Stopped in the reverse of the order SetUp started them: probe, input, desktop.
  probe_.Stop();
  input_.reset();
  desktop_.Stop();
  if (outer_display_.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", outer_display_.c_str(), 1);
  }
}

std::unique_ptr<platform::Process> AppE2eTest::Launch(const std::vector<std::string>& arguments) {
  platform::SpawnOptions options;
  // As a person runs it: the real desktop, and every file found from the
  // executable's own folder, not from the working folder nor from
  // variables only a developer sets.
  options.environment["VELTRION_BACKEND"] = std::nullopt;
  options.environment["VELTRION_PROGRAM_DIR"] = std::nullopt;
  options.environment["VELTRION_WEBEXT_DIR"] = std::nullopt;
  options.environment["DISPLAY"] = desktop_.display();
  options.working_folder = "/";
  // The stderr file sits in the program folder, so TearDown can read it and the next SetUp wipes
  // it.
  options.stderr_file = (platform::ProgramFolder() / "veltrion-stderr.txt").string();
  // argv[0] is the full path of the installed executable, the folder the client finds its files
  // from.
  std::vector<std::string> argv{(platform::ProgramFolder() / "veltrion").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return platform::Process::Spawn(argv, options);
}

void AppE2eTest::LaunchAndWaitForMainPanel() {
  first_ = Launch();
  ASSERT_TRUE(first_);
  // The start page must report ready first; each wait then gets its own kPageTimeoutMs.
  ASSERT_FALSE(WaitForRecord("start", "ready").isNull()) << "the start page never loaded";
  const Json::Value main = WaitForRecord("main", "ready");
  ASSERT_FALSE(main.isNull()) << "the main panel never loaded";
  // The probe sends location.href, so this checks that the panel was served by the kvfs scheme
  // from the webkvfs host.
  EXPECT_EQ(main["url"].asString(), "kvfs://webkvfs/main.html");
}

Json::Value AppE2eTest::WaitForRecord(const std::string& page, const std::string& kind, const std::string& name,
                                      int timeout_ms) {
  return probe_.WaitFor(
      [&](const Json::Value& record) {
        // The name is matched only when given, so ("main", "ready") matches the main panel's load
        // record whatever visibility state it names.
        return record["page"].asString() == page && record["kind"].asString() == kind &&
               (name.empty() || record["name"].asString() == name);
      },
      timeout_ms);
}

Json::Value AppE2eTest::Eval(const std::string& page, const std::string& script) {
  // The probe runs the command with indirect eval in global scope and reports a result record
  // named by this id, so only this command's answer matches.
  const int id = probe_.Queue(page, script);
  const Json::Value result = WaitForRecord(page, "result", std::to_string(id));
  EXPECT_FALSE(result.isNull()) << page << " did not run: " << script;
  // An undefined value arrives as null; a thrown error fails the test and leaves value absent, so
  // null is returned.
  EXPECT_FALSE(result.isMember("error")) << script << ": " << result["error"].asString();
  return result["value"];
}

bool AppE2eTest::EvalBecomes(const std::string& page, const std::string& script, const Json::Value& expected,
                             int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt is a whole Eval that may itself wait up to kPageTimeoutMs, so the loop can end
    // later than the deadline; attempts are 50 ms apart.
    if (Eval(page, script) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::optional<platform::ExitStatus> AppE2eTest::WaitForExit(int timeout_ms) {
  // There is no status while the instance still runs at the timeout, and none when nothing was
  // launched.
  if (!first_) return std::nullopt;
  return first_->WaitFor(timeout_ms);
}

}  // namespace vt::test
