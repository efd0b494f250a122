// Which copy of the web client is served: the program folder's, or the
// user's own copy of a web update when that is complete and newer.
#include <gtest/gtest.h>

#include <optional>

#include "support/TestEnvironment.h"
#include "webfs/WebContentFolder.h"
#include "webfs/WebStorage.h"
#include "webfs/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using vt::test::makeTempDir;
using vt::test::writeFile;

// A folder's "resver.txt": its text, or nullopt for none, or kUnreadable
// for a folder in its place.
constexpr const char* kUnreadable = "<folder>";

struct ChoiceCase {
  const char* name;
  std::optional<std::string> program_version;
  std::optional<std::string> user_version;
  bool user_archive;
  bool per_user;
  std::string version;
};

void PlaceVersion(const fs::path& folder, const std::optional<std::string>& version) {
  fs::create_directories(folder);
  if (!version) return;
  if (*version == kUnreadable) {
    fs::create_directories(folder / "resver.txt");
  } else {
    writeFile(folder / "resver.txt", *version);
  }
}

TEST(WebContentFolder, TheUsersCopyIsServedOnlyWhenCompleteAndNewerByNumber) {
  const std::vector<ChoiceCase> cases = {
      {"user newer", "9", "10\n", true, true, "10"},
      {"user older", "10", "9", true, false, "10"},
      {"same version", "10", "10", true, false, "10"},
      {"user copy missing", "10", std::nullopt, false, false, "10"},
      {"user version unreadable", "10", kUnreadable, true, false, "10"},
      {"user version empty", "10", " \n", true, false, "10"},
      {"user newer but without its archive", "9", "10", false, false, "9"},
      {"program version missing", std::nullopt, "1", true, true, "1"},
  };
  for (const ChoiceCase& c : cases) {
    const fs::path root = makeTempDir("choice");
    const fs::path program = root / "program";
    const fs::path user = root / "user" / "web";
    PlaceVersion(program, c.program_version);
    writeFile(program / "webkvfs.dat", "program archive");
    if (c.user_version || c.user_archive) PlaceVersion(user, c.user_version);
    if (c.user_archive) writeFile(user / "webkvfs.dat", "user archive");

    const WebContentChoice choice = WebContentFolder::Choose(program, user);
    EXPECT_EQ(choice.per_user, c.per_user) << c.name;
    EXPECT_EQ(choice.folder, c.per_user ? user : program) << c.name;
    EXPECT_EQ(choice.version, c.version) << c.name;
  }
}

TEST(WebContentFolder, StorageServesTheChosenArchive) {
  const fs::path root = makeTempDir("served");
  const fs::path program = root / "program";
  const fs::path user = root / "web";
  writeFile(program / "resver.txt", "1");
  vt::test::writeZip(program / "webkvfs.dat", {{"start.html", "version one"}}, "pw");
  writeFile(user / "resver.txt", "2");
  vt::test::writeZip(user / "webkvfs.dat", {{"start.html", "version two"}}, "pw");

  auto served = [&] {
    // Streams read from their archive: it outlives them.
    AtPtr<IAtStorage> storage = SelectWebStorage(program, "pw", user);
    AtPtr<IAtStream> stream;
    if (storage->OpenStream("/start.html", stream, 0) != 0) return std::string("none");
    std::string body(64, '\0');
    body.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, stream->ReadSome(body.data(), 64))));
    return body;
  };
  EXPECT_EQ(served(), "version two");
  // The system's package manager brings a newer client: the user's stale
  // copy is passed over.
  writeFile(program / "resver.txt", "3");
  EXPECT_EQ(served(), "version one");
}

}  // namespace
