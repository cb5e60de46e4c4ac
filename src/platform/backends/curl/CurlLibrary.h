// libcurl, and the few OpenSSL functions the extra trust calls, taken with dlopen and dlsym
// when a client first needs them, so that the executable does not link them: the dynamic
// loader's work for their thirty-odd libraries is done on a client's own thread, not before
// the first frame. The curl and OpenSSL headers give only types and constants here.
//
// Loading happens once per process for each set of files and is kept until the process
// exits (libcurl and OpenSSL are never unloaded). It must never be asked for on the frame
// loop's thread: the network thread and the mail worker ask for it. Backend-only: nothing
// outside backends/curl includes it.
#pragma once

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <type_traits>

#include "platform/backends/curl/CurlFiles.h"
#include "platform/core/Result.h"

namespace kestrel::platform {

// The functions the backend calls, each of the type its header declares.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  // Variadic: called through SetOption and GetInfo, which keep the argument types exact.
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;

  // OpenSSL's, loaded with libcurl already (libcurl.so.4 is built on it).
  decltype(&::PEM_read_X509) pem_read_x509 = nullptr;
  decltype(&::X509_free) x509_free = nullptr;
  decltype(&::X509_STORE_add_cert) x509_store_add_cert = nullptr;
  decltype(&::X509_verify_cert_error_string) x509_verify_cert_error_string = nullptr;
  decltype(&::SSL_CTX_get_cert_store) ssl_ctx_get_cert_store = nullptr;

  // curl_easy_setopt with a value of one of the types libcurl reads for its options: long,
  // curl_off_t, or a pointer (data, a string, a callback). Any other type (an int, a bool)
  // would be read wrongly through the variadic call, and fails to compile.
  template <class T>
  CURLcode SetOption(CURL* easy, CURLoption option, T value) const {
    static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> ||
                      std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                  "a libcurl option takes a long, a curl_off_t or a pointer");
    return easy_setopt(easy, option, value);
  }
  // curl_easy_getinfo into a long, a curl_off_t, a char* or a pointer, as the info names.
  template <class T>
  CURLcode GetInfo(CURL* easy, CURLINFO info, T* out) const {
    return easy_getinfo(easy, info, out);
  }
};

// The library of `files`, loaded and started (curl_global_init) on the first call for them
// and the same table on every later one; else the problem, naming the library, its file and
// dlerror's text ("libcurl (libcurl.so.4) could not be loaded: libcurl.so.4: cannot open
// shared object file: No such file or directory"), the same on every call. Thread-safe; a
// second thread asking meanwhile waits for the first.
Result<const CurlLibrary*> LoadCurlLibrary(const CurlLibraryFiles& files = {});

}  // namespace kestrel::platform
