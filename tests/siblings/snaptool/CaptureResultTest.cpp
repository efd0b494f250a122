/*
 * Checks CaptureResult::WritePng against a real temporary folder. The fixture paints a 3x2 RGB24
 * surface with one red, one green and one blue column, each test writes it out, and TearDown frees
 * the surface and removes the folder. One test checks the pixels and the file mode after
 * overwriting an older file. The other checks that a symlink at the target path and a missing
 * folder are both refused.
 */
#include "siblings/snaptool/CaptureResult.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace snaptool {
namespace {

namespace fs = std::filesystem;

class CaptureResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/snapresult-XXXXXX";
    // mkdtemp replaces the X characters in place and returns null on failure, so folder holds the
    // created path afterwards.
    ASSERT_TRUE(mkdtemp(folder));
    folder_ = folder;
    // Three columns: red, green, blue, so a swapped byte order shows.
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 2);
    cairo_t* cr = cairo_create(image_);
    const double colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int x = 0; x < 3; ++x) {
      cairo_set_source_rgb(cr, colours[x][0], colours[x][1], colours[x][2]);
      // Each one-pixel-wide rectangle covers both rows of column x.
      cairo_rectangle(cr, x, 0, 1, 2);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
  }
  void TearDown() override {
    cairo_surface_destroy(image_);
    fs::remove_all(folder_);
  }
  // Returns only the permission bits; lstat reads a link itself rather than its target, and 0
  // stands for a path that cannot be read.
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  fs::path folder_;
  cairo_surface_t* image_ = nullptr;
};

TEST_F(CaptureResultTest, WritesThePixelsAsTheyAreReadableByThisUserAlone) {
  const fs::path path = folder_ / "shot.png";
  // The older file is longer and readable by everyone, so reading a valid PNG back with mode 0600
  // shows the write replaced it rather than keeping its content or mode.
  std::ofstream(path) << "an older, longer file that was readable by everyone";
  ::chmod(path.c_str(), 0644);
  std::string error;
  ASSERT_TRUE(CaptureResult::WritePng(image_, path.string(), &error)) << error;
  EXPECT_EQ(Mode(path), 0600u);
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(back), 3);
  ASSERT_EQ(cairo_image_surface_get_height(back), 2);
  // Skips one stride to reach the second row; RGB24 keeps each pixel in a native 32-bit word with
  // red in bits 16 to 23 and an unused top byte, hence the mask.
  const auto* row =
      reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(back) + cairo_image_surface_get_stride(back));
  EXPECT_EQ(row[0] & 0xffffff, 0xff0000u);
  EXPECT_EQ(row[1] & 0xffffff, 0x00ff00u);
  EXPECT_EQ(row[2] & 0xffffff, 0x0000ffu);
  cairo_surface_destroy(back);
}

TEST_F(CaptureResultTest, RefusesALinkPlantedAtThePathAndAFolderItCannotWrite) {
  const fs::path target = folder_ / "someone-elses.txt";
  std::ofstream(target) << "keep me";
  const fs::path link = folder_ / "shot.png";
  fs::create_symlink(target, link);
  std::string error;
  EXPECT_FALSE(CaptureResult::WritePng(image_, link.string(), &error));
  EXPECT_FALSE(error.empty());
  // The link's target must still hold its text, showing nothing was written through the link.
  std::ifstream kept(target);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");

  // The parent folder does not exist, so the write must fail.
  EXPECT_FALSE(CaptureResult::WritePng(image_, (folder_ / "missing" / "shot.png").string(), &error));
}

}  // namespace
}  // namespace snaptool
