// The bytes a panel reads from a StatusNotifierItem's pixmap: alpha, red,
// green, blue per pixel whatever the host's byte order, and a transparent
// image of the remembered size where there is no usable picture.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gtk/StatusNotifierPixmap.h"

namespace vt::test {
namespace {

using platform::TrayIconImage;
using platform::gtk::StatusNotifierPixmap;

TEST(StatusNotifierPixmapTest, PixelsGoOutAlphaRedGreenBlueRowByRow) {
  const TrayIconImage image{2, 1, {0x80123456u, 0xFFABCDEFu}};
  int width = 0, height = 0;
  const std::vector<std::uint8_t> bytes = StatusNotifierPixmap(&image, width, height);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x80, 0x12, 0x34, 0x56, 0xFF, 0xAB, 0xCD, 0xEF}));
}

TEST(StatusNotifierPixmapTest, WithoutAUsablePictureTheImageIsBlankAtTheRememberedSize) {
  const TrayIconImage short_of_pixels{2, 2, {0xFFFFFFFFu}};
  const TrayIconImage empty{};
  const struct {
    const char* what;
    const TrayIconImage* image;
    int remembered_width, remembered_height;
    int width, height;
  } cases[] = {
      {"no image (the blank blink phase)", nullptr, 32, 32, 32, 32},
      {"fewer pixels than its size", &short_of_pixels, 3, 3, 3, 3},
      {"no size", &empty, 16, 16, 16, 16},
      {"nothing remembered either", nullptr, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    int width = c.remembered_width, height = c.remembered_height;
    const std::vector<std::uint8_t> bytes = StatusNotifierPixmap(c.image, width, height);
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(height, c.height) << c.what;
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(static_cast<size_t>(c.width) * c.height * 4, 0)) << c.what;
  }
}

}  // namespace
}  // namespace vt::test
