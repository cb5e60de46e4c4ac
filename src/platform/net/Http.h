// HTTP for the app: GET (and, for uploads, POST) requests that a timed routine or a
// service's pump sends and awaits.
//
//   auto request = engine().http().Get({.url = address, .bodyCap = kFeedBodyCap});
//   co_await *request;
//   if (!request->result().ok()) Log::Warning(request->result().errorText);
//
// A request completes on the frame loop, in the engine's service pump, one at a time; its
// owner (a routine's local, as a rule) destroying it first cancels the transfer, and then
// nothing completes. The client outlives every request it made. A backend never blocks the
// frame loop, except where its owner asks it to settle transfers every frame (the fixed
// clock of headless runs, so that a run is the same every time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/services/Assets.h"

namespace kestrel::platform {

// Why a request failed, in the three kinds callers tell apart.
enum class HttpError {
  None,
  // No answer: the name did not resolve, the connection was refused or timed out, the TLS
  // handshake or the certificate was refused, the address is not http or https.
  Connection,
  // An answer that could not be used: a body over its cap, a broken transfer or content
  // encoding, an image that does not decode or is larger than kMaxImageSide.
  DataProcessing,
  // The server answered with a status of 400 or above.
  Status,
};

// Caps on a body, counted as it arrives (chunked bodies too).
inline constexpr size_t kDefaultBodyCap = 64 * 1024;
inline constexpr size_t kFeedBodyCap = 1024 * 1024;
inline constexpr size_t kIconBodyCap = 2 * 1024 * 1024;
// Images wider or taller than this are refused from their header, before decoding.
inline constexpr int kMaxImageSide = 1024;

// What the body is taken as: text, or an image (PNG or JPEG) decoded into `image`.
enum class HttpBody { Text, Image };

enum class HttpMethod { Get, Post };

struct HttpGet {
  std::string url = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  size_t bodyCap = kDefaultBodyCap;
  HttpBody body = HttpBody::Text;
  // Post sends `content` as the request's body, its type named by a "Content-Type" header
  // of `headers`; Get sends no body.
  HttpMethod method = HttpMethod::Get;
  std::string content = {};
};

struct HttpResult {
  HttpError error = HttpError::None;
  // The final HTTP status; 0 when no answer arrived.
  long status = 0;
  // The body as received; absent when no answer arrived (or it was refused while
  // arriving), present and possibly empty otherwise, error statuses included.
  std::optional<std::string> body;
  // For HttpBody::Image: the decoded picture, null when there is none.
  SpriteRef image;
  // Empty on success; else names the address and the cause in plain words.
  std::string errorText;

  bool ok() const { return error == HttpError::None; }
};

class HttpClient;

class HttpRequest final : public AsyncOperation {
 public:
  ~HttpRequest() override;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  const std::string& url() const { return url_; }
  // Once isDone(); before that, an empty result.
  const HttpResult& result() const { return result_; }

 private:
  friend class HttpClient;
  HttpRequest(HttpClient& client, uint64_t id, std::string url)
      : client_(client), id_(id), url_(std::move(url)) {}
  HttpClient& client_;
  uint64_t id_;
  std::string url_;
  HttpResult result_;
};

class HttpClient {
 public:
  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  virtual ~HttpClient() = default;

  // Sends the request at once; it completes on a later Pump.
  [[nodiscard]] std::unique_ptr<HttpRequest> Get(HttpGet request);
  // The same with `request.method` set to Post.
  [[nodiscard]] std::unique_ptr<HttpRequest> Post(HttpGet request);

  // Completes the requests whose transfers have finished, one at a time, in the order they
  // finished (frame loop: the engine's service pump).
  virtual void Pump() = 0;
  // Requests sent and neither completed nor cancelled.
  size_t InFlight() const { return live_.size(); }

 protected:
  // The backend's side: start transfer `id`, drop it (no Finish may follow), and, from
  // Pump, hand over a finished one. Finishing an id that was cancelled does nothing.
  virtual void Begin(uint64_t id, HttpGet request) = 0;
  virtual void Cancel(uint64_t id) = 0;
  void Finish(uint64_t id, HttpResult result);

 private:
  friend class HttpRequest;
  void Forget(uint64_t id);
  std::unordered_map<uint64_t, HttpRequest*> live_;
  uint64_t nextId_ = 1;
};

// The address with any user name and password taken out, fit for the log.
std::string AddressForLog(std::string_view url);

}  // namespace kestrel::platform
