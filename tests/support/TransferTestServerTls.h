#pragma once
// A throw-away certificate authority and a server certificate it signed
// (by default for 127.0.0.1, ::1 and localhost), made with the openssl
// command line in a fresh folder when constructed (no key is ever checked
// in).
#include <filesystem>
#include <string>

namespace vt::test {

class TransferTestServerTls {
 public:
  static constexpr const char* kLoopbackNames = "IP:127.0.0.1,IP:::1,DNS:localhost";

  // `folder`: where the keys and certificates are written; `names`: the
  // certificate's subjectAltName entries.
  explicit TransferTestServerTls(const std::filesystem::path& folder, const std::string& names = kLoopbackNames);

  bool ok() const { return ok_; }
  const std::filesystem::path& caFile() const { return ca_file_; }  // PEM, the CA to trust
  const std::filesystem::path& certificateFile() const { return cert_file_; }
  const std::filesystem::path& keyFile() const { return key_file_; }

 private:
  bool ok_ = false;
  std::filesystem::path ca_file_, cert_file_, key_file_;
};

}  // namespace vt::test
