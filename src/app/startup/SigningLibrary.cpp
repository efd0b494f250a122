/*
 * Wraps the signing shared library in a process-wide instance. Load opens the library once from
 * the program folder and resolves each export separately. Each wrapper checks its own function
 * pointer before calling and copies a non-null C-string answer into an optional. DeriveFileSafeId
 * turns the sign_hmac_sha1 answer into text that can serve as a file name.
 */
#include "app/startup/SigningLibrary.h"

#include "core/Log.h"
#include "core/SiblingFiles.h"
#include "core/SigningSettings.h"
#include "platform/os/Paths.h"
#include "platform/os/SharedLibrary.h"

namespace {

constexpr const char* kLogCategory = "PlatformMgr";

// Copies the export's answer into owned text at once; a null answer becomes nullopt, which is
// distinct from an empty string.
std::optional<std::string> Copy(const char* answer) {
  return answer ? std::optional<std::string>(answer) : std::nullopt;
}

}  // namespace

SigningLibrary& SigningLibrary::Instance() {
  // A function-local static is built once on first use, even when several threads call Instance at
  // the same time.
  static SigningLibrary library;
  return library;
}

SigningLibrary::SigningLibrary() = default;
SigningLibrary::~SigningLibrary() = default;

bool SigningLibrary::Load() { return Load(platform::ProgramFolder()); }

bool SigningLibrary::Load(const std::filesystem::path& program_folder) {
  // Only the first Load does any work. A failed open still uses up the once flag, so a later call
  // with another folder returns false without trying again.
  std::call_once(once_, [&] {
    const std::filesystem::path path = program_folder / SiblingFiles::FileName(Sibling::kSigning);
    std::string error;
    // SharedLibrary takes full paths only: a relative program folder loads
    // nothing rather than whatever the current folder holds.
    library_ = platform::SharedLibrary::Open(path, &error);
    if (!library_) {
      LogToFile_Ex(kLogCategory, "signing library %s not loaded: %s", path.c_str(), error.c_str());
      return;
    }
    // Looking up each export on its own lets a library that lacks some exports still serve the
    // others; a missing export stays null.
    sign_hmac_sha1_ = library_->Function<const char*(const char*, const char*)>("sign_hmac_sha1");
    request_token_ = library_->Function<const char*(const oasign_request*)>("request_token");
    request_param_ = library_->Function<const char*(const oasign_request*)>("request_param");
    oauth_post_file_test_ = library_->Function<const char*(const oasign_request*)>("oauth_post_file_test");
    LogToFile_Ex(kLogCategory,
                 "signing library %s loaded (sign_hmac_sha1 %d, request_token %d, request_param %d, "
                 "oauth_post_file_test %d)",
                 path.c_str(), HasSignHmacSha1(), HasRequestToken(), HasRequestParam(), HasPostFileTest());
  });
  // This reports the result of whichever call did the loading, not of this call's folder.
  return IsLoaded();
}

bool SigningLibrary::IsLoaded() const { return library_ != nullptr; }

std::optional<std::string> SigningLibrary::SignHmacSha1(const std::string& text, const std::string& key) const {
  if (!sign_hmac_sha1_) return std::nullopt;
  return Copy(sign_hmac_sha1_(text.c_str(), key.c_str()));
}

std::optional<std::string> SigningLibrary::RequestToken(const oasign_request& request) const {
  if (!request_token_) return std::nullopt;
  return Copy(request_token_(&request));
}

std::optional<std::string> SigningLibrary::RequestParam(const oasign_request& request) const {
  if (!request_param_) return std::nullopt;
  return Copy(request_param_(&request));
}

std::optional<std::string> SigningLibrary::PostFileTest(const oasign_request& request) const {
  if (!oauth_post_file_test_) return std::nullopt;
  return Copy(oauth_post_file_test_(&request));
}

std::string SigningLibrary::DeriveFileSafeId(const std::string& id) const {
  // The key is read from SigningSettings on each call rather than kept.
  return DeriveFileSafeId(id, SigningSettings::Read().signing_key);
}

std::string SigningLibrary::DeriveFileSafeId(const std::string& id, const std::string& signing_key) const {
  // A missing export or a null answer yields an empty string, not an error.
  std::string derived = SignHmacSha1(id, signing_key).value_or(std::string());
  for (char& c : derived) {
    // Each character some file systems refuse in names becomes '_', so "ab/c:d" turns into
    // "ab_c_d"; the length never changes.
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '<':
      case '>':
      case '"':
      case '|': c = '_'; break;
      default: break;
    }
  }
  return derived;
}
