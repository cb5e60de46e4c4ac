/*
 * Vets outside addresses, opens accepted ones with xdg-open, and turns locale values into language
 * names. OpenURL of both devices goes through AdmitAddress, which asks CheckExternalAddress and
 * logs a refusal. The desktop then rewrites the address with DesktopAddress and spawns the opener,
 * while the recording device stores the outcome. The check has to come first, since DesktopAddress
 * validates nothing itself.
 */
#include "platform/services/Device.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Secrets.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kestrel::platform {

namespace {

// Compared with what follows the scheme's colon, so "market:" is not part of it.
constexpr std::string_view kStorePrefix = "//details?id=";
constexpr std::string_view kStoreWebPage = "https://play.google.com/store/apps/details?id=";
// Counts bytes of the address, not of the output: an escaped byte takes four characters in the
// log.
constexpr size_t kMaxAddressShown = 200;

// ASCII only, whatever the locale; std::isalpha depends on the locale and is undefined for
// negative char values.
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Characters a well-formed address may hold as they are: unreserved, reserved and '%'.
bool IsAddressCharacter(char c) {
  return IsAlpha(c) || IsDigit(c) ||
         std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Takes an unsigned char because, where char is signed, bytes from 0x80 up would be negative and
// count as below 0x20.
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// The address as a log shows it: bytes that could break the line or fool a reader as \xNN.
std::string Escaped(std::string_view address) {
  std::string out;
  const size_t shown = std::min(address.size(), kMaxAddressShown);
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    // The backslash is escaped too, so a literal \x0a in the address cannot be mistaken for an
    // escaped line feed.
    if (IsControl(c) || c >= 0x80 || c == '"' || c == '\\') {
      // Room for four characters and the terminator: a line feed becomes \x0a.
      std::array<char, 5> code{};
      std::snprintf(code.data(), code.size(), "\\x%02x", c);
      out += code.data();
    } else {
      out += static_cast<char>(c);
    }
  }
  if (address.size() > shown) out += "...";
  return out;
}

// The scheme before the first ':', or empty when the address does not start with one.
std::string_view SchemeOf(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(address[0])) return {};
  const std::string_view scheme = address.substr(0, colon);
  for (char c : scheme) {
    // A ':' further along does not make a scheme: "a/b:c" gives empty because of the '/'.
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

// `rest` is what follows "https:" or "http:".
std::string CheckWebAddress(const std::string& scheme, std::string_view rest) {
  const std::string needsHost = "an " + scheme + " address needs a host";
  if (!rest.starts_with("//")) return needsHost;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The user part goes first, since a ':' inside it would otherwise be taken for the start of the
  // port.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  // Brackets enclose an IPv6 host, whose own colons do not start a port: "[::1]:80" gives "::1"
  // and "80".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return "its host is not well-formed";
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return "its host is not well-formed";
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return "its host is not well-formed";
  }
  if (host.empty()) return needsHost;
  // An empty port passes, as in "example.com:". A second colon fails here, because "a:1:2" leaves
  // "1:2" as the port.
  for (char c : port) {
    if (!IsDigit(c)) return "its port is not a number";
  }
  return {};
}

// Letters, digits and '_' in non-empty parts separated by dots: "com.example.app".
bool IsPackageIdentifier(std::string_view id) {
  if (id.empty()) return false;
  // Starting as true refuses a leading dot. "a..b" fails at its second dot, and "a." at the final
  // return.
  bool partEmpty = true;
  for (char c : id) {
    if (c == '.') {
      if (partEmpty) return false;
      partEmpty = true;
    } else if (IsAlpha(c) || IsDigit(c) || c == '_') {
      partEmpty = false;
    } else {
      return false;
    }
  }
  return !partEmpty;
}

// Shared by every Device: the check, and the error line for a refusal.
bool AdmitAddress(std::string_view address) {
  const std::string reason = CheckExternalAddress(address);
  if (reason.empty()) return true;
  Log::Error("Refused to open the address \"" + Escaped(address) + "\": " + reason);
  return false;
}

struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// Codes are in lower case because LanguageOfLocale lowers its input and then compares exactly.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"},  {"ar", "Arabic"},    {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"ca", "Catalan"},    {"cs", "Czech"},     {"da", "Danish"},     {"de", "German"},
    {"el", "Greek"},      {"en", "English"},   {"es", "Spanish"},    {"et", "Estonian"},
    {"eu", "Basque"},     {"fi", "Finnish"},   {"fo", "Faroese"},    {"fr", "French"},
    {"he", "Hebrew"},     {"hi", "Hindi"},     {"hu", "Hungarian"},  {"id", "Indonesian"},
    {"is", "Icelandic"},  {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},
    {"lt", "Lithuanian"}, {"lv", "Latvian"},   {"nb", "Norwegian"},  {"nl", "Dutch"},
    {"nn", "Norwegian"},  {"no", "Norwegian"}, {"pl", "Polish"},     {"pt", "Portuguese"},
    {"ro", "Romanian"},   {"ru", "Russian"},   {"sk", "Slovak"},     {"sl", "Slovenian"},
    {"sv", "Swedish"},    {"th", "Thai"},      {"tr", "Turkish"},    {"uk", "Ukrainian"},
    {"vi", "Vietnamese"}, {"zh", "Chinese"},
};

}  // namespace

// Returns the first reason found. Control characters, spaces and bytes from 0x80 up are ruled out
// before the general character check, so the character quoted in that message is printable ASCII.
std::string CheckExternalAddress(std::string_view address) {
  if (address.empty()) return "it is empty";
  // xdg-open would read it as an option.
  if (address.front() == '-') return "it starts with '-'";
  for (char c : address) {
    if (IsControl(static_cast<unsigned char>(c))) return "it contains a control character";
  }
  if (address.find(' ') != std::string_view::npos) return "it contains a space";
  for (char c : address) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return "it contains a character outside printable ASCII";
    }
  }
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    // Both digits must lie inside the address: in "a%41" the index is 1 and 1 + 2 is below the
    // size 4, while "a%4" fails because 3 is not below 3.
    if (c == '%' &&
        (i + 2 >= address.size() || !IsHexDigit(address[i + 1]) || !IsHexDigit(address[i + 2]))) {
      return "it contains a '%' that does not start a %XX escape";
    }
    if (!IsAddressCharacter(c)) {
      return std::string("it contains the character '") + c +
             "', which is not allowed in an address";
    }
  }

  const std::string_view schemeText = SchemeOf(address);
  if (schemeText.empty()) return "it has no scheme";
  const std::string scheme = Lowered(schemeText);
  // The one extra character is the colon, which SchemeOf found right after the scheme.
  const std::string_view rest = address.substr(schemeText.size() + 1);
  if (scheme == "https" || scheme == "http") return CheckWebAddress(scheme, rest);
  if (scheme == "mailto") {
    return rest.empty() ? "a mailto address needs a recipient after the colon" : "";
  }
  if (scheme == "market") {
    // The identifier runs to the end of the address, so further parameters are refused:
    // "com.example.app&x=1" fails at the '&'.
    if (!rest.starts_with(kStorePrefix) || !IsPackageIdentifier(rest.substr(kStorePrefix.size()))) {
      return "a market address must be market://details?id= followed by a package identifier";
    }
    return {};
  }
  return "the scheme \"" + std::string(schemeText) +
         "\" is not allowed (only https, http, mailto and market are opened)";
}

std::string DesktopAddress(std::string_view address) {
  const std::string_view schemeText = SchemeOf(address);
  if (schemeText.empty()) return std::string(address);
  const std::string scheme = Lowered(schemeText);
  const std::string_view rest = address.substr(schemeText.size() + 1);
  if (scheme == "market" && rest.starts_with(kStorePrefix)) {
    return std::string(kStoreWebPage) + std::string(rest.substr(kStorePrefix.size()));
  }
  return scheme + ":" + std::string(rest);
}

std::string LanguageOfLocale(std::string_view locale) {
  // Cuts off territory, encoding and modifier: "de_DE.UTF-8" becomes "de". "C" becomes "c", which
  // is not in the table and falls through to English.
  const std::string code = Lowered(locale.substr(0, locale.find_first_of("_.@")));
  for (const LanguageName& language : kLanguages) {
    if (language.code == code) return std::string(language.name);
  }
  return "English";
}

// ---------------------------------------------------------------- DesktopDevice

DesktopDevice::DesktopDevice(DeviceIdentity identity) : identity_(std::move(identity)) {}

std::string DesktopDevice::SystemLanguage() const {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set and not empty decides, even when its code is unknown:
    // LC_ALL=C gives English although LANG names German.
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return "English";
}

// True means that xdg-open was started, not that a page opened; its exit status is not looked at.
bool DesktopDevice::OpenURL(std::string_view address) {
  if (!AdmitAddress(address)) return false;
  std::string target = DesktopAddress(address);
  char program[] = "xdg-open";
  // The address is one argument of its own, so no shell parses its '&' or ';'. The array points
  // into target, which has to outlive the spawn.
  char* arguments[] = {program, target.data(), nullptr};

  // The child gets no terminal input and a clean signal state, whatever the app's
  // threads have blocked or ignored.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  sigset_t defaultSignals;
  sigemptyset(&defaultSignals);
  // An ignored signal stays ignored across exec, unlike a caught one, so SIGPIPE has to be set
  // back to its default explicitly.
  sigaddset(&defaultSignals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
  // Without these flags the mask and the default set above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The opener and the browser it starts never see the user's secrets.
  std::vector<std::string> environment = EnvironmentWithoutSecrets(environ);
  // Holds pointers into the strings of environment, which must stay unchanged until the spawn; the
  // null added at the end marks where the list stops.
  std::vector<char*> childEnvironment;
  for (std::string& entry : environment) childEnvironment.push_back(entry.data());
  childEnvironment.push_back(nullptr);

  pid_t child = 0;
  // The error number is the return value, not errno, and strerror below relies on that.
  const int error =
      ::posix_spawnp(&child, program, &actions, &attributes, arguments, childEnvironment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Log::Error("Could not open the address \"" + Escaped(address) +
               "\": xdg-open could not be started (" + std::strerror(error) + ")");
    return false;
  }

  // Reaped off the frame loop: xdg-open may wait for the browser to start.
  try {
    // Captures just the process id, by value, so the detached thread may outlive this device. The
    // wait is repeated when a signal interrupts it.
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& failure) {
    // The opener is already running at this point, so the call still counts as a success.
    Log::Warning(std::string("xdg-open was started but cannot be waited for (") + failure.what() +
                 "); it stays a zombie process until the app exits");
  }
  return true;
}

// ---------------------------------------------------------------- RecordingDevice

bool RecordingDevice::OpenURL(std::string_view address) {
  const bool accepted = AdmitAddress(address);
  // Refused addresses are recorded as well, and each is kept as the caller gave it, not as
  // DesktopAddress would rewrite it.
  openURLCalls_.push_back({std::string(address), accepted});
  return accepted;
}

}  // namespace kestrel::platform
