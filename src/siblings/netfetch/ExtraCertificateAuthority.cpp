#include "siblings/netfetch/ExtraCertificateAuthority.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

// Called by libcurl once its own CA settings are in the context, so the
// extra bundle is added to, not put in place of, the system's.
CURLcode AddBundle(CURL*, void* ssl_context, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

void ExtraCertificateAuthority::Set(const std::string& pem_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  pem_path_ = pem_path.empty() ? nullptr : std::make_shared<const std::string>(pem_path);
}

std::shared_ptr<const std::string> ExtraCertificateAuthority::ApplyTo(CURL* curl) const {
  std::shared_ptr<const std::string> path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = pem_path_;
  }
  if (!path) return nullptr;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddBundle);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(path.get()));
  return path;
}
