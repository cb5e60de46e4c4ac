/*
 * Plays the server for code under test. Begin picks the scripted answer and queues it with a due
 * time; a later Pump hands each due answer to Finish. The answer is copied out at send time, so a
 * new script does not change requests already pending.
 */
#include "platform/net/RecordingHttp.h"

#include <algorithm>

namespace kestrel::platform {

void RecordingHttpClient::Script(const std::string& url, std::vector<Answer> answers) {
  scripts_[url] = std::move(answers);
  // Starting the count again gives a replaced script its first answer next, even when the address
  // was asked before.
  answered_[url] = 0;
}

HttpResult RecordingHttpClient::Body(std::string body, long status) {
  HttpResult result;
  result.status = status;
  result.body = std::move(body);
  // An error status keeps its body, so a caller can still read what the server said.
  if (status >= 400) {
    result.error = HttpError::Status;
    result.errorText = "HTTP/1.1 " + std::to_string(status);
  }
  return result;
}

HttpResult RecordingHttpClient::Image(SpriteRef image, long status) {
  HttpResult result = Body("", status);
  result.image = std::move(image);
  return result;
}

HttpResult RecordingHttpClient::StatusError(long status, std::string body) {
  return Body(std::move(body), status);
}

HttpResult RecordingHttpClient::Unreachable(const std::string& url) {
  HttpResult result;
  result.error = HttpError::Connection;
  result.errorText = "GET " + AddressForLog(url) + ": the host name could not be resolved";
  return result;
}

std::vector<RecordingHttpClient::Sent> RecordingHttpClient::RequestsTo(
    const std::string& url) const {
  std::vector<Sent> to;
  for (const Sent& s : sent_) {
    if (s.request.url == url) to.push_back(s);
  }
  return to;
}

void RecordingHttpClient::Begin(uint64_t id, HttpGet request) {
  const double now = Now();
  Answer answer{Unreachable(request.url), 0};
  if (const auto script = scripts_.find(request.url);
      script != scripts_.end() && !script->second.empty()) {
    size_t& next = answered_[request.url];
    // The index stops at the last answer: with two answers, requests one, two and three get
    // indexes 0, 1 and 1.
    answer = script->second[std::min(next, script->second.size() - 1)];
    ++next;
  }
  // This moves the request away, so the lookups by its url have to come before.
  sent_.push_back({std::move(request), now});
  pending_.push_back({id, now + answer.delay, order_++, std::move(answer.result)});
}

void RecordingHttpClient::Cancel(uint64_t id) {
  // An id that is no longer pending erases nothing and adds nothing to the count.
  const auto erased = std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
  cancelled_ += erased;
}

void RecordingHttpClient::Pump() {
  const double now = Now();
  std::vector<Pending> due;
  std::erase_if(pending_, [&](Pending& p) {
    // The tolerance absorbs rounding: sent at 0.1 with a delay of 0.2, an answer is due at
    // 0.30000000000000004 and still completes at 0.3.
    if (p.due > now + 1e-9) return false;
    due.push_back(std::move(p));
    return true;
  });
  std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
    // std::sort is not stable, so answers due at the same time need the send order to break the
    // tie.
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  // Completing one may send another (a retry): that one waits for a later Pump.
  for (Pending& p : due) Finish(p.id, std::move(p.result));
}

}  // namespace kestrel::platform
