#pragma once
// File names that pages supply (a download's name, a photo URL's last
// part) before they are joined to a folder: a name must stay one entry of
// that folder. Separators and control characters become "_"; a name that
// is empty, "." or "..", or longer than a file system takes (255 bytes) is
// refused rather than guessed at.
// Thread rules: pure; any thread.
#include <optional>
#include <string>

namespace transfer {

class SafeFileName {
 public:
  static constexpr std::size_t kMaxBytes = 255;
  static std::optional<std::string> Clean(const std::string& name);
};

}  // namespace transfer
