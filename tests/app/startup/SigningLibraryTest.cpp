// Loading the signing library the way the browser process does, the names
// table it is found by, and the settings that hold its secrets.
#include "app/startup/SigningLibrary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/SettingsTestEnvironment.h"
#include "core/SiblingFiles.h"
#include "core/SigningSettings.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using vt::test::FreshUserHome;

namespace {

// A program folder holding `library` under the signing library's name.
fs::path ProgramFolderWith(const fs::path& library) {
  const fs::path folder = vt::test::makeTempDir("program");
  // An empty path gives an empty program folder, which is how a folder without the library is
  // made.
  if (!library.empty()) fs::copy_file(library, folder / SiblingFiles::FileName(Sibling::kSigning));
  return folder;
}

oasign_request SomeRequest() {
  // Value-initialised, so the fields left unset are zero or empty.
  oasign_request request{};
  request.method = "GET";
  request.url = "https://files.example.com/d/1";
  request.consumer_secret = "cs";
  request.consumer_key = "ck";
  return request;
}

}  // namespace

TEST(SiblingFiles, EverySiblingHasItsOwnFileAndTheBuildPlacesTheSigningLibraryUnderItsName) {
  std::set<std::string> names;
  // Walks the enumerators from 0 up to kVoiceService, taking them as contiguous with kVoiceService
  // last.
  for (int i = 0; i <= static_cast<int>(Sibling::kVoiceService); ++i) {
    const auto sibling = static_cast<Sibling>(i);
    const std::string name = SiblingFiles::FileName(sibling);
    // insert() reports false for a name seen before, which catches two siblings sharing a file.
    EXPECT_TRUE(names.insert(name).second) << "row missing or name taken twice: " << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
  // Equal counts mean the walk reached every row of the table.
  EXPECT_EQ(names.size(), SiblingFiles::Table().size());
  EXPECT_TRUE(fs::is_regular_file(fs::path(VT_PROGRAM_BUILD_DIR) / SiblingFiles::FileName(Sibling::kSigning)));
}

TEST(SigningLibrary, LoadsFromTheProgramFolderAndDerivesIdsWithTheDefaultKey) {
  // A fresh home holds no settings file, so the default signing key is used.
  FreshUserHome home;
  SigningLibrary signing;
  ASSERT_TRUE(signing.Load(ProgramFolderWith(VT_OASIGN_LIBRARY)));
  EXPECT_TRUE(signing.HasSignHmacSha1() && signing.HasRequestToken() && signing.HasRequestParam() &&
              signing.HasPostFileTest());
  // HMAC-SHA1 of "10008" under "kvsignid" is "+LkNie04BVybuOYQ/pWHKwUJfx8=";
  // the slash cannot be part of a folder name.
  EXPECT_EQ(signing.DeriveFileSafeId("10008"), "+LkNie04BVybuOYQ_pWHKwUJfx8=");
  const oasign_request request = SomeRequest();
  // value_or("") makes a missing result fail, and rfind(x, 0) == 0 tests the prefix.
  EXPECT_EQ(signing.RequestToken(request).value_or("").rfind("OAuth ", 0), 0u);
  EXPECT_NE(signing.RequestParam(request).value_or("").find("oauth_signature="), std::string::npos);
  // The result starts with the method and the percent-encoded URL, joined by '&'.
  EXPECT_EQ(signing.PostFileTest(request).value_or("").rfind("GET&https%3A%2F%2Ffiles.example.com%2Fd%2F1&", 0), 0u);
}

TEST(SigningLibrary, MissingExportsAreNeverCalledAndTheDigestIsMadeFileNameSafe) {
  SigningLibrary signing;
  // This library exports the signing function only.
  ASSERT_TRUE(signing.Load(ProgramFolderWith(VT_PARTIAL_OASIGN_LIBRARY)));
  EXPECT_TRUE(signing.HasSignHmacSha1());
  EXPECT_FALSE(signing.HasRequestToken() || signing.HasRequestParam() || signing.HasPostFileTest());
  const oasign_request request = SomeRequest();
  EXPECT_EQ(signing.RequestToken(request), std::nullopt);
  EXPECT_EQ(signing.RequestParam(request), std::nullopt);
  EXPECT_EQ(signing.PostFileTest(request), std::nullopt);
  // The two-argument form takes the signing key from its second argument.
  EXPECT_EQ(signing.DeriveFileSafeId("anyone", "abcdefgh"), "a_b_c_d_e_f_g_h_i_j+k=");
}

TEST(SigningLibrary, LoadsOnlyByFullPathFromTheProgramFolderAndOnlyOnce) {
  // A library in the current folder is never taken, nor one found through
  // a relative program folder.
  const fs::path current = ProgramFolderWith(VT_OASIGN_LIBRARY);
  const fs::path previous = fs::current_path();
  // The working folder now holds a good library; both loads must still fail.
  fs::current_path(current);
  SigningLibrary from_current_folder;
  EXPECT_FALSE(from_current_folder.Load(ProgramFolderWith({})));
  SigningLibrary relative;
  EXPECT_FALSE(relative.Load("."));
  // Restored before the remaining checks so a failure cannot leave later tests in the wrong
  // folder.
  fs::current_path(previous);

  // Nothing of a missing library is called; the id is then empty.
  EXPECT_FALSE(from_current_folder.HasSignHmacSha1());
  EXPECT_EQ(from_current_folder.SignHmacSha1("id", "abcdefgh"), std::nullopt);
  // With no library there is no digest, and the derived id is empty.
  EXPECT_EQ(from_current_folder.DeriveFileSafeId("10008"), "");

  // The first load decides, also when it failed.
  EXPECT_FALSE(from_current_folder.Load(ProgramFolderWith(VT_OASIGN_LIBRARY)));
}

TEST(SigningSettings, EachSecretHasOneDefaultAndTheFileOverridesIt) {
  FreshUserHome home;
  struct Case {
    const char* why;
    const char* file;  // null: no file
    SigningSettings expected;
  };
  const SigningSettings defaults;
  auto with = [&](const char* signing_key, const char* consumer_key, const char* consumer_secret) {
    SigningSettings s;
    s.signing_key = signing_key;
    s.consumer_key = consumer_key;
    s.consumer_secret = consumer_secret;
    return s;
  };
  // Any file that cannot be read as an object keeps every default, while each valid field
  // overrides only its own default.
  const Case cases[] = {
      {"no file", nullptr, defaults},
      {"not JSON", "{signingKey:", defaults},
      {"not an object", "[\"abcdefgh\"]", defaults},
      {"all three", R"({"signingKey": "abcdefgh", "consumerKey": "k1", "consumerSecret": "s1"})",
       with("abcdefgh", "k1", "s1")},
      {"one of them", R"({"consumerSecret": "s2"})",
       with(defaults.signing_key.c_str(), defaults.consumer_key.c_str(), "s2")},
      {"wrong types and empty texts keep the defaults",
       R"({"signingKey": 12345678, "consumerKey": "", "consumerSecret": null})", defaults},
      {"a signing key must be 8 lower-case letters", R"({"signingKey": "Abcdefgh"})", defaults},
      {"a signing key must be 8 lower-case letters", R"({"signingKey": "abcdefghi"})", defaults},
  };
  // Sizes of the built-in defaults: a 42-character consumer key, a 16-character secret and an
  // 8-character signing key.
  EXPECT_EQ(defaults.consumer_key.size(), 42u);
  EXPECT_EQ(defaults.consumer_secret.size(), 16u);
  EXPECT_EQ(defaults.signing_key.size(), 8u);
  for (const Case& c : cases) {
    // Removed before each case so no file carries over from the case before it.
    fs::remove(SigningSettings::FilePath());
    if (c.file) vt::test::writeFile(SigningSettings::FilePath(), c.file);
    const SigningSettings read = SigningSettings::Read();
    EXPECT_EQ(read.signing_key, c.expected.signing_key) << c.why;
    EXPECT_EQ(read.consumer_key, c.expected.consumer_key) << c.why;
    EXPECT_EQ(read.consumer_secret, c.expected.consumer_secret) << c.why;
  }
}
