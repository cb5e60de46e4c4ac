/*
 * Registers the handlers of both ports and bends their answers as the switches ask. A request
 * passes the pre-routing hook, which counts it and may drop or delay it; then its handler copies
 * the switches or uses up a due failure, and a body given to Send is paced, padded or cut there.
 * One mutex guards the switches, the feed cache, the icon round and the stop flag, and sleeping
 * handlers wait on it, so Stop can wake them. The routes for counters and control bypass the
 * hook's work.
 */
#include "services/Routes.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace kestrel::services {

namespace {

using httplib::Request;
using httplib::Response;
using namespace std::chrono_literals;

constexpr size_t kPiece = 64 * 1024;
// The feed's content type carries its charset: cpp-httplib then never compresses it on its
// own, so the bytes sent are the bytes the switches made.
constexpr const char* kJson = "application/json; charset=utf-8";

// Left out of counting, dropping and delaying: reading the counters must not change them, and a
// drop prefix of "/" must not shut out the request that would lift it.
bool IsOwnChannel(const std::string& path) {
  return path == "/counters" || path == "/control";
}

std::optional<std::string> Header(const Request& req, const char* name) {
  // The value alone would be an empty text both for a header not sent and for one sent empty.
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return -1;
}

// Closes the connection that `req` came in on without an answer: cpp-httplib does not hand
// a handler its socket, so it is found among the process's sockets by its two ports.
void DropConnection(const Request& req) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    // Skips the standard streams, the entries "." and "..", which atoi turns into 0, and the
    // descriptor of this listing itself.
    if (fd <= 2 || fd == dirfd(fds)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // Plain files fail the first call, and listening sockets, having no peer, the second.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      continue;
    if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
      // Shut down but not closed: the library still owns the descriptor, and closing it here would
      // free its number for another connection while the library goes on using it.
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(fds);
}

std::string JsonText(const nlohmann::json& json) {
  // Paths and headers come from requests and may not be valid UTF-8, or may be cut inside a
  // character; dump's default would throw on them, while this puts in replacement characters.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The switches are copied from the member, since the parameter has been moved from by then; setup_
// must therefore stay declared before switches_.
Services::Services(ServiceSetup setup) : setup_(std::move(setup)), switches_(setup_.switches) {}

void Services::Stop() {
  {
    // Set under the mutex, so that a waiter cannot test the flag, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

Switches Services::SwitchesNow() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

std::shared_ptr<const std::string> Services::FeedText(const Switches& now) {
  std::lock_guard lock(mutex_);
  // Rebuilt when the body kind or the count differs from the cached one. Replacing the entry does
  // not disturb a response still being sent, which shares ownership of the old text.
  if (!feedCache_ || feedCache_->body != now.feedBody || feedCache_->count != now.feedCount) {
    feedCache_ = FeedCache{.body = now.feedBody,
                           .count = now.feedCount,
                           .text = std::make_shared<const std::string>(
                               FeedDocument(setup_.origins, now.feedBody, now.feedCount))};
  }
  return feedCache_->text;
}

Services::Delivery Services::DeliveryNow(const Switches& now, bool cuttable) const {
  return {
      .chunked = now.chunked, .bytesPerSecond = now.trickle, .cutHalf = cuttable && now.cutBody};
}

// Decides and uses up one failure under a single lock, so that with a count of 2 no more than two
// requests fail, however many arrive together. Once the time limit has passed, requests succeed
// and leave the count as it is.
std::optional<int> Services::TakeFeedFailure() {
  std::lock_guard lock(mutex_);
  Switches& s = switches_;
  if (!s.feedFails()) return std::nullopt;
  if (s.feedFailCount && *s.feedFailCount <= 0) return std::nullopt;
  if (s.feedFailUntil) {
    const std::chrono::duration<double> running = std::chrono::steady_clock::now() - started_;
    if (running.count() >= *s.feedFailUntil) return std::nullopt;
  }
  if (s.feedFailCount) --*s.feedFailCount;
  return s.feedStatus.value_or(500);
}

bool Services::TakeTimeFailure() {
  std::lock_guard lock(mutex_);
  if (switches_.timeFailCount <= 0) return false;
  --switches_.timeFailCount;
  return true;
}

std::optional<int> Services::TakeAnalyticsRefusal() {
  std::lock_guard lock(mutex_);
  Switches& s = switches_;
  // A status without a count refuses every batch; with a count of 2, two batches are refused and
  // the next is accepted. A count without a status answers 503.
  if (!s.analyticsFailCount && !s.analyticsStatus) return std::nullopt;
  if (s.analyticsFailCount) {
    if (*s.analyticsFailCount <= 0) return std::nullopt;
    --*s.analyticsFailCount;
  }
  return s.analyticsStatus.value_or(503);
}

std::chrono::steady_clock::time_point Services::ReverseRelease(size_t position, size_t count) {
  // The icons are timed from the first request of the load, not each from its own arrival,
  // so that requests sent together but arriving a little apart still finish in order; an
  // icon asked for again, or a load long over, begins a new one.
  constexpr auto kStep = 100ms, kSlack = 200ms;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // For 8 icons a round is over after 200 + 800 + 2000 = 3000 ms.
  if (!round_ || round_->asked.contains(position) ||
      now - round_->start > kSlack + kStep * static_cast<int>(count) + 2s)
    round_ = ReverseRound{.start = now, .asked = {}};
  round_->asked.insert(position);
  // With 8 icons, position 7 is released 200 ms after the start and position 0 after 900 ms. The
  // position must be below the count, or the unsigned subtraction wraps.
  return round_->start + kSlack + kStep * static_cast<int>(count - 1 - position);
}

bool Services::Pause(std::chrono::milliseconds ms) {
  return PauseUntil(std::chrono::steady_clock::now() + ms);
}

bool Services::PauseUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // True when the time was reached, false when the server is stopping. The mutex is free during
  // the wait, so other handlers go on; a caller must not hold it already.
  return !wake_.wait_until(lock, until, [&] { return stopping_; });
}

void Services::Send(Response& res, Body body, const std::string& contentType, Delivery delivery) {
  const size_t total = body.size();
  const size_t end = delivery.cutHalf ? total / 2 : total;
  // The next piece from `offset`, at most `room` bytes, after the trickle's wait; empty
  // when the body (or its half) is out or the server stops.
  auto piece = [this, body, delivery, end](size_t offset, size_t room) -> std::string {
    if (offset >= end) return {};
    size_t n = std::min({room, end - offset, kPiece});
    if (delivery.bytesPerSecond > 0) {
      // Sends about a tenth of a second's worth at a time: at 1000 bytes a second, 100 bytes after
      // 100 ms. The minimum of one byte keeps slow rates moving: at 5 bytes a second, one byte
      // every 200 ms.
      n = std::min(n, std::max<size_t>(1, static_cast<size_t>(delivery.bytesPerSecond) / 10));
      if (!Pause(
              std::chrono::milliseconds(n * 1000 / static_cast<size_t>(delivery.bytesPerSecond))))
        return {};
    }
    std::string out;
    // The test keeps substr from throwing once the offset lies in the padding. For a text of 100
    // bytes, offset 90 and n of 20 give the last 10 bytes and then 10 spaces, so the padding is
    // never held in memory whole.
    if (offset < body.text->size()) out = body.text->substr(offset, n);
    out.resize(n, ' ');
    return out;
  };
  if (delivery.chunked) {
    res.set_chunked_content_provider(
        contentType, [piece, end, total](size_t offset, httplib::DataSink& sink) {
          if (offset >= end) {
            if (end < total) return false;  // cut: no last chunk, the connection closes
            sink.done();
            return true;
          }
          const std::string out = piece(offset, kPiece);
          // Before the end, a piece comes back empty just when the server stops during the
          // trickle's wait.
          return !out.empty() && sink.write(out.data(), out.size());
        });
  } else {
    // Announces the full length even when the body will be cut, so the client can tell that bytes
    // are missing.
    res.set_content_provider(total, contentType,
                             [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                               const std::string out = piece(offset, length);
                               // An empty piece before the end: the body is cut here and the
                               // connection closes.
                               return !out.empty() && sink.write(out.data(), out.size());
                             });
  }
}

void Services::Feed(const Request& req, Response& res) {
  // Tested first, so that a request for another identifier does not use up a switched failure.
  if (req.matches[1] != setup_.identifier) {
    res.status = 404;
    return;
  }
  const Switches now = SwitchesNow();
  // A due failure goes before a redirect, and its own text is never cut, though it may still be
  // chunked or trickled.
  if (const auto status = TakeFeedFailure()) {
    res.status = *status;
    Send(res, {std::make_shared<const std::string>("the feed fails as switched\n")}, "text/plain",
         DeliveryNow(now, false));
    return;
  }
  if (!now.redirect.empty()) {
    res.status = 302;
    res.set_header("Location", now.redirect);
    return;
  }
  const auto document = FeedText(now);
  // The switch gives the size to reach, not an amount to add: 1500 bytes with an oversize of 2000
  // get 500 spaces. A smaller value adds none; the comparison keeps the subtraction from wrapping.
  const size_t padding = now.oversize > document->size() ? now.oversize - document->size() : 0;
  // The bytes stay plain text, so a client that believes this header fails to decode them.
  if (now.badEncoding) res.set_header("Content-Encoding", "gzip");
  Send(res, {document, padding}, kJson, DeliveryNow(now, true));
}

void Services::Icon(const Request& req, Response& res) {
  const std::string file = req.matches[1];
  const std::string stem = IconStem(file);
  const auto icon = setup_.icons.find(stem);
  const Switches now = SwitchesNow();
  if (stem == file || icon == setup_.icons.end() || now.icon404.contains(stem)) {
    res.status = 404;
    return;
  }
  // Starting from now, the wait below ends at once when no switch applies. An icon's own delay is
  // added to its place in the reverse order and does not replace it.
  auto release = std::chrono::steady_clock::now();
  if (now.iconReverse) {
    if (const auto position = FeedPosition(stem, now.feedCount))
      release = ReverseRelease(*position, FeedIconCount(now.feedCount));
  }
  if (const auto d = now.iconDelayMs.find(stem); d != now.iconDelayMs.end())
    release += std::chrono::milliseconds(d->second);
  if (!PauseUntil(release)) return;
  Send(res, {std::make_shared<const std::string>(icon->second)}, "image/png",
       DeliveryNow(now, true));
}

void Services::Time(Response& res) {
  const Switches now = SwitchesNow();
  if (TakeTimeFailure()) {
    res.status = 503;
    Send(res, {std::make_shared<const std::string>("the time fails as switched\n")}, "text/plain",
         DeliveryNow(now, false));
    return;
  }
  std::string text;
  if (setup_.time) {
    text = *setup_.time;
  } else {
    const std::time_t clock = std::time(nullptr);
    std::tm local{};
    // Handlers run on several threads, and plain localtime would share one static result among
    // them.
    localtime_r(&clock, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d/%H:%M:%S", &local);
    text = buffer;
  }
  Send(res, {std::make_shared<const std::string>(text)}, "text/plain", DeliveryNow(now, false));
}

void Services::Control(const Request& req, Response& res) {
  // Held until the answer is built, so that it shows the switches as this request left them.
  std::lock_guard lock(mutex_);
  // Each control request, even one that sets nothing or is rejected, ends the current icon round;
  // the next icon timed in reverse starts a new one.
  round_.reset();
  if (auto problem = SetSwitches(switches_, req.params)) {
    res.status = 400;
    res.set_content(*problem + "\n", "text/plain");
    return;
  }
  res.set_content(JsonText(ToJson(switches_)), "application/json");
}

void Services::Serve(httplib::Server& server, Port port) {
  const char* portName = port == Port::Https ? "https" : "http";
  server.set_pre_routing_handler([this, port](const Request& req, Response& res) {
    if (IsOwnChannel(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    // Counted before the drop and the delay, so that requests without a proper answer show in the
    // counters too.
    counters_.Received(port, req.path, Header(req, "referer"), Header(req, "User-Agent"));
    const Switches now = SwitchesNow();
    if (!now.drop.empty() && req.path.starts_with(now.drop)) {
      DropConnection(req);
      res.status = 444;  // for the log: closed without an answer
      return httplib::Server::HandlerResponse::Handled;
    }
    // A false result means the server is stopping, so the request ends here and does not reach its
    // route.
    if (now.slowMs > 0 && !Pause(std::chrono::milliseconds(now.slowMs))) {
      res.status = 503;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("the local services failed on this request\n", "text/plain");
  });
  if (!setup_.quiet) {
    server.set_logger([portName](const Request& req, const Response& res) {
      std::fprintf(stderr, "kestrel-services: %s %s %s -> %d\n", portName, req.method.c_str(),
                   req.target.c_str(), res.status);
    });
  }
  auto text = [this](std::string body, const char* type) {
    // The text is made once and shared by the requests, while the switches are read anew for each,
    // so a changed trickle applies from the next request on.
    return [this, body = std::make_shared<const std::string>(std::move(body)), type](
               const Request&, Response& res) {
      Send(res, {body}, type, DeliveryNow(SwitchesNow(), false));
    };
  };
  server.Get("/counters", [this](const Request&, Response& res) {
    nlohmann::json counters = counters_.ToJson();
    counters["analytics"] = collector_.ToJson();
    res.set_content(JsonText(counters), "application/json");
  });
  server.Get("/control", [this](const Request& req, Response& res) { Control(req, res); });
  if (port == Port::Https) {
    server.Get(R"(/crosspromo/([^/]+)\.json)",
               [this](const Request& req, Response& res) { Feed(req, res); });
    server.Get(R"(/icons/([^/]+))", [this](const Request& req, Response& res) { Icon(req, res); });
    server.Get("/stat/android", text("ok", "text/plain"));
    server.Get("/stat/ios", text("ok", "text/plain"));
    server.Get("/widget/kestrel", text("<span class=\"hits\">Kestrel</span>\n", "text/html"));
    server.Post("/batch/", [this](const Request& req, Response& res) {
      // Decided before the body is looked at: a refused batch is neither checked nor stored, and
      // counts as refused even if it is malformed.
      if (const auto refusal = TakeAnalyticsRefusal()) {
        collector_.Refused();
        res.status = *refusal;
        res.set_content(R"({"type":"server_error","detail":"refused by a switch"})",
                        "application/json");
        return;
      }
      const Collector::Answer answer = collector_.Receive(req.body);
      res.status = answer.status;
      // Set directly and not through Send, so the chunking and trickle switches do not touch the
      // collector's answers.
      res.set_content(answer.body, "application/json");
    });
  } else {
    server.Get("/time/getTime.php", [this](const Request&, Response& res) { Time(res); });
    server.Get(R"(/apps/([^/]+))", [this](const Request& req, Response& res) {
      const auto page = AppPage(setup_.origins, std::string(req.matches[1]));
      if (!page) {
        res.status = 404;
        return;
      }
      Send(res, {std::make_shared<const std::string>(*page)}, "text/html; charset=utf-8",
           DeliveryNow(SwitchesNow(), false));
    });
  }
}

}  // namespace kestrel::services
