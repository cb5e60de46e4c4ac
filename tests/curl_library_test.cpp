// libcurl taken when first used: the app's executable links neither libcurl nor OpenSSL, the
// loading runs on the client's own thread, and a library that cannot be loaded fails every
// request and every mail with its reason, said once, while the caller runs on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/curl/CurlHttp.h"
#include "platform/backends/curl/CurlMail.h"
#include "platform/core/Log.h"
#include "process.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Never contacted: every request fails before a connection is tried.
constexpr const char* kAddress = "http://127.0.0.1:9/crosspromo/app.kestrel.fx.json";
constexpr const char* kMissingFile = "libkestrel-missing.so.4";

TEST(CurlLibrary, TheAppExecutableNeedsNeitherLibcurlNorOpenSsl) {
  const fs::path work = fs::temp_directory_path() / ("kestrel-ldd-" + std::to_string(getpid()));
  fs::create_directories(work);
  const testing::ProcessResult ldd = testing::RunProcess({"/usr/bin/ldd", KESTREL_BINARY}, work);
  fs::remove_all(work);
  ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
  ASSERT_NE(ldd.output.find("libSDL2"), std::string::npos) << ldd.output;
  // libcurl and OpenSSL, and libraries that only libcurl brings.
  for (const char* library : {"libcurl", "libssl", "libcrypto", "libnghttp2", "libssh2", "librtmp",
                              "libpsl", "libgssapi_krb5", "libldap"}) {
    EXPECT_EQ(ldd.output.find(library), std::string::npos) << library << " in\n" << ldd.output;
  }
}

struct Unloadable {
  const char* what;
  CurlLibraryFiles files;
  // The problem's start, then a part of dlerror's text.
  std::string problem;
  const char* loaderSays;
};

const Unloadable kUnloadable[] = {
    {"libcurl is missing",
     {.curl = kMissingFile},
     std::string("libcurl (") + kMissingFile + ") could not be loaded: ",
     "cannot open shared object file"},
    {"the library is not libcurl",
     {.curl = "libz.so.1"},
     "libcurl (libz.so.1) could not be loaded: ",
     "undefined symbol: curl_global_init"},
    {"libcurl loads but OpenSSL is missing",
     {.ssl = kMissingFile},
     std::string("OpenSSL (") + kMissingFile + ") could not be loaded: ",
     "cannot open shared object file"},
};

// On the fixed clock, so that each request has completed after the one Pump that follows it:
// a settling Pump waits for the loading too, when it fails as when it succeeds.
TEST(CurlLibrary, WithoutItEveryRequestFailsNamingItAndTheLogSaysSoOnce) {
  for (const Unloadable& c : kUnloadable) {
    SCOPED_TRACE(c.what);
    ScopedLogCapture log;
    CurlHttpClient client({.settle = Settle::EveryFrame, .library = c.files});
    for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Post, HttpMethod::Get}) {
      const auto request = client.Get({.url = kAddress, .method = method});
      client.Pump();
      ASSERT_TRUE(request->isDone());
      const HttpResult& result = request->result();
      EXPECT_EQ(result.error, HttpError::Connection);
      EXPECT_FALSE(result.body.has_value());
      const std::string subject = method == HttpMethod::Post ? "POST " : "GET ";
      EXPECT_TRUE(result.errorText.starts_with(subject + kAddress + ": " + c.problem))
          << result.errorText;
      EXPECT_NE(result.errorText.find(c.loaderSays), std::string::npos) << result.errorText;
    }
    const std::vector<LogLine> lines = log.sink().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_TRUE(lines[0].text.starts_with("The HTTP client sends no requests: " + c.problem))
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.loaderSays), std::string::npos) << lines[0].text;
  }
}

TEST(CurlLibrary, WithoutItAMailIsNotSentAndSaysWhyInItsOneLine) {
  ScopedLogCapture log;
  {
    CurlMailClient client({.host = "127.0.0.1",
                           .port = 9,
                           .limits = {.connectTimeout = 1s, .overallTimeout = 2s, .quitWait = 5s},
                           .library = {.curl = kMissingFile}});
    client.Send({.from = "kestrel@kestrel.test",
                 .to = "feedback@kestrel.test",
                 .subject = "Kestrel user feedback",
                 .body = "Two stars."});
  }
  const std::vector<LogLine> lines = log.sink().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  EXPECT_TRUE(lines[0].text.starts_with(std::string("A mail is not sent: libcurl (") +
                                        kMissingFile + ") could not be loaded: "))
      << lines[0].text;
  EXPECT_NE(lines[0].text.find("cannot open shared object file"), std::string::npos)
      << lines[0].text;
}

// The library file is a named pipe: dlopen waits in open() until someone writes to it, so
// the loading cannot end before the test lets it. Meanwhile the caller's Get and Pump must
// return. Were the loading on the caller's thread, they would wait for the guard below,
// which lets the loader go after a while so that the failing test ends.
TEST(CurlLibrary, IsLoadedOnTheClientsThreadWhileTheCallerRunsOn) {
  const fs::path dir = fs::temp_directory_path() / ("kestrel-fifo-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path pipe = dir / "libcurl.so.4";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto letTheLoaderGo = [&pipe] {
    // Opening the writing end lets the reader's open() return; closing it at once makes the
    // file empty, which dlopen refuses.
    const int fd = open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
  };
  std::atomic<bool> callerReturned = false;
  std::atomic<bool> guardLetItGo = false;
  std::thread guard([&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!callerReturned && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    if (!callerReturned) {
      guardLetItGo = true;
      letTheLoaderGo();
    }
  });

  {
    CurlHttpClient client({.library = {.curl = pipe.string()}});
    const auto request = client.Get({.url = kAddress});
    client.Pump();
    callerReturned = true;
    EXPECT_FALSE(guardLetItGo) << "the caller waited for the loading";
    EXPECT_FALSE(request->isDone());
    guard.join();
    if (!guardLetItGo) letTheLoaderGo();

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!request->isDone() && std::chrono::steady_clock::now() < deadline) {
      client.Pump();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(request->isDone());
    EXPECT_TRUE(request->result().errorText.starts_with(
        std::string("GET ") + kAddress + ": libcurl (" + pipe.string() + ") could not be loaded: "))
        << request->result().errorText;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrel::platform
