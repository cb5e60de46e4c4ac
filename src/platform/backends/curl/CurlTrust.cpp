#include "platform/backends/curl/CurlTrust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>

namespace kestrel::platform {

void StartCurl() {
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)started;
}

ExtraTrust::~ExtraTrust() {
  for (X509* certificate : certificates_) X509_free(certificate);
}

Result<void> ExtraTrust::Load(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return Problem{"the certificate file " + file + " could not be opened"};
  while (X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
    certificates_.push_back(certificate);
  }
  std::fclose(in);
  if (certificates_.empty())
    return Problem{"the certificate file " + file + " holds no PEM certificate"};
  return {};
}

CURLcode ExtraTrust::Apply(CURL* easy) {
  if (certificates_.empty()) return CURLE_OK;
  if (const CURLcode set = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddToContext);
      set != CURLE_OK)
    return set;
  return curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode ExtraTrust::AddToContext(CURL*, void* context, void* self) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  // A store shared between connections may have them already, which is no error.
  for (X509* certificate : static_cast<ExtraTrust*>(self)->certificates_)
    X509_STORE_add_cert(store, certificate);
  return CURLE_OK;
}

}  // namespace kestrel::platform
