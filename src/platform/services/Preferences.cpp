/*
 * Keeps integer settings by key, in memory or in a JSON file. A load goes from ReadFile through
 * ObjectReader, which splits the text into members, to ToEntry, which turns each value into an int
 * or a reason. Text that is no JSON object is renamed aside, while a file whose content cannot be
 * learned sets unreadable_, which blocks writing until ReadAgain succeeds. Setters touch only the
 * maps and dirty_; Flush compares nothing, it trusts dirty_, reads again first if needed, then
 * writes the whole map. A failed Flush leaves dirty_ set, so the next one tries again.
 */
#include "platform/services/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/core/Log.h"
#include "platform/services/FileReplace.h"

namespace kestrel::platform {

namespace {

using Json = nlohmann::json;

// A preferences file is a handful of integers; anything this big is not ours.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;
// Counted in bytes, not characters; Shown and Preview both cut at it.
constexpr size_t kMaxValueShown = 40;

// Copies the text into a string at once, because a later strerror call may overwrite the buffer it
// returns.
std::string OsReason(int error) {
  return std::strerror(error);
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.string() + "\"";
}

// JSON text of a key for a log line: escaped, and cut short when long.
std::string Shown(const Json& value) {
  // The replace handler matters here: with the default one dump throws on bytes that are not
  // UTF-8, and ReadFile calls this for just such keys.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kMaxValueShown) text = text.substr(0, kMaxValueShown) + "...";
  return text;
}

// The length of the well-formed UTF-8 sequence that starts text[at], or 0.
size_t Utf8Length(std::string_view text, size_t at) {
  // Goes through unsigned char because plain char may be signed, which would make bytes from 0x80
  // up negative and break the comparisons below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  char32_t code = 0;
  // The lowest code point that needs this many bytes; anything below it is an overlong form.
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is never read past
  // it.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the last Unicode code
  // point, and UTF-16 surrogates, which UTF-8 may not encode.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Hops from sequence to sequence, so one bad byte anywhere makes the whole text invalid. An empty
// text is valid.
bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The start of a value as written, for a log line: whole characters only, bytes that are
// not UTF-8 as U+FFFD, line breaks as spaces. Bounded whatever the value holds.
std::string Preview(std::string_view text) {
  std::string shown;
  size_t at = 0;
  // The length is tested before a character is added, so the text can pass the limit by one
  // character: 39 bytes plus a 4-byte character gives 43, and the dots make 46.
  while (at < text.size() && shown.size() < kMaxValueShown) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      shown += "\xEF\xBF\xBD";
      // Steps over one byte only, so that a valid character right after a bad byte is still shown.
      ++at;
      continue;
    }
    const char c = text[at];
    if (c == '\n' || c == '\r' || c == '\t') {
      shown += ' ';
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  if (at < text.size()) shown += "...";
  return shown;
}

// Expects a valid code point and does not check it; String pairs up or refuses surrogates before
// calling. For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// JSON has one number type, so Number covers 5, 5.0 and 5.5 alike; ToEntry decides which of them
// are integers.
enum class ValueKind { Object, Array, String, Number, Boolean, Null };

std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Object:
      return "object";
    case ValueKind::Array:
      return "array";
    case ValueKind::String:
      return "string";
    case ValueKind::Number:
      return "number";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::Null:
      return "null";
  }
  // Reached only if the value is none of the enumerators; the switch has no default, which lets
  // compilers warn when a new kind is not handled.
  return "value";
}

// The stored integer, or why the value (its JSON text) is not one.
Result<int> ToEntry(ValueKind kind, std::string_view text) {
  const Problem outOfRange{"is outside the 32-bit integer range"};
  const Problem notAnInteger{"is not an integer"};
  if (kind != ValueKind::Number) return notAnInteger;
  const char* const first = text.data();
  const char* const last = text.data() + text.size();
  // Without a point or exponent the text is parsed as an integer, so no digit passes through a
  // double. 2147483647 is accepted and 2147483648 fits 64 bits but fails the range test.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // Integers too long for 64 bits are out of range too.
    if (error == std::errc::result_out_of_range) return outOfRange;
    if (error != std::errc{} || end != last) return notAnInteger;
    if (number < INT_MIN || number > INT_MAX) return outOfRange;
    return static_cast<int>(number);
  }
  double number = 0;
  // Takes forms such as 1e3, which gives 1000. Unlike strtod, from_chars ignores the locale, so
  // the decimal point is a point everywhere.
  const auto [end, error] = std::from_chars(first, last, number);
  if (error == std::errc::result_out_of_range) {
    // 1e400 is too large for a double; 1e-400 too close to zero to be an integer.
    const bool tiny =
        text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    return tiny ? notAnInteger : outOfRange;
  }
  // A hand-edited "5.0" still means 5.
  if (error != std::errc{} || end != last || std::trunc(number) != number) return notAnInteger;
  // Must come before the cast, since converting a double that does not fit an int is undefined
  // behaviour.
  if (number < INT_MIN || number > INT_MAX) return outOfRange;
  return static_cast<int>(number);
}

// One member of the file's object: its key, and its value as an integer or why not.
struct Member {
  std::string key;
  // Points into the text given to ObjectReader, so it must not be used once that text is gone.
  std::string_view text;  // the value as written
  Result<int> entry;
};

// Reads the file's JSON object member by member. Values of any depth are walked with a
// stack of their open brackets, never by recursion, and only the top level is kept: a
// file of nested brackets costs memory in proportion to its size and no stack.
class ObjectReader {
 public:
  // Keeps a view and not a copy: the text must outlive the reader. One reader serves one Read, as
  // position_ and error_ are not reset.
  explicit ObjectReader(std::string_view text) : text_(text) {}

  // The members of the object, or what is wrong with the text.
  Result<std::vector<Member>> Read() {
    if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;  // a byte order mark some editors add
    SkipSpace();
    if (Peek() != '{') {
      ValueKind kind = ValueKind::Null;
      if (!Value(kind) || !End()) return NotJson();
      return Problem{"does not hold a JSON object (it holds " + std::string(KindName(kind)) + ")"};
    }
    ++position_;
    std::vector<Member> members;
    SkipSpace();
    if (Peek() == '}') {
      ++position_;
    } else {
      for (;;) {
        std::string key;
        if (!MemberName(key)) return NotJson();
        SkipSpace();
        // Taken after the spaces are skipped, so that the slice holds the value alone; ToEntry
        // needs that, because from_chars accepts no leading space.
        const size_t start = position_;
        ValueKind kind = ValueKind::Null;
        if (!Value(kind)) return NotJson();
        const std::string_view text = text_.substr(start, position_ - start);
        // A value of the wrong kind is still a member here, carrying its problem in entry; only
        // broken syntax ends the whole read.
        members.push_back({.key = std::move(key), .text = text, .entry = ToEntry(kind, text)});
        SkipSpace();
        if (Peek() == ',') {
          // The next round demands a name, so a trailing comma as in {"a":1,} is refused.
          ++position_;
          continue;
        }
        if (Peek() == '}') {
          ++position_;
          break;
        }
        Fail(Unexpected("',' or '}'"));
        return NotJson();
      }
    }
    if (!End()) return NotJson();
    return members;
  }

 private:
  Problem NotJson() const { return Problem{"is not valid JSON (" + error_ + ")"}; }

  // Records where and why reading stopped, and returns false so that callers can return it
  // directly. It uses position_ as it stands, so callers leave that on the offending byte.
  bool Fail(const std::string& what) {
    // The first failure wins; a later one would only be a consequence of it.
    if (error_.empty()) {
      const std::string_view before = text_.substr(0, position_);
      const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
      const size_t lineStart = before.rfind('\n');
      const size_t column =
          1 + position_ - (lineStart == std::string_view::npos ? 0 : lineStart + 1);
      error_ = what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }
    return false;
  }

  std::string Unexpected(std::string_view expected) const {
    if (position_ >= text_.size())
      return "the text ends where " + std::string(expected) + " was expected";
    const auto c = static_cast<unsigned char>(text_[position_]);
    std::string found;
    // Printable ASCII is shown as itself; other bytes are shown in hexadecimal, so that no control
    // byte or half a character reaches the log.
    if (c >= 0x20 && c < 0x7F) {
      found = std::string("'") + static_cast<char>(c) + "'";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      found = std::string("the byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
    }
    return found + " where " + std::string(expected) + " was expected";
  }

  // Gives a zero byte at the end of the text, which matches nothing in the grammar, so callers can
  // compare without a bounds check of their own.
  char Peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }

  void SkipSpace() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++position_;
    }
  }

  bool End() {
    SkipSpace();
    return position_ == text_.size() || Fail(Unexpected("the end of the text"));
  }

  // A value of any kind; `kind` is that of the outermost one.
  bool Value(ValueKind& kind) {
    // One byte for each open container. For [1,{"a":2}] it holds ] while 1 is read, ]} while 2 is
    // read, and is empty at the end.
    std::vector<char> closing;  // the brackets that close the open containers, innermost last
    std::string name;
    bool outermost = true;
    for (;;) {
      SkipSpace();
      const char c = Peek();
      ValueKind here = ValueKind::Null;
      bool opened = false;
      if (c == '{' || c == '[') {
        here = c == '{' ? ValueKind::Object : ValueKind::Array;
        ++position_;
        closing.push_back(c == '{' ? '}' : ']');
        // Empty containers are settled here, because past this point a value or a name must
        // follow; that is also why [1,] is refused.
        SkipSpace();
        if (Peek() == closing.back()) {
          ++position_;
          closing.pop_back();
        } else {
          opened = true;
        }
      } else if (!Scalar(here)) {
        return false;
      }
      // Set from the first value met and not touched by those nested in it, so [1] is an Array.
      if (outermost) kind = here;
      outermost = false;
      if (opened) {
        // In an object the name and colon come before the value; in an array the next round reads
        // the value directly.
        if (closing.back() == '}' && !MemberName(name)) return false;
        continue;
      }
      // After a value: close the containers that end here; a comma starts the next value.
      for (;;) {
        // No container is open any more, so the value just finished was the outermost one. What
        // follows it is left for the caller to check.
        if (closing.empty()) return true;
        SkipSpace();
        if (Peek() == closing.back()) {
          ++position_;
          closing.pop_back();
          continue;
        }
        if (Peek() != ',') {
          return Fail(Unexpected(closing.back() == '}' ? "',' or '}'" : "',' or ']'"));
        }
        ++position_;
        // The name is checked for syntax and then overwritten by the next one; nested members are
        // not kept.
        if (closing.back() == '}' && !MemberName(name)) return false;
        break;
      }
    }
  }

  // `"name":`
  bool MemberName(std::string& name) {
    SkipSpace();
    if (Peek() != '"') return Fail(Unexpected("a member name in quotes"));
    if (!String(name)) return false;
    SkipSpace();
    if (Peek() != ':') return Fail(Unexpected("':'"));
    ++position_;
    return true;
  }

  // Chooses by the first character alone. On success position_ is just past the value, and `kind`
  // may already be set when it fails.
  bool Scalar(ValueKind& kind) {
    const char c = Peek();
    if (c == '"') {
      kind = ValueKind::String;
      return String(scratch_);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      kind = ValueKind::Number;
      return Number();
    }
    if (c == 't' || c == 'f') {
      kind = ValueKind::Boolean;
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      kind = ValueKind::Null;
      return Literal("null");
    }
    return Fail(Unexpected("a value"));
  }

  bool Literal(std::string_view word) {
    // Compares only the length of the word, so nullx passes here and is refused by the caller when
    // it meets the x.
    if (text_.substr(position_, word.size()) != word) {
      return Fail("not the literal " + std::string(word));
    }
    position_ += word.size();
    return true;
  }

  // Only moves position_ over the JSON number grammar; the value is worked out later by ToEntry
  // from the slice.
  bool Number() {
    if (Peek() == '-') ++position_;
    // A leading zero stands alone: in 01 the number ends after the 0, and the 1 is then refused as
    // unexpected.
    if (Peek() == '0') {
      ++position_;
    } else if (IsDigit()) {
      while (IsDigit()) ++position_;
    } else {
      return Fail(Unexpected("a digit"));
    }
    if (Peek() == '.') {
      ++position_;
      if (!IsDigit()) return Fail(Unexpected("a digit after the decimal point"));
      while (IsDigit()) ++position_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++position_;
      if (Peek() == '+' || Peek() == '-') ++position_;
      if (!IsDigit()) return Fail(Unexpected("a digit of the exponent"));
      while (IsDigit()) ++position_;
    }
    return true;
  }

  bool Hex4(char32_t& code) {
    code = 0;
    // The position moves with each digit, so a failure points at the character that is not one.
    // For 00e9 the code grows 0, 0, 14, 233.
    for (int i = 0; i < 4; ++i, ++position_) {
      const char c = Peek();
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return Fail(Unexpected("a hexadecimal digit"));
      code = code * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // A string, decoded into `out`. Its bytes are kept as they are: whether they are UTF-8 is
  // the caller's question, so that a bad string costs only its own entry.
  bool String(std::string& out) {
    out.clear();
    // Callers have already seen the quote with Peek, so it is skipped without a check.
    ++position_;  // the opening quote
    for (;;) {
      if (position_ >= text_.size()) return Fail("the text ends inside a string");
      const auto c = static_cast<unsigned char>(text_[position_]);
      if (c == '"') {
        ++position_;
        return true;
      }
      if (c < 0x20) return Fail("a control character inside a string");
      ++position_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // If the text ends after the backslash this is the zero byte, which falls to the default
      // case below.
      const char escape = Peek();
      ++position_;
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return Fail("a lone UTF-16 surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            if (text_.substr(position_, 2) != "\\u") return Fail("a lone UTF-16 surrogate");
            position_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone UTF-16 surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          // Steps back onto the escape character, so that the message names it and its own column.
          --position_;
          return Fail(Unexpected("an escape (one of \\\" \\\\ / b f n r t u)"));
      }
    }
  }

  std::string_view text_;
  size_t position_ = 0;
  std::string scratch_;  // strings inside values: read, not kept
  std::string error_;
};

// The whole of an open file, or the reason it could not be read.
Result<std::string> ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the call before any byte arrived; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return Problem{"could not be read (" + OsReason(errno) + ")"};
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    // Guards against a file that grows while it is read. The result is then longer than the limit,
    // by at most one buffer, and the caller recognises it by its size.
    if (text.size() > static_cast<size_t>(kMaxFileBytes)) return text;
  }
}

// Uses lstat so that a symbolic link counts as present even when its target is gone; its name is
// taken all the same.
bool Exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// "<name>.corrupt", or "<name>.corrupt.N" when earlier bad files are already kept there.
std::filesystem::path AsideName(const std::filesystem::path& path) {
  // For prefs.json this tries prefs.json.corrupt, then prefs.json.corrupt.1, then .2, taking the
  // first free name.
  std::filesystem::path aside = path;
  aside += ".corrupt";
  for (int n = 1; Exists(aside) && n < 1000; ++n) {
    aside = path;
    aside += ".corrupt." + std::to_string(n);
  }
  return aside;
}

}  // namespace

// ---------------------------------------------------------------- MemoryPreferences

MemoryPreferences::MemoryPreferences(std::map<std::string, int, std::less<>> initial)
    : values_(std::move(initial)) {}

bool MemoryPreferences::HasKey(std::string_view key) const {
  return values_.contains(key);
}

int MemoryPreferences::GetInt(std::string_view key, int fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

// Every call is recorded, even one that sets the value already held, which the file-backed store
// would ignore.
void MemoryPreferences::SetInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), value);
  setIntCalls_.push_back({std::string(key), value});
}

void MemoryPreferences::DeleteKey(std::string_view key) {
  if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

std::map<std::string, int, std::less<>> MemoryPreferences::All() const {
  return values_;
}

// ---------------------------------------------------------------- FilePreferences

FilePreferences::FilePreferences(std::filesystem::path path) : path_(std::move(path)) {
  // Exceptions are caught so that a failed load still leaves a usable, empty store.
  try {
    Load();
  } catch (const std::exception& error) {
    values_.clear();
    // What the file holds is unknown: it must not be replaced.
    unreadable_ = true;
    lastWriteFailure_ = std::string("could not be loaded (") + error.what() + ")";
    Log::Error("Preferences file " + Quoted(path_) + " could not be loaded (" + error.what() +
               "); starting empty");
  }
}

FilePreferences::~FilePreferences() {
  // The last chance to save; if this write fails, the changes are gone with the object.
  Flush();
}

void FilePreferences::Load() {
  Result<Values> read = ReadFile();
  if (!read) {
    unreadable_ = true;
    // Remembered so that ReadAgain, finding the same problem at each Flush, does not log it again.
    lastWriteFailure_ = read.problem();
    LogUnreadable(read.problem());
    return;
  }
  values_ = std::move(*read);
  // Done only after a successful read; when the file is unreadable, Load has already returned and
  // leaves the folder alone.
  if (const int removed = RemoveStaleTemporaries(path_); removed > 0) {
    Log::Info("Preferences file " + Quoted(path_) + ": removed " + std::to_string(removed) +
              " temporary file(s) that an interrupted write left behind");
  }
}

// An empty result and a problem mean different things to callers: empty allows the file to be
// written later, while a problem forbids it.
Result<FilePreferences::Values> FilePreferences::ReadFile() {
  // Works on the link's target from here on, so that a rename in SetAside moves the real file and
  // not the link.
  const Result<std::filesystem::path> followed = FollowLinks(path_);
  if (!followed) return Problem{"could not be read (" + followed.problem() + ")"};
  const std::filesystem::path& file = *followed;
  // Looked at before any open: opening a pipe or a device can block or act on it.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // Copied at once, because later calls may change errno.
    const int error = errno;
    // No file yet (first run, or no folder yet): the first write creates it.
    if (error == ENOENT || error == ENOTDIR) return Values{};
    return Problem{"could not be read (" + OsReason(error) + ")"};
  }
  const auto notAFile = [](const struct stat& found) {
    return Problem{"is not a regular file (it is " + std::string(NotAFileKind(found.st_mode)) +
                   ")"};
  };
  if (!S_ISREG(info.st_mode)) return notAFile(info);

  // The path may change after stat: O_NONBLOCK keeps a FIFO put there from blocking the open, and
  // O_NOFOLLOW refuses a link. O_CLOEXEC keeps the descriptor out of programs started with exec.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    // The file vanished between stat and open, which counts as no file yet.
    if (error == ENOENT) return Values{};
    return Problem{"could not be read (" + OsReason(error) + ")"};
  }
  // Asks the descriptor itself, which can no longer change to another file.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return notAFile(opened);
  }
  // A file already known to be too large is not read at all; the empty text is a placeholder that
  // the size test below keeps from the parser.
  const Result<std::string> text =
      opened.st_size > kMaxFileBytes ? Result<std::string>(std::string()) : ReadAll(fd);
  ::close(fd);
  if (!text) return Problem{text.problem()};
  if (opened.st_size > kMaxFileBytes || text->size() > static_cast<size_t>(kMaxFileBytes)) {
    SetAside(file, "is larger than 16 MiB");
    return Values{};
  }

  // The members hold views into `text`, which therefore has to stay alive until the loop below is
  // done.
  Result<std::vector<Member>> members = ObjectReader(*text).Read();
  if (!members) {
    SetAside(file, members.problem());
    return Values{};
  }
  Values values;
  // Dropped entries do not set dirty_, so the file keeps them until some other change causes a
  // write.
  for (const Member& member : *members) {
    const std::string where = "Preferences file " + Quoted(path_) + ": ";
    if (!IsUtf8(member.key)) {
      Log::Error(where + "the key " + Shown(Json(member.key)) +
                 " is not valid UTF-8; the key is dropped");
      continue;
    }
    if (!member.entry) {
      Log::Error(where + "the value of key " + Shown(Json(member.key)) + " " +
                 member.entry.problem() + " (" + Preview(member.text) + "); the key is dropped");
      // A key given twice takes its last value, as JSON readers do.
      values.erase(member.key);
      continue;
    }
    values.insert_or_assign(member.key, *member.entry);
  }
  return values;
}

// Called by Flush while unreadable_ is set. On success values_ is what the file holds with this
// run's changes on top, and the caller may go on to write it.
bool FilePreferences::ReadAgain() {
  Result<Values> read = ReadFile();
  if (!read) {
    if (read.problem() != lastWriteFailure_) LogUnreadable(read.problem());
    lastWriteFailure_ = read.problem();
    return false;
  }
  Values merged = std::move(*read);
  // With a=1 and b=2 in the file, and a set to 5 and b deleted in this run, the result is a=5
  // alone.
  for (const auto& [key, value] : changedWhileUnreadable_) {
    if (value) {
      merged.insert_or_assign(key, *value);
    } else if (const auto found = merged.find(key); found != merged.end()) {
      merged.erase(found);
    }
  }
  // Replacing the map loses nothing: it started empty, and each change made since is also in
  // changedWhileUnreadable_.
  values_ = std::move(merged);
  changedWhileUnreadable_.clear();
  unreadable_ = false;
  lastWriteFailure_.clear();
  Log::Info("Preferences file " + Quoted(path_) +
            " can be read now; this run's changes are written over its values");
  return true;
}

void FilePreferences::LogUnreadable(const std::string& problem) const {
  Log::Error("Preferences file " + Quoted(path_) + " " + problem +
             "; it is left as it is and not written over; the preferences are kept in memory "
             "until it can be read");
}

// Moves the file out of the way so that its content is kept for the user while a new one takes its
// name. ReadFile then reports empty values and not a problem, so writing stays allowed.
void FilePreferences::SetAside(const std::filesystem::path& file, const std::string& problem) {
  // Written afresh at the next Flush even when nothing is set before it.
  dirty_ = true;
  const std::filesystem::path aside = AsideName(file);
  std::string outcome;
  if (::rename(file.c_str(), aside.c_str()) == 0) {
    outcome = "kept as " + Quoted(aside);
  } else {
    outcome = "it could not be kept as " + Quoted(aside) + " (" + OsReason(errno) + ")";
  }
  Log::Error("Preferences file " + Quoted(path_) + " " + problem + "; " + outcome +
             "; starting with empty preferences");
}

bool FilePreferences::HasKey(std::string_view key) const {
  return values_.contains(key);
}

int FilePreferences::GetInt(std::string_view key, int fallback) const {
  const auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void FilePreferences::SetInt(std::string_view key, int value) {
  const auto found = values_.find(key);
  if (found != values_.end()) {
    // Components set the same value frame after frame; that must not cost a write.
    if (found->second == value) return;
    found->second = value;
  } else {
    values_.emplace(std::string(key), value);
  }
  // The early return above cannot skip a needed entry: while unreadable_ is set, a value found in
  // values_ came from an earlier SetInt, which recorded it here.
  if (unreadable_) changedWhileUnreadable_.insert_or_assign(std::string(key), value);
  dirty_ = true;
}

void FilePreferences::DeleteKey(std::string_view key) {
  // The file we could not read may hold the key: its deletion is kept for when we can.
  if (unreadable_) {
    changedWhileUnreadable_.insert_or_assign(std::string(key), std::nullopt);
    dirty_ = true;
  }
  const auto found = values_.find(key);
  // Deleting an absent key from a readable file changes nothing, so it costs no write.
  if (found == values_.end()) return;
  values_.erase(found);
  dirty_ = true;
}

std::map<std::string, int, std::less<>> FilePreferences::All() const {
  return values_;
}

void FilePreferences::Flush() {
  if (!dirty_) return;
  std::string failure;
  try {
    // Reading comes before writing, so that values not yet seen are not overwritten. If it fails,
    // dirty_ stays set and the next Flush looks again.
    if (unreadable_ && !ReadAgain()) return;
    // An empty problem stands for success. If the write fails after ReadAgain, unreadable_ is
    // already false and the merged values are in values_, so the retry only writes.
    failure = Write().problem();
  } catch (const std::exception& error) {
    failure = std::string("writing failed (") + error.what() + ")";
  }
  if (failure.empty()) {
    dirty_ = false;
    lastWriteFailure_.clear();
    return;
  }
  // Logs when the reason changes, not on each attempt; a success clears the memory, so the same
  // failure is reported anew later.
  if (failure != lastWriteFailure_) {
    Log::Error("Could not write preferences file " + Quoted(path_) + ": " + failure +
               "; the values are kept in memory and the write is retried");
  }
  lastWriteFailure_ = failure;
}

// Writes the complete map, not just the changes, and leaves dirty_ to Flush, which alone learns
// whether the write succeeded.
Result<void> FilePreferences::Write() const {
  Json document = Json::object();
  for (const auto& [key, value] : values_) document[key] = value;
  // Keys come from code and could hold bytes that are not UTF-8; replacing them beats
  // failing the write for ever.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return ReplaceFile(path_, text, {.durability = Durability::Synced, .access = Access::Private});
}

std::filesystem::path DefaultPreferencesPath() {
  const std::filesystem::path file = std::filesystem::path("kestrel") / "prefs.json";
  // With XDG_CONFIG_HOME=/data/cfg the result is /data/cfg/kestrel/prefs.json; a value of cfg is
  // not absolute and falls through to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    const std::filesystem::path base(config);
    if (base.is_absolute()) return base / file;
  }
  std::filesystem::path home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else {
    std::error_code error;
    // The overload with an error code is used because the other one throws when the directory
    // cannot be determined.
    home = std::filesystem::current_path(error);  // stays empty (relative path) on failure
  }
  return home / ".config" / file;
}

}  // namespace kestrel::platform
