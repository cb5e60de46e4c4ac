#include "platform/backends/curl/CurlLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace kestrel::platform {

namespace {

// libcurl 7.85 added the protocol lists by name (CURLOPT_PROTOCOLS_STR) that every transfer
// sets; an older one would refuse each transfer as not set up.
constexpr unsigned kOldestCurl = 0x075500;

// dlerror's text, or a stand-in when it has none.
std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "the dynamic loader gave no reason";
}

std::string CannotLoad(const char* library, const std::string& file, const std::string& why) {
  return std::string(library) + " (" + file + ") could not be loaded: " + why;
}

class Loader {
 public:
  Loader(const char* library, const std::string& file) : library_(library), file_(file) {
    // RTLD_NOW: every symbol the library needs is bound here, on the loading thread, and a
    // library that misses one fails now rather than at some later call.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) problem_ = CannotLoad(library_, file_, LoaderError());
  }

  // Takes `name` into `function`; the first missing one is the problem.
  template <class F>
  void Take(F& function, const char* name) {
    if (!problem_.empty()) return;
    dlerror();
    void* found = dlsym(handle_, name);
    if (!found) {
      problem_ = CannotLoad(library_, file_, LoaderError());
      return;
    }
    function = reinterpret_cast<F>(found);
  }

  const std::string& problem() const { return problem_; }

 private:
  const char* library_;
  std::string file_;
  void* handle_ = nullptr;
  std::string problem_;
};

std::string Load(const CurlLibraryFiles& files, CurlLibrary& out) {
  Loader curl("libcurl", files.curl);
  curl.Take(out.global_init, "curl_global_init");
  curl.Take(out.version_info, "curl_version_info");
  curl.Take(out.easy_init, "curl_easy_init");
  curl.Take(out.easy_cleanup, "curl_easy_cleanup");
  curl.Take(out.easy_strerror, "curl_easy_strerror");
  curl.Take(out.slist_append, "curl_slist_append");
  curl.Take(out.slist_free_all, "curl_slist_free_all");
  curl.Take(out.free, "curl_free");
  curl.Take(out.url, "curl_url");
  curl.Take(out.url_set, "curl_url_set");
  curl.Take(out.url_get, "curl_url_get");
  curl.Take(out.url_cleanup, "curl_url_cleanup");
  curl.Take(out.multi_init, "curl_multi_init");
  curl.Take(out.multi_cleanup, "curl_multi_cleanup");
  curl.Take(out.multi_add_handle, "curl_multi_add_handle");
  curl.Take(out.multi_remove_handle, "curl_multi_remove_handle");
  curl.Take(out.multi_perform, "curl_multi_perform");
  curl.Take(out.multi_info_read, "curl_multi_info_read");
  curl.Take(out.multi_poll, "curl_multi_poll");
  curl.Take(out.multi_wakeup, "curl_multi_wakeup");
  curl.Take(out.easy_setopt, "curl_easy_setopt");
  curl.Take(out.easy_getinfo, "curl_easy_getinfo");
  if (!curl.problem().empty()) return curl.problem();

  Loader ssl("OpenSSL", files.ssl);
  ssl.Take(out.ssl_ctx_get_cert_store, "SSL_CTX_get_cert_store");
  if (!ssl.problem().empty()) return ssl.problem();
  Loader crypto("OpenSSL", files.crypto);
  crypto.Take(out.pem_read_x509, "PEM_read_X509");
  crypto.Take(out.x509_free, "X509_free");
  crypto.Take(out.x509_store_add_cert, "X509_STORE_add_cert");
  crypto.Take(out.x509_verify_cert_error_string, "X509_verify_cert_error_string");
  if (!crypto.problem().empty()) return crypto.problem();

  const curl_version_info_data* version = out.version_info(CURLVERSION_NOW);
  if (!version || version->version_num < kOldestCurl) {
    return "libcurl (" + files.curl + ") is version " +
           (version && version->version ? version->version : "unknown") +
           ", older than 7.85, the oldest this client works with";
  }
  if (const CURLcode started = out.global_init(CURL_GLOBAL_DEFAULT); started != CURLE_OK) {
    return "libcurl (" + files.curl + ") could not be started: " + out.easy_strerror(started);
  }
  return {};
}

struct Loaded {
  CurlLibrary library;
  std::string problem;
};

}  // namespace

Result<const CurlLibrary*> LoadCurlLibrary(const CurlLibraryFiles& files) {
  // One entry per set of files, made once and kept for the process: the app's clients all
  // share the one for Debian's names. Never destroyed, so that a client that outlives the
  // statics still finds its table at exit.
  static std::mutex& mutex = *new std::mutex;
  static auto& loaded = *new std::map<std::string, std::unique_ptr<Loaded>>;
  std::lock_guard lock(mutex);
  const std::string key = files.curl + '\n' + files.ssl + '\n' + files.crypto;
  auto found = loaded.find(key);
  if (found == loaded.end()) {
    auto made = std::make_unique<Loaded>();
    made->problem = Load(files, made->library);
    found = loaded.emplace(key, std::move(made)).first;
  }
  if (!found->second->problem.empty()) return Problem{found->second->problem};
  return &found->second->library;
}

}  // namespace kestrel::platform
