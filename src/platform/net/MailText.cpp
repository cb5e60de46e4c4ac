/*
 * Turns a MailMessage into the text of an SMTP message, or into a Problem saying why it cannot be
 * sent. ComposeMail runs CheckMail first, then writes the headers and appends the body. The
 * subject goes through SubjectHeaderValue, which may split it into Base64 words, and the body
 * through QuotedPrintable. The functions share no state; the time and message id come in with the
 * MailStamp, so the same message and stamp give the same text.
 */
#include "platform/net/MailText.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace kestrel::platform {

namespace {

constexpr std::string_view kCrlf = "\r\n";
// The longest encoded line, the soft break's "=" not counted (RFC 2045 allows 76 with it).
constexpr size_t kQuotedLine = 75;
// The longest RFC 2047 encoded word.
constexpr size_t kEncodedWord = 75;
constexpr size_t kMaxAddress = 254;
constexpr size_t kMaxLocalPart = 64;
constexpr size_t kMaxLabel = 63;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext.
bool IsAtext(char c) {
  return IsAsciiLetterOrDigit(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsControl(char c) {
  // Plain char may be signed, so without the cast the bytes of UTF-8 text would be negative and
  // count as control characters.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool HasControl(std::string_view text) {
  for (char c : text)
    if (IsControl(c)) return true;
  return false;
}

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (char c : text) {
    // A dot may not follow a dot, so "a..b" fails; any other character must be atext, which also
    // rules out a second "@" in an address.
    if (c == '.' ? previous == '.' : !IsAtext(c)) return false;
    previous = c;
  }
  return true;
}

bool IsDomain(std::string_view domain) {
  if (domain.empty() || domain.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  // The bound is inclusive so that a trailing dot yields one last, empty label: in "a." the second
  // pass starts at 2, the size, and fails. After a good last label, start is size + 1 and the loop
  // ends.
  while (start <= domain.size()) {
    const size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label)
      if (!IsAsciiLetterOrDigit(c) && c != '-') return false;
    start = dot + 1;
  }
  return true;
}

constexpr std::string_view kHex = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char byte) {
  out += '=';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte no sequence
// starts with.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 could only begin overlong forms, so two-byte leads start at 0xc2; continuation
  // bytes fall through to 0.
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Splits `text` into whole UTF-8 characters (a broken byte counts as one character).
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end of the text falls back to one byte, which also keeps the loop
    // below within bounds.
    if (length == 0 || i + length > text.size()) length = 1;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
        length = 1;
        break;
      }
    }
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

std::string Base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 0x3f];
  }
  // The one or two bytes left over fill the high end of the 24-bit group and "=" pads the rest:
  // the single byte "A" (0x41) becomes "QQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 0x3f];
    out += kAlphabet[(n >> 12) & 0x3f];
    out += rest == 2 ? kAlphabet[(n >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

std::string EncodedWord(std::string_view bytes) {
  return "=?UTF-8?B?" + Base64(bytes) + "?=";
}

}  // namespace

std::string MailAddressForLog(std::string_view address) {
  std::string out = "\"";
  for (char c : address) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (IsControl(c)) {
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Result<void> CheckMailAddress(std::string_view address, std::string_view role) {
  const std::string named = std::string(role) + " " + MailAddressForLog(address);
  if (HasControl(address)) return Problem{named + " holds a line break or a control character"};
  // This is also the length of the local part. The npos test below stands before the substr calls
  // because npos + 1 wraps to 0 and would take the whole address as the domain.
  const size_t at = address.rfind('@');
  if (address.size() > kMaxAddress || at == std::string_view::npos || at > kMaxLocalPart ||
      !IsDotAtom(address.substr(0, at)) || !IsDomain(address.substr(at + 1))) {
    return Problem{named + " is not a valid address"};
  }
  return {};
}

// Reports the first problem found, in the order sender, recipient, subject. The body is not
// checked, since QuotedPrintable encodes whatever it holds.
Result<void> CheckMail(const MailMessage& message) {
  if (auto from = CheckMailAddress(message.from, "the sender address"); !from) return from;
  if (auto to = CheckMailAddress(message.to, "the recipient address"); !to) return to;
  if (HasControl(message.subject))
    return Problem{"the subject holds a line break or a control character"};
  return {};
}

std::string NewMessageId(std::string_view from) {
  std::random_device device;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = device();
    for (int shift = 28; shift >= 0; shift -= 4) id += "0123456789abcdef"[(word >> shift) & 0xf];
  }
  const size_t at = from.rfind('@');
  return id + "@" + std::string(at == std::string_view::npos ? from : from.substr(at + 1));
}

std::string MailDate(std::chrono::system_clock::time_point date) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The mail format wants English names whatever the locale, hence the tables; tm_wday counts from
  // Sunday, tm_mon from 0 and tm_year from 1900.
  return std::string(kDays[utc.tm_wday]) + ", " + std::to_string(utc.tm_mday) + " " +
         std::string(kMonths[utc.tm_mon]) + " " + std::to_string(utc.tm_year + 1900) + " " + clock +
         " +0000";
}

std::string QuotedPrintable(std::string_view body) {
  std::string out;
  std::string line;
  // Adds a literal character or a whole escape, after a soft break if it would not fit, so no
  // escape is split. With 73 characters on the line, "=3D" would make 76, so the line goes out
  // with a "=" and the escape opens the next.
  const auto append = [&](std::string_view token) {
    if (line.size() + token.size() > kQuotedLine) {
      out += line;
      out += "=";
      out += kCrlf;
      line.clear();
    }
    // A "." opening a line is escaped, so that no line of the data is a lone ".".
    if (line.empty() && token == ".") {
      line = "=2E";
      return;
    }
    line += token;
  };
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += line;
      out += kCrlf;
      line.clear();
      continue;
    }
    // White space at the end of a line may be stripped on the way, so a space there becomes "=20";
    // inside a line it stays as it is.
    const bool lineEnds = i + 1 == body.size() || body[i + 1] == '\n';
    const bool literal =
        (byte >= 33 && byte <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
    if (literal) {
      append(std::string_view(&c, 1));
    } else {
      std::string escape;
      AppendEscape(escape, byte);
      append(escape);
    }
  }
  out += line;
  return out;
}

std::string SubjectHeaderValue(std::string_view subject) {
  constexpr size_t kPlainLine = 78 - std::string_view("Subject: ").size();
  bool plain = subject.size() <= kPlainLine;
  for (char c : subject) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) return std::string(subject);
  // Each word carries whole characters, so that no word splits one.
  constexpr size_t kWrapping = std::string_view("=?UTF-8?B?" "?=").size();
  // The wrapping takes 12 of the 75 characters; the 63 left hold 15 groups of four Base64
  // characters, which carry 45 bytes.
  constexpr size_t kBytesPerWord = (kEncodedWord - kWrapping) / 4 * 3;
  std::string out;
  std::string chunk;
  const auto flush = [&] {
    if (chunk.empty()) return;
    // A continuation line must start with white space. Decoders ignore it between neighbouring
    // encoded words, so the fold adds nothing to the subject.
    if (!out.empty()) out += std::string(kCrlf) + " ";
    out += EncodedWord(chunk);
    chunk.clear();
  };
  for (std::string_view character : Characters(subject)) {
    if (chunk.size() + character.size() > kBytesPerWord) flush();
    chunk += character;
  }
  flush();
  return out;
}

Result<std::string> ComposeMail(const MailMessage& message, const MailStamp& stamp) {
  // Comes before any header is written, so that no line break in an address or the subject can
  // start a header of its own.
  if (auto checked = CheckMail(message); !checked) return Problem{checked.problem()};
  std::string text;
  const auto header = [&](std::string_view name, std::string_view value) {
    text += name;
    text += ": ";
    text += value;
    text += kCrlf;
  };
  header("From", message.from);
  header("To", message.to);
  header("Subject", SubjectHeaderValue(message.subject));
  header("Date", MailDate(stamp.date));
  header("Message-ID", "<" + stamp.messageId + ">");
  header("MIME-Version", "1.0");
  header("Content-Type", "text/plain; charset=UTF-8");
  header("Content-Transfer-Encoding", "quoted-printable");
  // The empty line ends the headers; what follows is the body.
  text += kCrlf;
  text += QuotedPrintable(message.body);
  // A last soft break, so that the data ends in CRLF as SMTP needs, whether or not the body
  // ends in a line break, and decodes to nothing whether or not a peer keeps that CRLF.
  text += "=";
  text += kCrlf;
  return text;
}

}  // namespace kestrel::platform
