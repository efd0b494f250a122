#pragma once
// An extra CA bundle trusted beside the system's, for transfers to servers
// whose certificates a private CA issued. Only added to the trust store:
// peer and host name verification stay on whatever is configured.
// Thread rules: Set and ApplyTo may be called from any thread at once.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

class ExtraCertificateAuthority {
 public:
  // `pem_path`: a PEM file of CA certificates; empty for the system's only.
  void Set(const std::string& pem_path);
  // Adds the current bundle to the handle's TLS trust store when it
  // connects. The caller keeps the answer until the handle is cleaned up
  // (the handle points into it); null when there is no extra bundle.
  std::shared_ptr<const std::string> ApplyTo(CURL* curl) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> pem_path_;
};
