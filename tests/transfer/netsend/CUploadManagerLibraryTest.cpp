// The upload manager with the real upload library, loaded by full path from
// the program folder of the build, uploading a chosen file to the loopback
// test server: the file's bytes arrive signed, and the server's answer
// reaches the pages as "msg_upload_success".
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "support/TransferTestServer.h"
#include "transfer/RecordingUploadHost.h"

namespace {

TEST(CUploadManagerLibraryTest, ChosenFileIsUploadedSignedAndTheAnswerReachesThePages) {
  vt::test::TransferTestServer server;
  ASSERT_TRUE(server.ok());
  server.acceptUploads("/snsapi/net42/multipart/upload/kvfile.json", 200, R"({"fid":"srv-1"})");
  server.setOAuthSecrets("csecret", "tsecret");

  CUploadManager manager;
  auto host = std::make_shared<RecordingHost>(manager);
  manager.SetHost(host);
  ASSERT_TRUE(manager.LoadLibrary(VT_NETSEND_FOLDER));
  UploadSettings settings;
  settings.server = "http://127.0.0.1:" + std::to_string(server.port());
  settings.signed_hosts = "127.0.0.1:" + std::to_string(server.port());
  manager.Configure(settings);
  manager.SetOAuthParam("csecret", "ckey", "token", "tsecret");

  const std::filesystem::path file = vt::test::makeTempDir("lib") / "report.txt";
  vt::test::writeFile(file, "quarterly numbers");
  manager.PendingUploadFileList({file.string()});
  manager.AddUploadTask(file.string(), "f1", "g1");

  const bool ended = host->WaitForEvent("msg_upload_success", 30000) || host->WaitForEvent("msg_upload_fail", 0);
  ASSERT_TRUE(ended) << "no result";
  const std::vector<Sent> sent = host->sent();
  ASSERT_EQ(sent.back().name, "msg_upload_success") << sent.back().data;
  EXPECT_EQ(sent.back().data["httpResponse"]["fid"].asString(), "srv-1");
  EXPECT_EQ(sent.back().data["httpCode"].asInt(), 200);
  EXPECT_EQ(manager.UploadCount(), 0u);

  const std::vector<vt::test::ServedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].signature, vt::test::SignatureCheck::kValid);
  ASSERT_EQ(requests[0].parts.size(), 1u);
  EXPECT_EQ(requests[0].parts[0].file_name, "report.txt");
  EXPECT_EQ(requests[0].parts[0].bytes, "quarterly numbers");
}

// A hostile upload server's answers: nested far past any reader's limit,
// or not JSON at all. The upload still ends once, the pages hear a null
// answer, and the next upload is served as usual.
TEST(CUploadManagerLibraryTest, HostileServerAnswersEndTheUploadWithANullAnswer) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    std::string body;
    bool null_answer;
  } answers[] = {{deep, true}, {"{\"a\":" + deep + "}", true}, {"not json", true}, {R"({"fid":"ok"})", false}};
  const std::filesystem::path file = vt::test::makeTempDir("hostile") / "report.txt";
  vt::test::writeFile(file, "numbers");
  int round = 0;
  for (const auto& answer : answers) {
    vt::test::TransferTestServer server;
    ASSERT_TRUE(server.ok());
    server.acceptUploads("/snsapi/net42/multipart/upload/kvfile.json", 200, answer.body);
    CUploadManager manager;
    auto host = std::make_shared<RecordingHost>(manager);
    manager.SetHost(host);
    ASSERT_TRUE(manager.LoadLibrary(VT_NETSEND_FOLDER));
    UploadSettings settings;
    settings.server = "http://127.0.0.1:" + std::to_string(server.port());
    manager.Configure(settings);
    manager.PendingUploadFileList({file.string()});
    manager.AddUploadTask(file.string(), "f" + std::to_string(++round), "g1");
    ASSERT_TRUE(host->WaitForEvent("msg_upload_success", 30000)) << answer.body.substr(0, 20);
    const Json::Value& response = host->sent().back().data["httpResponse"];
    EXPECT_EQ(response.isNull(), answer.null_answer) << answer.body.substr(0, 20);
    EXPECT_EQ(manager.UploadCount(), 0u);
  }
}

}  // namespace
