// What the libcurl clients (HTTP and mail) share: the extra certificates of the settings'
// caFile trusted besides the system's store. Backend-only: nothing outside backends/curl
// includes it. Used on a client's own thread, once libcurl is loaded.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "platform/core/Result.h"

struct x509_st;

namespace kestrel::platform {

struct CurlLibrary;

// The certificates of a PEM file, added to the store of every TLS connection besides the
// system's (CURLOPT_CAINFO would replace the system's store instead).
class ExtraTrust {
 public:
  ExtraTrust() = default;
  ExtraTrust(const ExtraTrust&) = delete;
  ExtraTrust& operator=(const ExtraTrust&) = delete;
  ~ExtraTrust();

  // Reads the file through `library`'s OpenSSL, which must outlive this.
  Result<void> Load(const CurlLibrary& library, const std::string& file);
  bool empty() const { return certificates_.empty(); }

  // Sets CURLOPT_SSL_CTX_FUNCTION on `easy` when there is anything to add.
  CURLcode Apply(CURL* easy);

 private:
  static CURLcode AddToContext(CURL*, void* context, void* self);
  const CurlLibrary* library_ = nullptr;
  std::vector<x509_st*> certificates_;
};

}  // namespace kestrel::platform
