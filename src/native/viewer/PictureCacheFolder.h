#pragma once
// Where the viewer keeps downloaded originals: the user's own cache folder,
// "$XDG_CACHE_HOME/Veltrion/tmpimg/<user id>", every level created
// readable by this user alone (0700), so that neither a system-wide
// program folder nor another account ever sees or supplies the pictures.
//
// Thread rules: any thread.
#include <filesystem>
#include <string>

namespace native {

class PictureCacheFolder {
 public:
  // The folder for `user_id` ("unknown" when empty; characters that cannot
  // be in a file name become "_"), created when missing and narrowed to
  // 0700. Empty when it cannot be made.
  static std::filesystem::path Ensure(const std::string& user_id);
  // The path Ensure makes, without touching the disk.
  static std::filesystem::path PathFor(const std::string& user_id);
};

}  // namespace native
