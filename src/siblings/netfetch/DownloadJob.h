#pragma once
// One task of the library, run to its end on the calling thread: a body
// download (plain or signed) or a HEAD request. Reports through the
// caller's callback record and ends with exactly one final state.
#include <optional>
#include <string>

#include "siblings/netfetch/netfetch.h"

class ExtraCertificateAuthority;

class DownloadJob {
 public:
  enum class Kind { kBody, kHead };

  DownloadJob(Kind kind, const _tagCallBackInfo& callbacks, std::string url, std::string file_name,
              std::string save_folder, std::optional<std::string> authorization,
              const ExtraCertificateAuthority* extra_ca);
  void Run();

  // Suffixes of the files kept beside the target while it is incomplete.
  static constexpr const char* kPartSuffix = ".part";
  static constexpr const char* kValidatorSuffix = ".part.validator";

 private:
  void RunHead();
  void RunBody();
  void Status(int state, int network_code, int error_code);

  Kind kind_;
  _tagCallBackInfo callbacks_;
  std::string url_;
  std::string file_name_;
  std::string save_folder_;
  std::optional<std::string> authorization_;
  const ExtraCertificateAuthority* extra_ca_;
};
