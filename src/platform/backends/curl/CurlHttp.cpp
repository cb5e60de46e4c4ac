// The HTTP client's network thread: it waits for the first request, loads libcurl, then
// runs libcurl's multi interface, polled with curl_multi_poll and woken by
// curl_multi_wakeup when the frame loop hands over a request or a cancellation. It must
// never call into the app, nor log: results and log lines cross back as data.
#include "platform/backends/curl/CurlHttp.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/backends/curl/CurlLibrary.h"
#include "platform/backends/curl/CurlTrust.h"
#include "platform/core/Log.h"
#include "platform/services/PngFiles.h"

namespace kestrel::platform {

namespace {

std::string SizeInWords(size_t bytes) {
  constexpr size_t kKiB = 1024;
  constexpr size_t kMiB = 1024 * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string DurationInWords(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The reserved top-level domain that never resolves (RFC 6761): asking a resolver about it
// would only send the name out.
bool IsUnderInvalid(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), Lower);
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

bool IsWebScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// An address taken apart by libcurl's own parser, so that what is checked here is what
// libcurl would connect to.
struct Address {
  std::string full;
  std::string scheme;
  std::string host;
};

std::string UrlPart(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* text = nullptr;
  std::string out;
  if (curl.url_get(url, part, &text, 0) == CURLUE_OK && text) out = text;
  curl.free(text);
  return out;
}

// `location` as an absolute address, resolved against `base` when it is relative.
std::optional<Address> ParseAddress(const CurlLibrary& curl, const std::string& location,
                                    const std::string* base) {
  CURLU* url = curl.url();
  if (!url) return std::nullopt;
  bool parsed = true;
  if (base) parsed = curl.url_set(url, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
  parsed = parsed && curl.url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                         CURLUE_OK;
  std::optional<Address> address;
  if (parsed) {
    address = Address{UrlPart(curl, url, CURLUPART_URL), UrlPart(curl, url, CURLUPART_SCHEME),
                      UrlPart(curl, url, CURLUPART_HOST)};
  }
  curl.url_cleanup(url);
  return address;
}

struct Completion {
  uint64_t id;
  HttpResult result;
};

// What a Pump takes: log lines of the network thread's, to be logged first, and the
// finished requests.
struct Taken {
  std::vector<LogLine> notes;
  std::vector<Completion> completions;
};

}  // namespace

// The network thread and what the frame loop shares with it. Requests, cancellations,
// completions and log lines cross under one mutex; libcurl and its handles are the network
// thread's alone (curl_multi_wakeup, made for it, is the only call from the frame loop, and
// only once the thread has published its multi handle).
class CurlHttpClient::Network {
 public:
  explicit Network(CurlHttpOptions options) : options_(std::move(options)) {
    thread_ = std::thread([this] { Run(); });
  }

  ~Network() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Wake();
    thread_.join();
    if (multi_) curl_->multi_cleanup(multi_);
    // Lines no Pump took: the owner's thread logs them now.
    for (const LogLine& note : notes_) Log::Write(note.level, note.text);
  }

  void Begin(uint64_t id, HttpGet request) {
    {
      std::lock_guard lock(mutex_);
      unfinished_.insert(id);
      commands_.push_back({id, std::move(request)});
    }
    Wake();
  }

  void Cancel(uint64_t id) {
    bool handedOver = true;
    {
      std::lock_guard lock(mutex_);
      unfinished_.erase(id);
      std::erase_if(done_, [id](const Completion& c) { return c.id == id; });
      const auto queued = std::find_if(commands_.begin(), commands_.end(),
                                       [id](const Command& c) { return c.id == id && c.request; });
      if (queued != commands_.end()) {
        commands_.erase(queued);
        handedOver = false;
      } else {
        commands_.push_back({id, std::nullopt});
      }
    }
    if (handedOver) Wake();
  }

  // What has finished, after waiting for everything sent so far when settling (the loading
  // of libcurl included, which the first request waits for).
  Taken Take(Settle settle) {
    Taken taken;
    {
      std::unique_lock lock(mutex_);
      if (settle == Settle::EveryFrame) {
        finished_.wait(lock, [this] { return unfinished_.empty(); });
      }
      taken.completions.swap(done_);
      taken.notes.swap(notes_);
    }
    if (settle == Settle::EveryFrame) {
      std::sort(taken.completions.begin(), taken.completions.end(),
                [](const Completion& a, const Completion& b) { return a.id < b.id; });
    }
    return taken;
  }

 private:
  struct Command {
    uint64_t id;
    std::optional<HttpGet> request;  // none: cancel
  };

  // One transfer, on the network thread.
  struct Transfer {
    explicit Transfer(const CurlLibrary& library) : curl(library) {}
    const CurlLibrary& curl;
    uint64_t id = 0;
    HttpGet request;
    std::string address;  // for the log
    std::string subject;  // the method and the address, for the log
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool overCap = false;
    // The status of the response whose headers are arriving, and the address it answers:
    // a redirect's target is checked before libcurl follows it.
    long responseStatus = 0;
    std::string currentUrl;
    std::string refusedRedirect;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
      if (easy) curl.easy_cleanup(easy);
      curl.slist_free_all(headers);
    }
  };

  // Wakes the network thread: in libcurl's poll once it runs one, else on the condition
  // variable it waits on until then.
  void Wake() {
    CURLM* multi = nullptr;
    {
      std::lock_guard lock(mutex_);
      multi = multi_;
    }
    if (multi) {
      curl_->multi_wakeup(multi);
    } else {
      wake_.notify_all();
    }
  }

  void Run() {
    // A client that is never asked for anything loads nothing.
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !commands_.empty(); });
      if (stopping_) return;
    }
    const Result<const CurlLibrary*> loaded = LoadCurlLibrary(options_.library);
    if (!loaded) return Unavailable(loaded.problem());
    const CurlLibrary& curl = **loaded;
    if (!options_.caFile.empty()) {
      if (const auto trusted = trust_.Load(curl, options_.caFile); !trusted) {
        Note(LogLevel::Warning, trusted.problem() + "; only the system's certificates are trusted");
      }
    }
    CURLM* multi = curl.multi_init();
    if (!multi) return Unavailable("libcurl could not make its multi handle");
    {
      std::lock_guard lock(mutex_);
      curl_ = &curl;
      multi_ = multi;
    }
    Serve();
  }

  void Note(LogLevel level, std::string text) {
    std::lock_guard lock(mutex_);
    notes_.push_back({level, std::move(text)});
  }

  // Without libcurl: every request fails with `problem`, which the log hears once.
  void Unavailable(const std::string& problem) {
    std::unique_lock lock(mutex_);
    notes_.push_back({LogLevel::Error, "The HTTP client sends no requests: " + problem});
    for (;;) {
      std::deque<Command> commands;
      commands.swap(commands_);
      for (const Command& command : commands) {
        if (!command.request || unfinished_.erase(command.id) == 0) continue;
        done_.push_back(
            {command.id, Failure(Subject(*command.request), HttpError::Connection, problem)});
      }
      finished_.notify_all();
      wake_.wait(lock, [this] { return stopping_ || !commands_.empty(); });
      if (stopping_) return;
    }
  }

  // The multi interface, until the client stops.
  void Serve() {
    const CurlLibrary& curl = *curl_;
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        commands.swap(commands_);
      }
      for (Command& command : commands) {
        if (command.request) {
          Start(command.id, std::move(*command.request));
        } else {
          Drop(command.id);
        }
      }
      int running = 0;
      curl.multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl.multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl.GetInfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        // The message is gone once its handle leaves the multi handle.
        curl.multi_remove_handle(multi_, transfer->easy);
        Complete(*transfer, code);
      }
      curl.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [id, transfer] : transfers_) curl.multi_remove_handle(multi_, transfer->easy);
    transfers_.clear();
  }

  void Start(uint64_t id, HttpGet request) {
    auto transfer = std::make_unique<Transfer>(*curl_);
    transfer->id = id;
    transfer->address = AddressForLog(request.url);
    transfer->subject = Subject(request);
    transfer->currentUrl = request.url;
    transfer->request = std::move(request);
    if (const std::string refused = Refusal(*transfer); !refused.empty()) {
      Deliver(id, Failure(transfer->subject, HttpError::Connection, refused));
      return;
    }
    if (!Configure(*transfer)) {
      Deliver(id,
              Failure(transfer->subject, HttpError::Connection, "the request could not be set up"));
      return;
    }
    curl_->multi_add_handle(multi_, transfer->easy);
    transfers_.emplace(id, std::move(transfer));
  }

  // Why the request is not sent at all; empty when it may be.
  static std::string Refusal(const Transfer& transfer) {
    const std::optional<Address> address =
        ParseAddress(transfer.curl, transfer.request.url, nullptr);
    if (!address) return "the address is not valid";
    if (!IsWebScheme(address->scheme))
      return "a " + address->scheme + ":// address, which is not allowed";
    if (IsUnderInvalid(address->host)) return "the host name could not be resolved";
    for (const auto& [name, value] : transfer.request.headers) {
      const bool broken = name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
                          value.find_first_of("\r\n") != std::string::npos;
      if (broken) return "the request header \"" + name + "\" is not valid";
    }
    return {};
  }

  bool Configure(Transfer& transfer) {
    const CurlLibrary& curl = transfer.curl;
    CURL* easy = curl.easy_init();
    if (!easy) return false;
    transfer.easy = easy;
    const HttpLimits& limits = options_.limits;
    std::vector<std::string> lines;
    for (const auto& [name, value] : transfer.request.headers) {
      // "Name;" sends a header with an empty value; "Name:" would remove it.
      lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    // A body goes out with the headers, without waiting for a "100 Continue" first.
    if (transfer.request.method == HttpMethod::Post) lines.emplace_back("Expect:");
    for (const std::string& line : lines) {
      curl_slist* grown = curl.slist_append(transfer.headers, line.c_str());
      if (!grown) return false;
      transfer.headers = grown;
    }
    bool set = true;
    auto option = [&set](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl.SetOption(easy, CURLOPT_URL, transfer.request.url.c_str()));
    if (transfer.request.method == HttpMethod::Post) {
      // The body stays in the transfer's request for as long as libcurl reads it.
      option(curl.SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(transfer.request.content.size())));
      option(curl.SetOption(easy, CURLOPT_POSTFIELDS, transfer.request.content.data()));
    } else {
      option(curl.SetOption(easy, CURLOPT_HTTPGET, 1L));
    }
    option(curl.SetOption(easy, CURLOPT_PRIVATE, &transfer));
    option(curl.SetOption(easy, CURLOPT_ERRORBUFFER, transfer.error));
    option(curl.SetOption(easy, CURLOPT_NOSIGNAL, 1L));
    option(curl.SetOption(easy, CURLOPT_WRITEFUNCTION, &Network::OnBody));
    option(curl.SetOption(easy, CURLOPT_WRITEDATA, &transfer));
    option(curl.SetOption(easy, CURLOPT_HEADERFUNCTION, &Network::OnHeader));
    option(curl.SetOption(easy, CURLOPT_HEADERDATA, &transfer));
    if (transfer.headers) option(curl.SetOption(easy, CURLOPT_HTTPHEADER, transfer.headers));
    option(curl.SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    option(curl.SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    option(curl.SetOption(easy, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl.SetOption(easy, CURLOPT_MAXREDIRS, limits.maxRedirects));
    option(curl.SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(limits.connectTimeout.count())));
    option(
        curl.SetOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overallTimeout.count())));
    option(curl.SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond));
    option(curl.SetOption(easy, CURLOPT_LOW_SPEED_TIME,
                          static_cast<long>(limits.lowSpeedTime.count())));
    option(curl.SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl.SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // The system's store is the bundle file alone: libcurl keeps the store it builds from a
    // file for later connections, but with a certificate folder besides it (Debian's
    // default) it reads the whole bundle again for every connection.
    option(curl.SetOption(easy, CURLOPT_CAPATH, nullptr));
    // Every encoding libcurl decodes is offered; the body arrives decoded.
    option(curl.SetOption(easy, CURLOPT_ACCEPT_ENCODING, ""));
    option(trust_.Apply(easy));
    return set;
  }

  // The body as it arrives, decoded: counted against its cap, chunked or not.
  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer.body.size() + length > transfer.request.bodyCap) {
      transfer.overCap = true;
      return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, length);
    return length;
  }

  // Each header line of each response, redirects included. A redirect's target is checked
  // here, before libcurl follows it: returning 0 ends the transfer.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      const size_t space = line.find(' ');
      transfer.responseStatus = space == std::string_view::npos
                                    ? 0
                                    : std::atol(std::string(line.substr(space + 1)).c_str());
      return length;
    }
    const long status = transfer.responseStatus;
    const bool followed = status == 300 || status == 301 || status == 302 || status == 303 ||
                          status == 307 || status == 308;
    if (!followed || !StartsWithNoCase(line, "location:")) return length;
    const std::string location(Trimmed(line.substr(9)));
    const std::optional<Address> target =
        ParseAddress(transfer.curl, location, &transfer.currentUrl);
    if (!target) {
      transfer.refusedRedirect = "redirected to an address that is not valid";
    } else if (!IsWebScheme(target->scheme)) {
      transfer.refusedRedirect =
          "redirected to a " + target->scheme + ":// address, which is not allowed";
    } else if (IsUnderInvalid(target->host)) {
      transfer.refusedRedirect = "redirected to " + AddressForLog(target->full) +
                                 ", whose host name could not be resolved";
    } else {
      transfer.currentUrl = target->full;
      return length;
    }
    return 0;
  }

  void Drop(uint64_t id) {
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    curl_->multi_remove_handle(multi_, found->second->easy);
    transfers_.erase(found);
  }

  void Complete(Transfer& transfer, CURLcode code) {
    const uint64_t id = transfer.id;
    HttpResult result = code == CURLE_OK ? Answered(transfer) : Failed(transfer, code);
    transfers_.erase(id);
    Deliver(id, std::move(result));
  }

  // Queues the result unless the request was cancelled meanwhile.
  void Deliver(uint64_t id, HttpResult result) {
    {
      std::lock_guard lock(mutex_);
      if (unfinished_.erase(id) == 0) return;
      done_.push_back({id, std::move(result)});
    }
    finished_.notify_all();
  }

  // "GET <address>" or "POST <address>": what the error texts begin with.
  static std::string Subject(const HttpGet& request) {
    return (request.method == HttpMethod::Post ? "POST " : "GET ") + AddressForLog(request.url);
  }

  static HttpResult Failure(const std::string& subject, HttpError error, const std::string& cause) {
    HttpResult result;
    result.error = error;
    result.errorText = subject + ": " + cause;
    return result;
  }

  HttpResult Answered(Transfer& transfer) const {
    HttpResult result;
    transfer.curl.GetInfo(transfer.easy, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.status >= 400) {
      result.error = HttpError::Status;
      result.errorText = transfer.subject + ": HTTP status " + std::to_string(result.status);
    } else if (transfer.request.body == HttpBody::Image) {
      Result<Sprite> decoded = DecodeImage(transfer.body, transfer.address, kMaxImageSide);
      if (decoded) {
        result.image = std::make_shared<const Sprite>(std::move(decoded).value());
      } else {
        result.error = HttpError::DataProcessing;
        result.errorText = "GET " + decoded.problem();
      }
    }
    result.body = std::move(transfer.body);
    return result;
  }

  // A transfer that ended without a usable answer: which kind, and why in plain words.
  HttpResult Failed(const Transfer& transfer, CURLcode code) const {
    using enum HttpError;
    const CurlLibrary& curl = transfer.curl;
    CURL* easy = transfer.easy;
    long status = 0;
    curl.GetInfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const HttpLimits& limits = options_.limits;
    auto failure = [&](HttpError error, const std::string& cause) {
      HttpResult result = Failure(transfer.subject, error, cause);
      result.status = status;
      return result;
    };
    switch (code) {
      case CURLE_WRITE_ERROR:
        if (transfer.overCap)
          return failure(DataProcessing,
                         "the body is over its limit of " + SizeInWords(transfer.request.bodyCap));
        if (!transfer.refusedRedirect.empty()) return failure(Connection, transfer.refusedRedirect);
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        return failure(Connection, "the host name could not be resolved");
      case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl.GetInfo(easy, CURLINFO_OS_ERRNO, &osError);
        return failure(Connection, osError == ECONNREFUSED ? "the connection was refused"
                                                           : "the server could not be reached");
      }
      case CURLE_OPERATION_TIMEDOUT:
        return failure(Connection, TimeOutCause(transfer));
      case CURLE_PEER_FAILED_VERIFICATION:
        return failure(Connection, CertificateCause(curl, easy));
      case CURLE_SSL_CONNECT_ERROR:
        return failure(Connection, "the TLS handshake failed");
      case CURLE_GOT_NOTHING:
        return failure(Connection, "the server closed the connection without answering");
      case CURLE_TOO_MANY_REDIRECTS:
        return failure(Connection,
                       "more than " + std::to_string(limits.maxRedirects) + " redirects");
      case CURLE_UNSUPPORTED_PROTOCOL:
        return failure(Connection, "the address is not http or https");
      case CURLE_URL_MALFORMAT:
        return failure(Connection, "the address is not valid");
      case CURLE_PARTIAL_FILE:
        return failure(DataProcessing, "the body was cut off before its announced end");
      case CURLE_BAD_CONTENT_ENCODING:
        return failure(DataProcessing, "the body's content encoding is broken");
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        return status == 0 ? failure(Connection, "the connection broke off before an answer")
                           : failure(DataProcessing, "the connection broke off during the body");
      default:
        break;
    }
    // Anything else: libcurl's own words. No answer at all is a connection error; an answer
    // that went wrong on the way is one that could not be used.
    const std::string cause = transfer.error[0] ? transfer.error : curl.easy_strerror(code);
    return failure(status == 0 ? Connection : DataProcessing, "the transfer failed: " + cause);
  }

  // Which of the three time-outs ended the transfer.
  std::string TimeOutCause(const Transfer& transfer) const {
    const HttpLimits& limits = options_.limits;
    curl_off_t total = 0, connected = 0, secured = 0;
    transfer.curl.GetInfo(transfer.easy, CURLINFO_TOTAL_TIME_T, &total);
    transfer.curl.GetInfo(transfer.easy, CURLINFO_CONNECT_TIME_T, &connected);
    transfer.curl.GetInfo(transfer.easy, CURLINFO_APPCONNECT_TIME_T, &secured);
    const bool https = StartsWithNoCase(transfer.currentUrl, "https:");
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(total));
    // libcurl ends a transfer on its overall limit only once the limit has passed.
    if (elapsed >= limits.overallTimeout)
      return "the transfer took longer than its limit of " + DurationInWords(limits.overallTimeout);
    if (connected == 0 || (https && secured == 0))
      return "the connection timed out after " + DurationInWords(limits.connectTimeout);
    return "the transfer was slower than " +
           SizeInWords(static_cast<size_t>(limits.lowSpeedBytesPerSecond)) + "/s for " +
           DurationInWords(limits.lowSpeedTime);
  }

  static std::string CertificateCause(const CurlLibrary& curl, CURL* easy) {
    long verify = X509_V_OK;
    curl.GetInfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    switch (verify) {
      case X509_V_OK:
        // The chain was trusted: it was the host name that did not match.
        return "the server's certificate is not for this host name";
      case X509_V_ERR_CERT_HAS_EXPIRED:
        return "the server's certificate has expired";
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "the server's certificate is not trusted";
      default:
        return std::string("the server's certificate was refused: ") +
               curl.x509_verify_cert_error_string(verify);
    }
  }

  const CurlHttpOptions options_;
  ExtraTrust trust_;
  // Set by the network thread once libcurl is loaded; under the mutex for Wake.
  const CurlLibrary* curl_ = nullptr;
  CURLM* multi_ = nullptr;

  std::mutex mutex_;
  std::condition_variable finished_;
  // The network thread waits on it until it polls with libcurl.
  std::condition_variable wake_;
  std::deque<Command> commands_;
  // Sent and neither delivered nor cancelled: what a settling Pump waits for.
  std::unordered_set<uint64_t> unfinished_;
  std::vector<Completion> done_;
  std::vector<LogLine> notes_;
  bool stopping_ = false;

  std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers_;  // network thread
  std::thread thread_;
};

CurlHttpClient::CurlHttpClient(CurlHttpOptions options)
    : settle_(options.settle), network_(std::make_unique<Network>(std::move(options))) {}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::Begin(uint64_t id, HttpGet request) {
  network_->Begin(id, std::move(request));
}

void CurlHttpClient::Cancel(uint64_t id) {
  network_->Cancel(id);
}

void CurlHttpClient::Pump() {
  // One at a time: completing one may cancel another of the batch, which then completes
  // not at all (Finish ignores it).
  Taken taken = network_->Take(settle_);
  for (const LogLine& note : taken.notes) Log::Write(note.level, note.text);
  for (Completion& completion : taken.completions) {
    Finish(completion.id, std::move(completion.result));
  }
}

}  // namespace kestrel::platform
