// The files the libcurl backend loads with dlopen when a client first needs them
// (CurlLibrary.h): Debian's runtime names by default. Tests name others: a file that is
// missing, a library without libcurl's functions.
#pragma once

#include <string>

namespace kestrel::platform {

struct CurlLibraryFiles {
  std::string curl = "libcurl.so.4";
  // OpenSSL, which libcurl.so.4 is built on and has loaded already.
  std::string ssl = "libssl.so.3";
  std::string crypto = "libcrypto.so.3";
};

}  // namespace kestrel::platform
