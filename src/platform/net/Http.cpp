/*
 * Gives each request an id and keeps a table from id to the live request, which the caller owns.
 * Finish takes the request out of the table, stores its result and completes it. A request
 * destroyed before that goes through Forget, which cancels its transfer.
 */
#include "platform/net/Http.h"

namespace kestrel::platform {

HttpRequest::~HttpRequest() {
  if (!isDone()) client_.Forget(id_);
}

std::unique_ptr<HttpRequest> HttpClient::Get(HttpGet request) {
  const uint64_t id = nextId_++;
  std::unique_ptr<HttpRequest> made(new HttpRequest(*this, id, request.url));
  live_.emplace(id, made.get());
  Begin(id, std::move(request));
  return made;
}

std::unique_ptr<HttpRequest> HttpClient::Post(HttpGet request) {
  request.method = HttpMethod::Post;
  return Get(std::move(request));
}

void HttpClient::Finish(uint64_t id, HttpResult result) {
  const auto found = live_.find(id);
  if (found == live_.end()) return;
  HttpRequest* request = found->second;
  // The entry goes and the result is stored before Complete, so a woken routine finds the result
  // ready.
  live_.erase(found);
  request->result_ = std::move(result);
  request->Complete();
}

void HttpClient::Forget(uint64_t id) {
  if (live_.erase(id) > 0) Cancel(id);
}

std::string AddressForLog(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = url.find_first_of("/?#", hostStart);
  const std::string_view authority =
      url.substr(hostStart, hostEnd == std::string_view::npos ? url.npos : hostEnd - hostStart);
  // The last "@" ends the user part, so one inside a password is dropped too.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, hostStart));
  out += authority.substr(at + 1);
  if (hostEnd != std::string_view::npos) out += url.substr(hostEnd);
  return out;
}

}  // namespace kestrel::platform
