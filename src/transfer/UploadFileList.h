#pragma once
// The list of files offered to the pages for upload (`UploadFileList`):
// {"success": true, "data": [{"path", "name", "size", "fileId"}, ...]},
// built from the pending list or the clipboard's files. Only regular files
// that can be opened for reading and hold at least one byte are offered;
// the others are left out and named in one notice for the user.
//
// A path is looked at without waiting on anything: a FIFO or a device is
// opened non-blocking and then refused as not a regular file, so a named
// pipe in a drop cannot hang the thread that builds the list.
//
// Thread rules: any thread; no shared state (ids come from a thread-local
// generator).
#include <json/value.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class UploadFileList {
 public:
  enum class Source { kPending, kClipboard };

  static constexpr const char* kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::size_t kIdLength = 10;

  static constexpr const char* kCaption = "读取文件错误";
  static constexpr const char* kCaptionEnglish = "Read File Error";
  static constexpr const char* kButtonEnglish = "Confirm";
  static constexpr const char* kPendingText = "\n该文件已被其他应用程序打开，无法上传。";
  static constexpr const char* kPendingTextEnglish = "\nThis file is opened,cannot upload.";
  static constexpr const char* kClipboardText = "\n文件已被其他应用程序打开，无法上传。";
  static constexpr const char* kFolderText = "\n暂不支持文件夹上传。";

  struct Notice {
    std::string caption;
    std::string text;
    std::string ok_text;  // empty: the box's own
  };

  struct Result {
    Json::Value answer;                      // the UploadFileList object
    std::vector<std::string> offered_paths;  // the listed paths, in order
    std::optional<Notice> notice;            // when something was left out
  };

  // `make_id` stands in for the random ids in tests.
  static Result Build(const std::vector<std::string>& paths, Source source, bool english,
                      const std::function<std::string()>& make_id = RandomFileId);

  // Ten characters drawn at random from kIdAlphabet.
  static std::string RandomFileId();
};
