// The HTTP double for tests of the components: answers scripted per address, each after a
// delay of the caller's clock (app time), and a record of what was sent and cancelled.
// An address with no script fails as a name that does not resolve, in the real client's words.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/net/Http.h"

namespace kestrel::platform {

class RecordingHttpClient final : public HttpClient {
 public:
  struct Answer {
    HttpResult result;
    // Seconds after the request was sent that it completes (on the first Pump at or after).
    double delay = 0;
  };
  struct Sent {
    HttpGet request;
    double time;
  };

  // `now` is the clock the delays count on (the engine's time); none: every answer is
  // ready at the next Pump.
  explicit RecordingHttpClient(std::function<double()> now = {}) : now_(std::move(now)) {}
  void SetClock(std::function<double()> now) { now_ = std::move(now); }

  // Requests to `url` from now on get these answers in turn; the last one repeats.
  void Script(const std::string& url, std::vector<Answer> answers);
  void Script(const std::string& url, Answer answer) { Script(url, std::vector{answer}); }

  // Answers as a server would give them.
  static HttpResult Body(std::string body, long status = 200);
  static HttpResult Image(SpriteRef image, long status = 200);
  static HttpResult StatusError(long status, std::string body = "");
  static HttpResult Unreachable(const std::string& url);

  const std::vector<Sent>& Requests() const { return sent_; }
  // The requests sent to `url`, in order.
  std::vector<Sent> RequestsTo(const std::string& url) const;
  size_t CancelledCount() const { return cancelled_; }

  void Pump() override;

 protected:
  void Begin(uint64_t id, HttpGet request) override;
  void Cancel(uint64_t id) override;

 private:
  double Now() const { return now_ ? now_() : 0.0; }
  struct Pending {
    uint64_t id;
    double due;
    uint64_t order;
    HttpResult result;
  };
  std::function<double()> now_;
  std::map<std::string, std::vector<Answer>> scripts_;
  std::map<std::string, size_t> answered_;
  std::vector<Sent> sent_;
  std::vector<Pending> pending_;
  uint64_t order_ = 0;
  size_t cancelled_ = 0;
};

}  // namespace kestrel::platform
