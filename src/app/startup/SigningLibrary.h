#pragma once
// The signing library (liboasign.so, see siblings/oasign/oasign.h) as the
// browser process uses it: loaded once, by full path from the program
// folder, with each of its four exports resolved on its own. Any export
// may be missing; a missing one is never called, and its wrapper answers
// "nothing" instead.
//
// The process-wide instance is loaded by the platform manager at start-up;
// the sign-in (account id) and the photo folders derive their ids through
// DeriveFileSafeId.
// Thread rules: Load runs once (the first call wins, also when it failed);
// after that every call may come from any thread at once.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "siblings/oasign/oasign.h"

namespace platform {
class SharedLibrary;
}

class SigningLibrary {
 public:
  static SigningLibrary& Instance();

  SigningLibrary();
  ~SigningLibrary();
  SigningLibrary(const SigningLibrary&) = delete;
  SigningLibrary& operator=(const SigningLibrary&) = delete;

  // Loads the library from `program_folder` (default: the program folder)
  // the first time; later calls change nothing. True when it is loaded.
  bool Load();
  bool Load(const std::filesystem::path& program_folder);
  bool IsLoaded() const;

  bool HasSignHmacSha1() const { return sign_hmac_sha1_ != nullptr; }
  bool HasRequestToken() const { return request_token_ != nullptr; }
  bool HasRequestParam() const { return request_param_ != nullptr; }
  bool HasPostFileTest() const { return oauth_post_file_test_ != nullptr; }

  // The exports' answers, copied; nullopt when the export is missing or
  // answers NULL.
  std::optional<std::string> SignHmacSha1(const std::string& text, const std::string& key) const;
  std::optional<std::string> RequestToken(const oasign_request& request) const;
  std::optional<std::string> RequestParam(const oasign_request& request) const;
  std::optional<std::string> PostFileTest(const oasign_request& request) const;

  // The file-name-safe id of `id`: its digest under the configured signing
  // key (SigningSettings) with every \ / : * ? < > " | made "_". Empty when
  // the digest export is missing or answers nothing.
  std::string DeriveFileSafeId(const std::string& id) const;
  // The same with the key given.
  std::string DeriveFileSafeId(const std::string& id, const std::string& signing_key) const;

 private:
  std::once_flag once_;
  std::unique_ptr<platform::SharedLibrary> library_;
  oasign_sign_hmac_sha1_fn sign_hmac_sha1_ = nullptr;
  oasign_request_fn request_token_ = nullptr;
  oasign_request_fn request_param_ = nullptr;
  oasign_request_fn oauth_post_file_test_ = nullptr;
};
