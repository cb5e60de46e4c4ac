// The mail client's worker thread: one libcurl transfer at a time on a multi handle of its
// own, made with libcurl's loading when the first mail goes, woken through a condition
// variable for the next mail. It must never call into the app: only the log hears from it.
#include "platform/backends/curl/CurlMail.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/backends/curl/CurlLibrary.h"
#include "platform/backends/curl/CurlTrust.h"
#include "platform/core/Log.h"
#include "platform/net/MailText.h"

namespace kestrel::platform {

namespace {

// Begins the log line of each mail dropped for a reason; the destructor's line for mails given up
// at quitting has its own wording.
constexpr std::string_view kNotSent = "A mail is not sent: ";

// Works on its own copy of the name, lowered in ASCII and rid of one final dot: "Mail.INVALID."
// becomes "mail.invalid" and matches, while "notinvalid" does not, since the suffix compared
// includes the dot.
bool IsUnderInvalid(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host == "invalid" || host.ends_with(".invalid");
}

bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
}

// Whole seconds are written as such, anything else in milliseconds: 3000 gives "3 s", 1500 gives
// "1500 ms".
std::string DurationInWords(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
  // volatile keeps the compiler from dropping these writes as dead stores, since nothing reads the
  // bytes afterwards.
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

// A view of the mail's text and how far libcurl has read it; the text must outlive the transfer.
// `sent` never passes data.size(), so the subtraction in ReadUpload cannot wrap.
struct Upload {
  std::string_view data;
  size_t sent = 0;
};

// libcurl's read callback, called until the text is used up. With 100 bytes of text and a buffer
// of 64, the calls give 64, then 36, then 0, which libcurl takes as the end.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  const size_t length = std::min(size * count, upload.data.size() - upload.sent);
  std::memcpy(buffer, upload.data.data() + upload.sent, length);
  upload.sent += length;
  return length;
}

}  // namespace

// A named file is the only source: when it fails, the environment variable is not tried instead.
// Deliver wipes the string it gets from here.
Result<std::string> ReadMailPassword(const std::string& passwordFile) {
  if (passwordFile.empty()) {
    const char* value = std::getenv(kMailPasswordVariable);
    if (!value || !*value)
      return Problem{std::string("no mail password: set the environment variable ") +
                     kMailPasswordVariable + " or name a file in the setting mailPasswordFile"};
    return std::string(value);
  }
  struct stat info {};
  // stat follows symbolic links, so the type and mode checked are those of the target.
  if (stat(passwordFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Problem{"the mail password file " + passwordFile + " could not be read"};
  // Either read bit is enough to refuse: 0640 and 0604 fail, 0600 passes.
  if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0)
    return Problem{"the mail password file " + passwordFile +
                   " is refused: its group or others may read it (make it chmod 600)"};
  std::ifstream in(passwordFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A failed open shows in `in`. An empty file sets the fail bit of `text` instead, so it goes on
  // to the check for an empty password below.
  if (!in) return Problem{"the mail password file " + passwordFile + " could not be read"};
  std::string password = text.str();
  // Takes off one line end, "\n" or "\r\n", as an editor leaves it. Any other white space counts
  // as part of the password: "abc\n\n" keeps one "\n".
  if (password.ends_with("\n")) password.pop_back();
  if (password.ends_with("\r")) password.pop_back();
  if (password.empty()) return Problem{"the mail password file " + passwordFile + " is empty"};
  return password;
}

// Owns the thread and the queue between it and the app. mutex_ guards queue_, busy_ and stopping_,
// and the setting of curl_ and multi_; socketMutex_ guards socket_ alone. Where both are held,
// mutex_ is taken first, and libcurl's socket callbacks take only socketMutex_, so the two cannot
// deadlock.
class CurlMailClient::Worker {
 public:
  explicit Worker(CurlMailOptions options) : options_(std::move(options)) {
    // Started in the body, not in the initializer list: thread_ is declared before the mutexes and
    // the queue, which Run uses at once.
    thread_ = std::thread([this] { Run(); });
  }

  // Gives the mails already handed over up to quitWait to go, then drops the queue and breaks off
  // the transfer in flight.
  ~Worker() {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
      // The wait releases mutex_, so the worker can go on taking mails from the queue meanwhile.
      const bool settled = idle_.wait_for(lock, options_.limits.quitWait,
                                          [this] { return queue_.empty() && !busy_; });
      if (!settled) {
        // The mail in flight has left the queue and is counted through busy_: two queued and one
        // in flight make 3.
        const size_t left = queue_.size() + (busy_ ? 1 : 0);
        Log::Error("Quitting: " + std::to_string(left) + (left == 1 ? " mail" : " mails") +
                   " not sent after waiting " + DurationInWords(options_.limits.quitWait) +
                   "; given up");
        queue_.clear();
        // Set before socketMutex_ is taken, so that no socket slips by: OpenSocket either sees the
        // flag and opens none, or has already noted its socket for the shutdown below.
        abort_ = true;
        // multi_ is null until the first mail has started libcurl; curl_ is set together with it.
        if (multi_) curl_->multi_wakeup(multi_);
        // libcurl awaits the server's answer to the data in a blocking wait of its own, which
        // neither the wake-up nor a callback ends: closing the connection's reading side does.
        std::lock_guard socketLock(socketMutex_);
        // Only shut down, not closed: the descriptor remains libcurl's to close through
        // CloseSocket. The lock keeps it from being closed, and its number reused, in between.
        if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
      }
    }
    // Outside the block above, because Run needs mutex_ to finish.
    thread_.join();
    // After the join nobody else uses the handle. It may still keep a connection open, and closing
    // that calls CloseSocket on this object, so it must go while the members still exist.
    if (multi_) curl_->multi_cleanup(multi_);
  }

  // Returns without waiting for the transfer; Deliver runs later on the worker's thread.
  void Hand(MailMessage message, std::string text) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(message), std::move(text)});
    wake_.notify_all();
  }

 private:
  struct Job {
    MailMessage message;
    std::string text;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_. Mails still queued at quitting are delivered first,
      // one per round, unless the destructor clears them.
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so the destructor never finds the queue empty while a
      // mail in hand goes unnoticed.
      busy_ = true;
      // Deliver runs unlocked: Send must not wait for the network, and StartCurl locks mutex_
      // itself.
      lock.unlock();
      Deliver(job);
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::string Server() const { return options_.host + ":" + std::to_string(options_.port); }

  // Tries a mail once, without a retry; the outcome is only logged. The host is checked before
  // libcurl is loaded or the password read, so a wrong setting costs neither.
  void Deliver(const Job& job) {
    if (!IsHostName(options_.host)) {
      Log::Error(std::string(kNotSent) + "the mail server " + MailAddressForLog(options_.host) +
                 " is not a host name");
      return;
    }
    if (IsUnderInvalid(options_.host)) {
      Log::Error(std::string(kNotSent) + "the mail server " + options_.host +
                 " is under the reserved domain .invalid and is never contacted; set mailHost");
      return;
    }
    if (const Result<void> started = StartCurl(); !started) {
      Log::Error(std::string(kNotSent) + started.problem());
      return;
    }
    const CurlLibrary& curl = *curl_;
    // Read anew for each mail, so a changed password file counts from the next one on.
    Result<std::string> password = ReadMailPassword(options_.passwordFile);
    if (!password) {
      Log::Error(std::string(kNotSent) + password.problem());
      return;
    }
    CURL* easy = curl.easy_init();
    if (!easy) {
      Log::Error(std::string(kNotSent) + "libcurl could not be started");
      Wipe(*password);
      return;
    }
    curl_slist* recipients = curl.slist_append(nullptr, ("<" + job.message.to + ">").c_str());
    // libcurl keeps only the pointers to `upload`, `error` and the recipients, so they must last
    // until the easy handle is cleaned up.
    Upload upload{job.text};
    char error[CURL_ERROR_SIZE] = {};
    const std::string url = "smtp://" + Server();
    const std::string from = "<" + job.message.from + ">";
    const MailLimits& limits = options_.limits;

    bool set = recipients != nullptr;
    // One refused option makes `set` false for good, and the transfer is then not attempted: a
    // mail never goes with, say, its TLS options only partly set.
    auto option = [&set](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl.SetOption(easy, CURLOPT_URL, url.c_str()));
    option(curl.SetOption(easy, CURLOPT_PROTOCOLS_STR, "smtp"));
    // Every command after the greeting goes over TLS; a server without STARTTLS is left.
    option(curl.SetOption(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
    option(curl.SetOption(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl.SetOption(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    // The system's store is the bundle file alone, as for the HTTP client.
    option(curl.SetOption(easy, CURLOPT_CAPATH, nullptr));
    option(trust_.Apply(easy));
    option(curl.SetOption(easy, CURLOPT_USERNAME, job.message.from.c_str()));
    option(curl.SetOption(easy, CURLOPT_PASSWORD, password->c_str()));
    option(curl.SetOption(easy, CURLOPT_MAIL_FROM, from.c_str()));
    option(curl.SetOption(easy, CURLOPT_MAIL_RCPT, recipients));
    // Without this, libcurl would send no mail over SMTP, but a command such as VRFY for the
    // recipient.
    option(curl.SetOption(easy, CURLOPT_UPLOAD, 1L));
    option(curl.SetOption(easy, CURLOPT_READFUNCTION, &ReadUpload));
    option(curl.SetOption(easy, CURLOPT_READDATA, &upload));
    option(
        curl.SetOption(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.text.size())));
    // Keeps libcurl from using signals for its time-outs, which is not sound off the main thread.
    option(curl.SetOption(easy, CURLOPT_NOSIGNAL, 1L));
    option(curl.SetOption(easy, CURLOPT_OPENSOCKETFUNCTION, &Worker::OpenSocket));
    option(curl.SetOption(easy, CURLOPT_OPENSOCKETDATA, this));
    option(curl.SetOption(easy, CURLOPT_CLOSESOCKETFUNCTION, &Worker::CloseSocket));
    option(curl.SetOption(easy, CURLOPT_CLOSESOCKETDATA, this));
    option(curl.SetOption(easy, CURLOPT_ERRORBUFFER, error));
    option(curl.SetOption(easy, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(limits.connectTimeout.count())));
    option(
        curl.SetOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.overallTimeout.count())));

    const CURLcode code = set ? Perform(easy) : CURLE_FAILED_INIT;
    // Perform has taken the handle off the multi handle by now, as libcurl asks before a cleanup.
    curl.slist_free_all(recipients);
    curl.easy_cleanup(easy);
    Wipe(*password);
    Report(job, code, error);
  }

  // The connection's socket is known, so that quitting can shut it.
  static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto& worker = *static_cast<Worker*>(self);
    std::lock_guard lock(worker.socketMutex_);
    // With no socket to use, libcurl fails the connection instead of starting one during quitting.
    if (worker.abort_) return CURL_SOCKET_BAD;
    worker.socket_ = socket(address->family, address->socktype, address->protocol);
    return worker.socket_;
  }
  static int CloseSocket(void* self, curl_socket_t fd) {
    auto& worker = *static_cast<Worker*>(self);
    std::lock_guard lock(worker.socketMutex_);
    // A socket may be closed after a later one was opened: with 7 and then 8 opened, closing 7
    // leaves 8 noted.
    if (worker.socket_ == fd) worker.socket_ = -1;
    return close(fd);
  }

  // One transfer on the multi handle, so that quitting past its wait can stop it at any
  // point (curl_multi_wakeup ends the poll); CURLE_ABORTED_BY_CALLBACK when it did.
  CURLcode Perform(CURL* easy) {
    const CurlLibrary& curl = *curl_;
    // multi_ is null when multi_init failed in StartCurl.
    if (!multi_ || curl.multi_add_handle(multi_, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!abort_) {
      if (curl.multi_perform(multi_, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      // Only one transfer is ever on the handle, so a finished one is this one.
      if (CURLMsg* message = curl.multi_info_read(multi_, &queued);
          message && message->msg == CURLMSG_DONE) {
        code = message->data.result;
        break;
      }
      // Waits at most a second, less when the socket stirs. A wake-up sent just before the call is
      // not lost: it ends this poll at once, and the loop then sees abort_.
      curl.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    curl.multi_remove_handle(multi_, easy);
    return code;
  }

  // libcurl, the extra trust and the multi handle, made for the first mail; the problem
  // when libcurl cannot be loaded, the same for every mail.
  Result<void> StartCurl() {
    // Read without the lock, since only this thread ever writes it.
    if (curl_) return {};
    const Result<const CurlLibrary*> loaded = LoadCurlLibrary(options_.library);
    if (!loaded) return Problem{loaded.problem()};
    if (!options_.caFile.empty()) {
      if (const auto trusted = trust_.Load(**loaded, options_.caFile); !trusted) {
        Log::Warning(trusted.problem() + "; the mail client trusts only the system's certificates");
      }
    }
    // Loading and making the handle come before the lock, so that neither Send nor quitting waits
    // on mutex_ for them.
    CURLM* multi = (*loaded)->multi_init();
    // Quitting reads both to stop a transfer past its wait.
    std::lock_guard lock(mutex_);
    curl_ = *loaded;
    multi_ = multi;
    return {};
  }

  // Turns the transfer's result into one log line. libcurl's own detail is preferred; the general
  // text for the code stands in when the buffer is empty.
  void Report(const Job& job, CURLcode code, const char* error) const {
    const std::string to = MailAddressForLog(job.message.to);
    const std::string detail = *error ? error : curl_->easy_strerror(code);
    if (abort_) return;  // quitting gave it up, and said so
    switch (code) {
      case CURLE_OK:
        Log::Info("A mail to " + to + " is sent through " + Server());
        return;
      case CURLE_COULDNT_RESOLVE_HOST:
        Log::Error(std::string(kNotSent) + "the mail server " + options_.host +
                   " could not be found");
        return;
      case CURLE_COULDNT_CONNECT:
        Log::Error(std::string(kNotSent) + "the mail server " + Server() + " could not be reached");
        return;
      case CURLE_OPERATION_TIMEDOUT:
        Log::Error(std::string(kNotSent) + "the mail server " + Server() +
                   " did not answer in time");
        return;
      case CURLE_USE_SSL_FAILED:
        Log::Error(std::string(kNotSent) + "the mail server " + Server() +
                   " does not offer STARTTLS, and no mail goes without TLS");
        return;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        Log::Error(std::string(kNotSent) + "the TLS connection to the mail server " + Server() +
                   " was refused: " + detail);
        return;
      case CURLE_LOGIN_DENIED:
        Log::Error(std::string(kNotSent) + "the mail server " + Server() +
                   " refused the user name " + MailAddressForLog(job.message.from) +
                   " and its password");
        return;
      default:
        Log::Error(std::string(kNotSent) + "the mail server " + Server() + ": " + detail);
        return;
    }
  }

  // Constant, so both threads read it without a lock.
  const CurlMailOptions options_;
  ExtraTrust trust_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  // Atomic, because Perform and Report read it without holding mutex_.
  std::atomic<bool> abort_ = false;
  // Set by the worker once libcurl is loaded, under the mutex for quitting. The multi handle
  // is the worker's own, but for curl_multi_wakeup, made for calls from other threads.
  const CurlLibrary* curl_ = nullptr;
  CURLM* multi_ = nullptr;
  std::mutex socketMutex_;
  curl_socket_t socket_ = -1;
};

CurlMailClient::CurlMailClient(CurlMailOptions options)
    : worker_(std::make_unique<Worker>(std::move(options))) {}

// Defined here, where Worker is complete, as unique_ptr needs to delete it. May block for quitWait
// while mails are still going.
CurlMailClient::~CurlMailClient() = default;

// Composes the text on the caller's thread, so the mail's date is the time of Send, not of
// delivery, and a mail that cannot be composed never reaches the queue.
void CurlMailClient::Send(MailMessage message) {
  const MailStamp stamp{.date = std::chrono::system_clock::now(),
                        .messageId = NewMessageId(message.from)};
  Result<std::string> text = ComposeMail(message, stamp);
  if (!text) {
    Log::Error(std::string(kNotSent) + text.problem());
    return;
  }
  // The message goes along with its finished text because Deliver takes the envelope's addresses
  // from it.
  worker_->Hand(std::move(message), std::move(*text));
}

}  // namespace kestrel::platform
