#pragma once
// How the viewer reads the address a page hands to ImgPreview: whether it
// is a network address, where the full-size original is downloaded from,
// what the cached original is called, and which picture of a conversation
// it is.
//
// Thread rules: pure functions, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/viewer/PictureStore.h"

namespace native {

class PictureAddress {
 public:
  // "http://..." or "https://..." (scheme in any case). A local file whose
  // name merely begins with "http" is a file.
  static bool IsNetworkAddress(const std::string& address);
  // The text after the last "/" (the whole text when there is none).
  static std::string LastSegment(const std::string& address);
  // The address's scheme and host, "/microblog/filesvr/", its last segment,
  // and "?original" unless the address has it already.
  static std::string DownloadUrl(const std::string& address);
  // The last segment of a download URL with \ / : * ? < > " | replaced by
  // "_" ("123?original" -> "123_original"); a name of only dots gets a
  // leading "_" so that it never names a folder.
  static std::string SafeFileName(const std::string& url) { return SafeName(LastSegment(url)); }
  // Any text as one folder entry, by the same replacements.
  static std::string SafeName(const std::string& text);
  // The cached original of an address: the file name of its download URL.
  static std::string CacheFileName(const std::string& address) { return SafeFileName(DownloadUrl(address)); }
  // The part of a file id before its first "_".
  static std::string FileKey(const std::string& file_id);
  // Where the picture of `address` sent at `send_time` stands in `group`
  // (sorted by sendTime); nothing when it is not there.
  static std::optional<std::size_t> IndexInGroup(const std::vector<PictureRecord>& group, const std::string& address,
                                                 std::int64_t send_time);
};

}  // namespace native
