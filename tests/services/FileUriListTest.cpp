#include "services/FileUriList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Addresses other programs put on the clipboard: only local absolute paths
// come out, and never one a zero byte would cut short.
TEST(FileUriList, LocalPathsOnlyAndNoneCutShortByAZeroByte) {
  const struct {
    std::string uri;
    std::string path;
  } cases[] = {
      {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file://host/tmp/x", ""},
      {"https://example.com/x", ""},
      {"file://relative", ""},
      {"file:///tmp/a%00b", ""},
      {std::string("file:///tmp/a\0b", 15), ""},
      {"file:///tmp/bad%zz", "/tmp/bad%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUriList::PathOfFileUri(c.uri), c.path) << c.uri;
  const std::string path = "/tmp/100% é/x y";
  EXPECT_EQ(FileUriList::PathOfFileUri(FileUriList::FileUriOfPath(path)), path);
  EXPECT_EQ(FileUriList::UrisOf("copy\nfile:///a\r\n# note\n\nfile:///b", true),
            (std::vector<std::string>{"file:///a", "file:///b"}));
}

}  // namespace
