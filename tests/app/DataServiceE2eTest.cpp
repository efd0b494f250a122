// The synchronous data service on the real engine: a trusted page signs in,
// then writes and reads its settings, its guide data and the person map
// through synchronous requests, and the files on disk are what it wrote.
#include <sqlite3.h>

#include <json/writer.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "support/WaitUntil.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

class DataServiceE2eTest : public AppE2eTest {
 protected:
  // The method's answer text, or "failed <status>".
  std::string Ask(const std::string& method, const std::string& body) {
    Json::Value quoted(body);
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value answer =
        Eval("main", "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                         "', false); try { x.send(" + Json::writeString(compact, quoted) +
                         "); } catch (e) { return 'failed ' + e.name; }"
                         " return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }

  // The one account folder the sign-in made under the user's data folder.
  static std::filesystem::path AccountFolder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path found;
    if (!data_home) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home)) {
      if (entry.path().filename() == "userdb.dat") found = entry.path().parent_path();
    }
    return found;
  }
};

TEST_F(DataServiceE2eTest, SignedInPageKeepsItsSettingsGuideAndPersonMapOnDisk) {
  LaunchAndWaitForMainPanel();
  EXPECT_EQ(Ask("GetUserSettingFile", ""), "false");  // nobody signed in
  EXPECT_EQ(Ask("SetTokenInfo", R"({"id":"e2e-user","token":"t","secret":"s","name":"E2E"})"), "true");

  EXPECT_EQ(Ask("SetUserSettingFile", R"({"autoHide":"false"})"), "true");
  EXPECT_EQ(Ask("GetUserSettingFile", ""), R"({"autoHide":"false"})");
  EXPECT_NE(Ask("SetUserGuideSetting", R"({"step":3})").find("true"), std::string::npos);
  EXPECT_EQ(Ask("WritePersonGrpId", R"([{"toUserId":"p1","groupId":"g1"}])"), "true");
  EXPECT_NE(Ask("ReadPersonGrpId", R"({"toUserId":"p1"})").find("\"g1\""), std::string::npos);
  EXPECT_EQ(Ask("NoSuchMethod", ""), "failed NetworkError");

  const std::filesystem::path account = AccountFolder();
  ASSERT_FALSE(account.empty());
  // The folder is named by the signed account name, which holds no
  // character a folder name cannot.
  EXPECT_EQ(account.filename().string().find_first_of("\\/:*?<>\"|"), std::string::npos);
  EXPECT_EQ(readFile(account / "setting.dat"), R"({"autoHide":"false"})");
  EXPECT_EQ(readFile(account / "global" / "guide.dat"), R"({"step":3})");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((account / "userdb.dat").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT groupId FROM tb_PersonId WHERE toUserId = 'p1'", -1, &row, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), "g1");
  sqlite3_finalize(row);
  sqlite3_close(db);
}

// A person clicks the demo panel's data-service buttons and reads the
// answers in its log.
TEST_F(DataServiceE2eTest, DemoPanelButtonsAnswerThroughTheDataService) {
  LaunchAndWaitForMainPanel();
  std::optional<X11Window> window;
  ASSERT_TRUE(
      WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
  auto click = [&](const std::string& action) {
    const Json::Value box = Eval("main", "(function () { var b = document.querySelector('[data-action=" + action +
                                             "]'); b.scrollIntoView(); var r = b.getBoundingClientRect();"
                                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    input().MoveTo(window->x + box[0].asInt(), window->y + box[1].asInt());
    input().Press(1);
    input().Release(1);
  };
  auto log_shows = [&](const std::string& text) {
    return EvalBecomes("main", "document.getElementById('log').textContent.indexOf('" + text + "') >= 0", true, 10000);
  };
  click("dataSignIn");
  EXPECT_TRUE(log_shows("SetTokenInfo = true"));
  click("dataTrayPos");
  // No panel on this desktop: the work area is the screen, the edge the bottom.
  EXPECT_TRUE(log_shows("GetTrayPos = {left:"));
  EXPECT_TRUE(log_shows("taskbaredge:3}"));
  click("dataPersonMap");
  EXPECT_TRUE(log_shows("groupId"));
}

}  // namespace
}  // namespace vt::test
