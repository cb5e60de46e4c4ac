/*
 * Load parses a PEM file into certificates this object owns, Apply registers a callback on an easy
 * handle, and libcurl runs that callback, AddToContext, on a new TLS context.
 */
#include "platform/backends/curl/CurlTrust.h"

#include <cstdio>

#include "platform/backends/curl/CurlLibrary.h"

namespace kestrel::platform {

ExtraTrust::~ExtraTrust() {
  // Before Load, library_ is null, but the list is empty too, so the loop never uses it.
  for (X509* certificate : certificates_) library_->x509_free(certificate);
}

Result<void> ExtraTrust::Load(const CurlLibrary& library, const std::string& file) {
  library_ = &library;
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return Problem{"the certificate file " + file + " could not be opened"};
  while (X509* certificate = library.pem_read_x509(in, nullptr, nullptr, nullptr)) {
    certificates_.push_back(certificate);
  }
  std::fclose(in);
  if (certificates_.empty())
    return Problem{"the certificate file " + file + " holds no PEM certificate"};
  return {};
}

CURLcode ExtraTrust::Apply(CURL* easy) {
  if (certificates_.empty()) return CURLE_OK;
  if (const CURLcode set =
          library_->SetOption(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraTrust::AddToContext);
      set != CURLE_OK)
    return set;
  // libcurl keeps this raw pointer, so the object must outlive the handle's connections.
  return library_->SetOption(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
}

CURLcode ExtraTrust::AddToContext(CURL*, void* context, void* self) {
  const auto& trust = *static_cast<ExtraTrust*>(self);
  // The context keeps ownership of the store, and adding takes a reference of its own, so the
  // destructor still frees ours.
  X509_STORE* store = trust.library_->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(context));
  // A store shared between connections may have them already, which is no error.
  for (X509* certificate : trust.certificates_)
    trust.library_->x509_store_add_cert(store, certificate);
  return CURLE_OK;
}

}  // namespace kestrel::platform
