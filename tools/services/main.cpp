// kestrel-services: plays the maker's servers on 127.0.0.1 for the tests, `make run` and
// the tour: the promotion feed, its icons and the visit and hit counters on an HTTPS port
// (a self-signed certificate), the time service and the promoted apps' pages on a plain
// one, with fault switches that make them misbehave on purpose. It is a tool, never part of
// the app, and it never listens beyond 127.0.0.1.
//
//   kestrel-services --cert FILE --key FILE --icons DIR [--identifier ID]
//                    [--https-port N] [--http-port N] [--ready-file FILE]
//                    [--settings-base FILE --settings-out FILE] [--time TEXT]
//                    [--switch NAME=VALUE]... [--analytics-out FILE] [--quiet]
//
// --analytics-out names the JSON lines file where the analytics collector (POST /batch/ on
// the HTTPS port) appends each event it accepts.
//
// It runs until SIGINT or SIGTERM and then exits 0; bad arguments exit 2, a port that
// cannot be listened on exits 1.
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/Routes.h"

namespace {

namespace fs = std::filesystem;
using kestrel::services::Port;

constexpr const char* kUsage =
    "usage: kestrel-services --cert FILE --key FILE --icons DIR [--identifier ID]\n"
    "                        [--https-port N] [--http-port N] [--ready-file FILE]\n"
    "                        [--settings-base FILE --settings-out FILE] [--time TEXT]\n"
    "                        [--switch NAME=VALUE]... [--analytics-out FILE] [--quiet]\n";
constexpr const char* kHost = "127.0.0.1";
// Connections wait on one thread each (keep-alive, slow and trickled answers), and a feed
// of many records fetches its icons side by side.
constexpr size_t kThreads = 64;
constexpr uintmax_t kMaxIconBytes = 4 * 1024 * 1024;

// A cpp-httplib server whose listening socket takes a full queue of connections: its own
// backlog of 5 drops the connection attempts of a client that opens a dozen at once (a feed's
// icons), which then retry a second later.
template <class Server>
class Listener : public Server {
 public:
  using Server::Server;
  void WidenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

struct Options {
  fs::path cert, key, icons, readyFile, settingsBase, settingsOut, analyticsOut;
  std::string identifier = "app.kestrel.fx";
  int httpsPort = 0, httpPort = 0;
  std::optional<std::string> time;
  std::vector<std::string> switches;
  bool quiet = false;
};

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "kestrel-services: %s\n", message.c_str());
  if (status == 2) std::fputs(kUsage, stderr);
  std::exit(status);
}

int ParsePort(const std::string& option, const std::string& text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
    Fail(2, option + " takes a port from 0 (a free one) to 65535, not \"" + text + "\"");
  return port;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (i + 1 >= argc)
      Fail(2, arg.starts_with("--") ? arg + " needs a value" : "unexpected " + arg);
    const std::string value = argv[++i];
    if (arg == "--cert")
      options.cert = value;
    else if (arg == "--key")
      options.key = value;
    else if (arg == "--icons")
      options.icons = value;
    else if (arg == "--identifier")
      options.identifier = value;
    else if (arg == "--https-port")
      options.httpsPort = ParsePort(arg, value);
    else if (arg == "--http-port")
      options.httpPort = ParsePort(arg, value);
    else if (arg == "--ready-file")
      options.readyFile = value;
    else if (arg == "--settings-base")
      options.settingsBase = value;
    else if (arg == "--settings-out")
      options.settingsOut = value;
    else if (arg == "--time")
      options.time = value;
    else if (arg == "--switch")
      options.switches.push_back(value);
    else if (arg == "--analytics-out")
      options.analyticsOut = value;
    else
      Fail(2, "unknown option " + arg);
  }
  if (options.cert.empty() || options.key.empty() || options.icons.empty())
    Fail(2, "--cert, --key and --icons are needed");
  if (options.settingsBase.empty() != options.settingsOut.empty())
    Fail(2, "--settings-base and --settings-out go together");
  if (options.identifier.empty() || options.identifier.find('/') != std::string::npos)
    Fail(2, "--identifier takes an application identifier such as app.kestrel.fx");
  if (options.httpsPort != 0 && options.httpsPort == options.httpPort)
    Fail(2, "--https-port and --http-port must differ");
  return options;
}

std::optional<std::string> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `text` to a temporary file beside `file` and renames it over `file`, so that a
// reader never sees half of it.
void WriteAtomically(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) Fail(2, "cannot write " + temporary.string());
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) Fail(2, "cannot write " + file.string() + ": " + ec.message());
}

// Every PNG file of `dir`, by stem.
std::map<std::string, std::string> ReadIcons(const fs::path& dir) {
  std::error_code ec;
  std::map<std::string, std::string> icons;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    if (entry.file_size() > kMaxIconBytes)
      Fail(2, "the icon " + entry.path().string() + " is over 4 MB");
    auto bytes = ReadFile(entry.path());
    if (!bytes) Fail(2, "cannot read the icon " + entry.path().string());
    icons[entry.path().stem().string()] = std::move(*bytes);
  }
  if (ec) Fail(2, "cannot read the icons folder " + dir.string() + ": " + ec.message());
  if (icons.empty()) Fail(2, "the icons folder " + dir.string() + " holds no .png file");
  return icons;
}

kestrel::services::Switches ReadSwitches(const std::vector<std::string>& given) {
  kestrel::services::Switches switches;
  for (const auto& text : given) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) Fail(2, "--switch takes NAME=VALUE, not \"" + text + "\"");
    if (auto problem = SetSwitch(switches, text.substr(0, equals), text.substr(equals + 1)))
      Fail(2, *problem);
  }
  return switches;
}

// Why 127.0.0.1:port cannot be listened on, as the system says it.
std::string WhyNotListening(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string why = "the system refused it";
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    why = std::strerror(errno);
  close(sock);
  return why;
}

void Configure(httplib::Server& server) {
  // Only SO_REUSEADDR: a restart may take its ports back from connections that are closing,
  // but a second server on a port in use is refused (cpp-httplib's default, SO_REUSEPORT,
  // would let both listen).
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  server.set_payload_max_length(64 * 1024);
}

template <class Server>
int Listen(Listener<Server>& server, int port, const char* name) {
  const int bound =
      port == 0 ? server.bind_to_any_port(kHost) : (server.bind_to_port(kHost, port) ? port : -1);
  if (bound <= 0) {
    Fail(1, std::string("cannot listen on ") + kHost + ":" + std::to_string(port) + " for " + name +
                ": " + WhyNotListening(port) +
                (port ? " (is another kestrel-services running?)" : ""));
  }
  server.WidenBacklog();
  return bound;
}

void WriteSettings(const Options& options, const kestrel::services::Origins& origins) {
  const auto base = ReadFile(options.settingsBase);
  if (!base) Fail(2, "cannot read the settings " + options.settingsBase.string());
  auto settings = nlohmann::json::parse(*base, nullptr, false);
  if (!settings.is_object())
    Fail(2, "the settings " + options.settingsBase.string() + " are not a JSON object");
  settings["feedServer"] = origins.https;
  settings["counterServer"] = origins.https;
  settings["statServer"] = origins.https;
  settings["timeServer"] = origins.http;
  settings["caFile"] = fs::absolute(options.cert).lexically_normal().string();
  settings["analyticsEndpoint"] = origins.https + "/batch/";
  std::error_code ec;
  if (options.settingsOut.has_parent_path())
    fs::create_directories(options.settingsOut.parent_path(), ec);
  WriteAtomically(options.settingsOut, settings.dump(2) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Each connection thread would otherwise keep a malloc arena of its own.
  mallopt(M_ARENA_MAX, 2);
  const Options options = ParseOptions(argc, argv);
  auto icons = ReadIcons(options.icons);
  auto switches = ReadSwitches(options.switches);
  for (const auto& file : {options.cert, options.key})
    if (!ReadFile(file)) Fail(2, "cannot read " + file.string());

  // Connections that close under a write must not end the process; the stop signals are
  // taken by sigwait below, not by a handler.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Listener<httplib::SSLServer> https(options.cert.c_str(), options.key.c_str());
  if (!https.is_valid())
    Fail(2, "the certificate " + options.cert.string() + " or the key " + options.key.string() +
                " cannot be used");
  Listener<httplib::Server> http;
  Configure(https);
  Configure(http);
  const int httpsPort = Listen(https, options.httpsPort, "https");
  const int httpPort = Listen(http, options.httpPort, "http");
  const kestrel::services::Origins origins{
      .https = "https://127.0.0.1:" + std::to_string(httpsPort),
      .http = "http://127.0.0.1:" + std::to_string(httpPort)};
  kestrel::services::Services services({.origins = origins,
                                        .identifier = options.identifier,
                                        .icons = std::move(icons),
                                        .time = options.time,
                                        .switches = std::move(switches),
                                        .analyticsEvents = options.analyticsOut,
                                        .quiet = options.quiet});
  services.Serve(https, Port::Https);
  services.Serve(http, Port::Http);

  if (!options.settingsOut.empty()) WriteSettings(options, origins);
  std::thread([&] { https.listen_after_bind(); }).detach();
  std::thread([&] { http.listen_after_bind(); }).detach();
  // Both ports accept connections from their bind on; the ready file says so.
  if (!options.readyFile.empty()) {
    WriteAtomically(
        options.readyFile,
        nlohmann::json{{"https", httpsPort}, {"http", httpPort}, {"pid", getpid()}}.dump() + "\n");
  }
  if (!options.quiet) {
    std::fprintf(stderr,
                 "kestrel-services: %s (feed, icons, counters, analytics) and %s (time, pages)\n",
                 origins.https.c_str(), origins.http.c_str());
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  services.Stop();
  https.stop();
  http.stop();
  if (!options.readyFile.empty()) {
    std::error_code ec;
    fs::remove(options.readyFile, ec);
  }
  if (!options.quiet) std::fprintf(stderr, "kestrel-services: stopped\n");
  std::fflush(stderr);
  // The connection threads may still be closing; the system closes their sockets.
  _exit(0);
}
