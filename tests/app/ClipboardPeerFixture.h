#pragma once
// The client on the real desktop beside another program on the X11
// clipboard (the test's clipboard peer): the page's synchronous data-service
// calls, and the peer owning the clipboard or reading what the client put
// there.
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/AppE2eFixture.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {

class ClipboardPeerE2eTest : public AppE2eTest {
 protected:
  // The main page's data-service call "http://syncdata/<method>": the
  // answer text, or "failed ..." / "no answer".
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

  static Json::Value Parse(const std::string& text) {
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::istringstream in(text);
    if (!Json::parseFromStream(reader, in, &parsed, nullptr)) return Json::Value("unparsable: " + text);
    return parsed;
  }

  // What the peer reads for `target`; nullopt when it gets nothing.
  std::optional<std::string> PeerReads(const std::string& target) {
    const std::filesystem::path out = scratch_ / ("read-" + std::to_string(++peer_runs_));
    auto peer =
        platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, "get", target, out.string()}, platform::SpawnOptions{});
    if (!peer) return std::nullopt;
    const std::optional<platform::ExitStatus> status = peer->WaitFor(15000);
    if (!status) peer->Kill(9);
    if (!status || !status->exited || status->code != 0) return std::nullopt;
    return readFile(out);
  }

  // The peer owns the clipboard with `content` in the peer's `mode` ("set",
  // "set-files", "set-picture") until the test kills it; null when it
  // could not be started or never took the clipboard.
  std::unique_ptr<platform::Process> PeerOwns(const std::string& mode, const std::string& content) {
    const std::filesystem::path ready = scratch_ / ("owns-" + std::to_string(++peer_runs_));
    auto owner =
        platform::Process::Spawn({VT_CLIPBOARD_PEER_PATH, mode, content, ready.string()}, platform::SpawnOptions{});
    if (owner && !WaitUntil([&] { return std::filesystem::exists(ready); })) {
      owner->Kill(9);
      owner->Wait();
      owner.reset();
    }
    return owner;
  }

  std::filesystem::path scratch_ = makeTempDir("clippeer");

 private:
  int peer_runs_ = 0;
};

}  // namespace vt::test
