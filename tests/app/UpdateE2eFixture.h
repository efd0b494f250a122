#pragma once
// The client installed with its updater and an update configuration that
// trusts the test's package key (and, for a server, the test CA), plus
// signed packages made from a folder: what every update round on the real
// desktop starts from.
#include <json/json.h>

#include <filesystem>
#include <string>

#include "app/AppE2eFixture.h"
#include "platform/os/Paths.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdateTestKit.h"

namespace vt::test {

class UpdateE2eFixture : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    program_ = platform::ProgramFolder();
    std::filesystem::copy_file(VT_APPLYUPD_PROGRAM, program_ / "applyupd",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // "cfgfn.txt" asking `base_url` for "verinfo.json".
  void WriteUpdateConfig(const std::string& base_url) {
    Json::Value config;
    config["BaseURL"] = base_url;
    config["VerInfoFn"] = "verinfo.json";
    config["UpdatePublicKey"] = update_test::TestKeys::Get().public_pem;
    config["CAFile"] = update_test::TestKeys::Get().ca_file.string();
    config["log"] = "1";
    update_test::WriteFile(program_ / "cfgfn.txt", Json::writeString(Json::StreamWriterBuilder(), config));
  }

  // Packs `source` into `package` and signs it beside it.
  static void MakeSignedPackage(const std::filesystem::path& source, const std::filesystem::path& package,
                                const std::string& kind, const std::string& version) {
    std::filesystem::create_directories(package.parent_path());
    std::string error;
    ASSERT_TRUE(PackageArchive::Write(source, package, kind, version, error)) << error;
    ASSERT_TRUE(PackageSigner::Sign(update_test::TestKeys::Get().private_pem, package,
                                    PackageVerifier::SignaturePathOf(package)));
  }

  std::filesystem::path program_;
};

}  // namespace vt::test
