/*
 * Checks the process-wide pending upload lists. There is a picked list and a dropped list. Each
 * setter replaces only its own list and makes that list the one Current() returns, as the selector
 * shows.
 */
#include "transfer/PendingUploadFiles.h"

#include <gtest/gtest.h>

namespace {

using Selector = PendingUploadFiles::Selector;

class PendingUploadFilesTest : public ::testing::Test {
 protected:
  // Instance() is one object for the whole process, so it is reset before and after each test to
  // keep lists and selector from leaking between tests.
  void SetUp() override { files().Reset(); }
  void TearDown() override { files().Reset(); }
  static PendingUploadFiles& files() { return PendingUploadFiles::Instance(); }
};

TEST_F(PendingUploadFilesTest, TheLatestDropOrPickIsCurrentAndEachReplacesOnlyItsOwnList) {
  EXPECT_EQ(files().selector(), Selector::kNone);
  EXPECT_TRUE(files().Current().empty());

  files().SetPicked({"/home/a/report.pdf"});
  // The empty path is left out of the stored list, so Current() holds two entries, not three. The
  // space inside the second path is kept as given.
  files().SetDropped({"/tmp/one.png", "", "/tmp/two png.png"});
  EXPECT_EQ(files().selector(), Selector::kDropped);
  EXPECT_EQ(files().Current(), (std::vector<std::string>{"/tmp/one.png", "/tmp/two png.png"}));
  EXPECT_EQ(files().Picked(), (std::vector<std::string>{"/home/a/report.pdf"}));

  // A new drop replaces the dropped list wholly.
  files().SetDropped({"/tmp/three.txt"});
  EXPECT_EQ(files().Current(), (std::vector<std::string>{"/tmp/three.txt"}));

  files().SetPicked({"/home/a/b.doc", "/home/a/c.doc"});
  EXPECT_EQ(files().selector(), Selector::kPicked);
  EXPECT_EQ(files().Current().size(), 2u);
  EXPECT_EQ(files().Dropped(), (std::vector<std::string>{"/tmp/three.txt"}));  // kept until the next drop

  // Files pasted from the clipboard stand in for both lists, which stay.
  files().ClearSelection();
  EXPECT_EQ(files().selector(), Selector::kNone);
  EXPECT_TRUE(files().Current().empty());
  EXPECT_EQ(files().Picked().size(), 2u);
}

}  // namespace
