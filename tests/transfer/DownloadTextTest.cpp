// The download tool's words, sizes and the checks on names and hosts that
// pages and the configuration hand to it.
#include <gtest/gtest.h>

#include <filesystem>

#include "transfer/DownloadText.h"
#include "transfer/NetfetchLibrary.h"
#include "transfer/SafeFileName.h"

namespace {

using transfer::DownloadText;

// Worked cases: 1536 / 1024 = 1.50KB. 1048575 bytes is just under 1 MB, so it stays in KB and
// rounds to 1024.00KB. There is no unit above MB, so 5 GB shows as 5120.00MB.
TEST(DownloadText, SizesUseOneUnitBelowTheNext) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.00KB"},
      {1536, "1.50KB"},
      {1048575, "1024.00KB"},
      {1048576, "1.00MB"},
      {5.0 * 1073741824, "5120.00MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadText::FormatFileSize(c.bytes), c.text) << c.bytes;
}

// Worked cases: state -1 with only a network code shows that code. Adding error 7 appends the
// error part. An error of -5 is not above 0, so the generic retry text is used.
TEST(DownloadText, FailureTextsOfEveryStateInBothLanguages) {
  const struct {
    std::int32_t state, network, error;
    const char* chinese;
    const char* english;
  } cases[] = {
      {-1, 404, 0, "网络异常：404", "Network anomaly：404"},
      {-1, 0, 7, "网络异常：0错误：7。", "Network anomaly：0Error：7..."},
      {-2, 0, 0, "下载被终止。", "Download is terminated..."},
      {-3, 0, 0, "文件创建失败。", "Create file failed..."},
      {-4, 0, 0, "创建文件夹失败。", "Create folder failed..."},
      {-9, 0, 0, "下载失败，请重试！", "Download failed, Please try again!"},
      {-9, 0, -5, "下载失败，请重试！", "Download failed, Please try again!"},  // only codes above 0 shown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadText::FailureText(c.state, c.network, c.error, false), c.chinese) << c.state;
    EXPECT_EQ(DownloadText::FailureText(c.state, c.network, c.error, true), c.english) << c.state;
  }
}

TEST(DownloadText, RowAndStatusBarTexts) {
  const struct {
    const char* key;
    const char* chinese;
    const char* english;
  } cases[] = {
      {"stop", "停止", "Stop"},
      {"stop_tip", "停止下载", "Stop download"},
      {"delete", "删除", "Delete"},
      {"delete_tip", "删除下载记录", "Deleted download history"},
      {"downloaded", "下载完成", "Downloaded"},
      {"not_found", "文件未找到", "File not found"},
      {"open_failed", "文件不存在，打开失败。", "File does not exist, open failed."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadText::Text(c.key, false), c.chinese);
    EXPECT_EQ(DownloadText::Text(c.key, true), c.english);
  }
  // With zero downloads the status bar shows its own text, and no path is appended.
  EXPECT_EQ(DownloadText::StatusBar(0, "", false), "暂无下载项");
  EXPECT_EQ(DownloadText::StatusBar(0, "", true), "No downloads");
  EXPECT_EQ(DownloadText::StatusBar(3, "/d/a.txt", false), "共有3个下载项目  /d/a.txt");
  EXPECT_EQ(DownloadText::StatusBar(2, "", true), "A total of 2 downloads");
}

// Separators and control characters each become "_", so the four bytes of "x\ny\x7f" give "x_y_".
// Empty names, "." and ".." are refused. 255 bytes is the longest name kept; 256 is refused.
TEST(SafeFileName, KeepsNamesInsideTheirFolder) {
  const struct {
    std::string name;
    std::optional<std::string> clean;
  } cases[] = {
      {"report 2.pdf", "report 2.pdf"},
      {"../../.bashrc", ".._.._.bashrc"},
      {"a/b\\c", "a_b_c"},
      {std::string("x\ny\x7f", 4), "x_y_"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer::SafeFileName::Clean(c.name), c.clean) << c.name;
}

// Only http and https origins count. A missing port becomes 80 or 443, and IPv6 hosts keep their
// brackets. An origin with a user part, the ftp one and "nonsense" are dropped.
TEST(SignedHosts, OnlyHttpOriginsWithTheirPorts) {
  EXPECT_EQ(transfer::NetfetchLibrary::SignedHostsOfOrigins(
                {"https://web.example.com", "http://127.0.0.1:8080", "http://plain.example", "ftp://x.example",
                 "https://[::1]:8443", "https://[::1]", "https://user@evil.example", "nonsense"}),
            "web.example.com:443,127.0.0.1:8080,plain.example:80,[::1]:8443,[::1]:443");
  EXPECT_EQ(transfer::NetfetchLibrary::SignedHostsOfOrigins({}), "");
}

}  // namespace
