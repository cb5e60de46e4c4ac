// kestrel-services: plays the maker's servers on 127.0.0.1 for the tests, `make run` and
// the tour: the promotion feed and its icons on an HTTPS port, the time service on a plain
// one. It is a tool, never part of the app, and it never listens beyond 127.0.0.1.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "services/PromotedApps.h"

namespace {

namespace fs = std::filesystem;
using kestrel::services::kPromotedApps;

struct Options {
  std::string cert, key, icons, identifier = "app.kestrel.fx", readyFile, time;
  int httpsPort = 0, httpPort = 0;
  bool quiet = false;
};

std::mutex countersMutex;
nlohmann::json counters = {{"visits", {{"android", 0}, {"ios", 0}}},
                           {"hits", 0},
                           {"feed", 0},
                           {"icons", nlohmann::json::object()},
                           {"time", 0},
                           {"lastHeaders", nlohmann::json::object()}};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d/%H:%M:%S", &local);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kestrel-services: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--cert")
      options.cert = next();
    else if (arg == "--key")
      options.key = next();
    else if (arg == "--icons")
      options.icons = next();
    else if (arg == "--identifier")
      options.identifier = next();
    else if (arg == "--https-port")
      options.httpsPort = std::stoi(next());
    else if (arg == "--http-port")
      options.httpPort = std::stoi(next());
    else if (arg == "--ready-file")
      options.readyFile = next();
    else if (arg == "--time")
      options.time = next();
    else if (arg == "--quiet")
      options.quiet = true;
    else {
      std::fprintf(stderr, "kestrel-services: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::SSLServer https(options.cert.c_str(), options.key.c_str());
  httplib::Server http;
  auto reuseAddressOnly = [](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  };
  https.set_socket_options(reuseAddressOnly);
  http.set_socket_options(reuseAddressOnly);
  int httpsPort = options.httpsPort, httpPort = options.httpPort;
  if (httpsPort == 0)
    httpsPort = https.bind_to_any_port("127.0.0.1");
  else if (!https.bind_to_port("127.0.0.1", httpsPort))
    httpsPort = -1;
  if (httpPort == 0)
    httpPort = http.bind_to_any_port("127.0.0.1");
  else if (!http.bind_to_port("127.0.0.1", httpPort))
    httpPort = -1;
  if (httpsPort <= 0 || httpPort <= 0) {
    std::fprintf(stderr, "kestrel-services: cannot listen on 127.0.0.1\n");
    return 1;
  }
  const std::string httpsOrigin = "https://127.0.0.1:" + std::to_string(httpsPort);
  const std::string httpOrigin = "http://127.0.0.1:" + std::to_string(httpPort);

  https.Get("/crosspromo/" + options.identifier + ".json",
            [&](const httplib::Request&, httplib::Response& res) {
              {
                std::lock_guard lock(countersMutex);
                counters["feed"] = counters["feed"].get<int>() + 1;
              }
              nlohmann::json items = nlohmann::json::array();
              for (const auto& app : kPromotedApps) {
                items.push_back({{"name", app.name},
                                 {"icon", httpsOrigin + "/icons/" + std::string(app.slug) + ".png"},
                                 {"link", httpOrigin + "/apps/" + std::string(app.slug)}});
              }
              res.set_content(nlohmann::json{{"Items", items}}.dump(), "application/json");
            });
  https.Get(R"(/icons/([A-Za-z0-9_-]+\.png))",
            [&](const httplib::Request& req, httplib::Response& res) {
              const std::string file = req.matches[1];
              {
                std::lock_guard lock(countersMutex);
                counters["icons"][file] = counters["icons"].value(file, 0) + 1;
              }
              const fs::path path = fs::path(options.icons) / file;
              if (!fs::exists(path)) {
                res.status = 404;
                return;
              }
              res.set_content(ReadFile(path), "image/png");
            });
  http.Get("/time/getTime.php", [&](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(countersMutex);
      counters["time"] = counters["time"].get<int>() + 1;
    }
    res.set_content(options.time.empty() ? Now() : options.time, "text/plain");
  });
  auto countersRoute = [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(countersMutex);
    res.set_content(counters.dump(), "application/json");
  };
  https.Get("/counters", countersRoute);
  http.Get("/counters", countersRoute);

  if (!options.readyFile.empty()) {
    const std::string temporary = options.readyFile + ".part";
    std::ofstream(temporary) << nlohmann::json{
        {"https", httpsPort},
        {"http", httpPort},
        {"pid", getpid()}}.dump();
    fs::rename(temporary, options.readyFile);
  }
  std::thread httpsThread([&] { https.listen_after_bind(); });
  std::thread httpThread([&] { http.listen_after_bind(); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  https.stop();
  http.stop();
  httpsThread.join();
  httpThread.join();
  return 0;
}
