#pragma once
// An account database opened the way sign-in opens it, in a fresh folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/CUserDatabase.h"
#include "support/TestEnvironment.h"

namespace vt::test {

// Runs the sign-in steps; answers the first non-zero result, or 0.
inline int OpenAccountDatabase(CUserDatabase& holder, const std::filesystem::path& file) {
  holder.SetPath(file.string());
  if (int rc = holder.Open()) return rc;
  if (int rc = holder.InitPersonTable()) return rc;
  return holder.InitFileTable();
}

class UserDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = makeTempDir("account") / "userdb.dat";
    ASSERT_EQ(OpenAccountDatabase(holder_, file_), 0);
  }

  FileRecord History(const std::string& fileId, const std::string& fileName = "a.txt") {
    return FileRecord{fileId, fileName, "/home/u/Downloads", "", "0", "1024", "2024-03-05 09:07:01", 1, 0, 0};
  }

  std::filesystem::path file_;
  CUserDatabase holder_;
};

}  // namespace vt::test
