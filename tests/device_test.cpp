// Device services: which outside addresses may be opened and how a refusal is logged, the
// desktop's store-page mapping, xdg-open really started (one argument, no blocking, no
// zombie, no secrets in its environment), a missing xdg-open, and the system language from
// the locale variables.
#include "platform/services/Device.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "scoped_env.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Secrets.h"

// POSIX leaves this declaration to the program. It stands outside the namespace because inside it
// the name would mean a different variable. The mail password test walks it to look at the
// process's own environment.
extern char** environ;

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

using kestrel::testing::ScopedEnv;

// One row of the table below. A refusal is matched as a substring, so the wording around it may
// change without touching the table.
struct AddressCase {
  const char* address;
  const char* refusal;  // part of the reason; nullptr when the address is opened
};

TEST(CheckExternalAddressTest, OpensOnlyWellFormedWebMailAndStoreAddresses) {
  // The first block must be accepted, the second refused. Several rows differ from an accepted one
  // by a single detail: "com.example.kestrel" passes, while "com..example" and "com.example." fail
  // on an empty part. The scheme is matched without regard to case.
  const AddressCase cases[] = {
      {"https://example.com", nullptr},
      {"https://example.com/privacy?lang=en#top", nullptr},
      {"http://example.com:8080/path", nullptr},
      {"https://[::1]:8443/", nullptr},
      {"HTTPS://EXAMPLE.COM/", nullptr},
      {"Http://example.com", nullptr},
      {"mailto:feedback@example.com?subject=Hello%20there", nullptr},
      {"market://details?id=com.example.kestrel", nullptr},
      {"MARKET://details?id=com.example.kestrel_2", nullptr},
      {"market://details?id=kestrel", nullptr},

      {"", "it is empty"},
      {"-https://example.com", "it starts with '-'"},
      {"--help", "it starts with '-'"},
      {"https://example.com/\n", "control character"},
      {"https://exa\tmple.com", "control character"},
      {"https://example.com/a b", "it contains a space"},
      {"https://exämple.com", "outside printable ASCII"},
      {"https://example.com/\"><script>", "the character '\"'"},
      {"https://example.com/%zz", "'%' that does not start a %XX escape"},
      {"https://", "an https address needs a host"},
      {"https:///path", "an https address needs a host"},
      {"https:example.com", "an https address needs a host"},
      {"http://user@/x", "an http address needs a host"},
      {"https://example.com:80a/", "its port is not a number"},
      {"mailto:", "a mailto address needs a recipient"},
      {"market://details?id=", "package identifier"},
      {"market://details?id=com..example", "package identifier"},
      {"market://details?id=com.example.", "package identifier"},
      {"market://details?id=com.example&hl=en", "package identifier"},
      {"market://search?q=kestrel", "package identifier"},
      {"market:details?id=com.example", "package identifier"},
      {"file:///etc/passwd", "the scheme \"file\" is not allowed"},
      {"javascript:alert(1)", "the scheme \"javascript\" is not allowed"},
      {"kestrel://open/gallery", "the scheme \"kestrel\" is not allowed"},
      {"intent://scan#Intent;end", "the scheme \"intent\" is not allowed"},
      {"example.com", "it has no scheme"},
      {"www.example.com/a:b", "it has no scheme"},
  };
  for (const AddressCase& row : cases) {
    SCOPED_TRACE(std::string("address: ") + row.address);
    const std::string reason = CheckExternalAddress(row.address);
    // CheckExternalAddress returns the reason for a refusal, and an empty string means the address
    // may be opened. Accepted rows therefore compare the whole result, since searching for an
    // empty substring would succeed with any reason.
    if (row.refusal == nullptr) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(row.refusal), std::string::npos) << "reason: " << reason;
    }
  }
}

TEST(RecordingDeviceTest, RecordsEveryOpenAndLogsARefusalWithTheAddressEscaped) {
  ScopedLogCapture log;
  RecordingDevice device;
  // Written raw, the newline would end the log line and let the rest of the address pass for an
  // entry of its own. The log must show it as the four characters \x0a, while the recorded call
  // keeps the address exactly as it was given.
  const std::string injected = "https://example.com/\nerror: forged line";
  EXPECT_FALSE(device.OpenURL(injected));
  EXPECT_TRUE(device.OpenURL("market://details?id=com.example.kestrel"));

  const std::vector<RecordingDevice::OpenURLCall> expected = {
      {injected, false}, {"market://details?id=com.example.kestrel", true}};
  EXPECT_EQ(device.OpenURLCalls(), expected);
  const std::vector<LogLine> lines = log.sink().Lines();
  // Fatal, because the next two checks index the first line. One line for two calls also proves
  // that the newline did not split the entry.
  ASSERT_EQ(lines.size(), 1u) << "an accepted address is not logged";
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  EXPECT_EQ(lines[0].text,
            "Refused to open the address \"https://example.com/\\x0aerror: forged line\": "
            "it contains a control character");
}

TEST(DesktopAddressTest, StorePagesOpenAsTheirWebPageAndSchemesAreLowerCase) {
  const struct {
    const char* address;
    const char* opened;
  } cases[] = {
      {"market://details?id=com.example.kestrel",
       "https://play.google.com/store/apps/details?id=com.example.kestrel"},
      {"Market://details?id=kestrel", "https://play.google.com/store/apps/details?id=kestrel"},
      {"HTTPS://Example.com/Privacy", "https://Example.com/Privacy"},
      {"https://example.com/privacy", "https://example.com/privacy"},
      {"mailto:feedback@example.com", "mailto:feedback@example.com"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(DesktopAddress(row.address), row.opened) << row.address;
  }
}

// Processes this test started that are still there, reaped or not.
int XdgOpenChildren() {
  int found = 0;
  // The folder also holds entries that are not processes, and a process may end between being
  // listed and being read. In both cases no line can be read from "stat" and the entry is skipped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // A line looks like "1234 (xdg-open) S 567 ...". The name may itself contain spaces or
    // parentheses, so it runs from the first opening one to the last closing one, and the fields
    // are parsed only after that.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    // The state is read just to reach the parent's number behind it. It is not tested: a zombie
    // keeps its entry and its parent until it is reaped, so it must count as a child that is still
    // there.
    rest >> state >> parent;
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "xdg-open") ++found;
  }
  return found;
}

// A file that does not exist gives an empty string, so a script that never ran shows up as a
// failed comparison in the test and not as an exception.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DesktopDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string, and the folder's name
    // can be taken from that string only after the call. A failure here is fatal and keeps the
    // test body from running.
    std::string pattern = (fs::temp_directory_path() / "kestrel-device-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    fs::create_directories(folder_ / "bin");
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, so a leftover file
    // cannot turn a passed test into a failed one.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A stand-in xdg-open that appends its arguments to "calls", then waits for the test
  // to create "release": if OpenURL waited for it, it would give up and say so.
  void InstallFakeXdgOpen() {
    const fs::path script = folder_ / "bin" / "xdg-open";
    // The script gives up after 30 naps of 0.1 s, about 3 s. The temporary stream is closed at the
    // end of this statement, so the file is complete before anything starts it. A good run writes
    // "argc=1", "arg=" with the address, then "released".
    std::ofstream(script) << "#!/bin/sh\n"
                          << "out='" << folder_.string() << "'\n"
                          << "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do "
                          << "printf 'arg=%s\\n' \"$a\"; done; } >> \"$out/calls\"\n"
                          << "i=0\n"
                          << "while [ ! -e \"$out/release\" ] && [ $i -lt 30 ]; do "
                          << "sleep 0.1; i=$((i+1)); done\n"
                          << "if [ -e \"$out/release\" ]; then echo released >> \"$out/calls\"; "
                          << "else echo 'not released: the caller waited' >> \"$out/calls\"; fi\n";
    // Without the execute permission the script could not be started from PATH.
    fs::permissions(script, fs::perms::owner_all);
  }

  // Waits (at most about 5 s) until every xdg-open this test started is gone.
  static bool AllChildrenReaped() {
    // 100 polls of 50 ms outlast the roughly 3 s the fake script waits at most, so even a script
    // that was never released ends in time and leaves its message in "calls".
    for (int poll = 0; poll < 100; ++poll) {
      if (XdgOpenChildren() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path folder_;
  // A fixture member, so it exists before the test body runs and the log checks cover all that the
  // body does.
  ScopedLogCapture log_;
};

TEST_F(DesktopDeviceTest, StartsXdgOpenWithTheAddressAsItsOnlyArgument) {
  InstallFakeXdgOpen();
  const char* systemPath = std::getenv("PATH");
  // The fake comes first so that it is found before an installed xdg-open. The system folders stay
  // behind it because the script itself needs commands such as sleep. The old value is copied
  // here, before PATH is replaced.
  const std::string path =
      (folder_ / "bin").string() + ":" + (systemPath ? systemPath : "/usr/bin:/bin");
  const ScopedEnv pathVariable("PATH", path.c_str());
  DesktopDevice device({"Kestrel", "1.0", "com.example.kestrel"});

  // A refused address never reaches xdg-open; if it did, that process would still be
  // waiting for "release" and would spoil the first row.
  EXPECT_FALSE(device.OpenURL("javascript:alert(1)"));

  const struct {
    const char* address;
    const char* argument;
  } cases[] = {
      {"https://example.com/privacy?a=1&b=2", "https://example.com/privacy?a=1&b=2"},
      {"market://details?id=com.example.kestrel",
       "https://play.google.com/store/apps/details?id=com.example.kestrel"},
      {"mailto:feedback@example.com?subject=It%27s%20me",
       "mailto:feedback@example.com?subject=It%27s%20me"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.address);
    // Both files must be gone before each row. A leftover "release" would let the script finish at
    // once, and an OpenURL that blocks would go unnoticed. A leftover "calls" would be appended
    // to.
    fs::remove(folder_ / "calls");
    fs::remove(folder_ / "release");
    EXPECT_TRUE(device.OpenURL(row.address));
    // Created only after OpenURL has returned. Had OpenURL waited for the script, the script would
    // have run out of patience first and written "not released" instead of "released".
    std::ofstream(folder_ / "release") << "go";
    ASSERT_TRUE(AllChildrenReaped()) << "xdg-open still running or left a zombie";
    // The whole file is compared, so a second start, a second argument or an address cut at its
    // "&" would each fail. The escapes %27 and %20 must arrive undecoded.
    EXPECT_EQ(ReadFile(folder_ / "calls"),
              std::string("argc=1\narg=") + row.argument + "\nreleased\n");
  }
  std::vector<std::string> errors;
  for (const LogLine& line : log_.sink().Lines()) errors.push_back(line.text);
  // The complete list is compared: the three opened addresses must have logged nothing, which
  // leaves the one refusal.
  EXPECT_EQ(errors, std::vector<std::string>{"Refused to open the address \"javascript:alert(1)\": "
                                             "the scheme \"javascript\" is not allowed (only "
                                             "https, http, mailto and market are opened)"});
}

TEST_F(DesktopDeviceTest, XdgOpenGetsTheEnvironmentWithoutTheMailPassword) {
  const fs::path script = folder_ / "bin" / "xdg-open";
  // The output goes to "env.part" and is renamed afterwards, so "env" never exists half written.
  std::ofstream(script) << "#!/bin/sh\nenv > '" << (folder_ / "env.part").string() << "'\n"
                        << "mv '" << (folder_ / "env.part").string() << "' '"
                        << (folder_ / "env").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const char* systemPath = std::getenv("PATH");
  const std::string path =
      (folder_ / "bin").string() + ":" + (systemPath ? systemPath : "/usr/bin:/bin");
  const ScopedEnv pathVariable("PATH", path.c_str());
  const ScopedEnv password(kMailPasswordVariable, "hunter2-secret");
  // An ordinary variable shows that the environment is handed on at all. Without it, an empty
  // environment would pass the two checks that the password is absent.
  const ScopedEnv ordinary("KESTREL_DEVICE_TEST_MARK", "kept");

  DesktopDevice device({"Kestrel", "1.0", "com.example.kestrel"});
  ASSERT_TRUE(device.OpenURL("https://example.com/"));
  ASSERT_TRUE(AllChildrenReaped());
  const std::string environment = ReadFile(folder_ / "env");
  // The environment is not printed on failure: it is the machine's own.
  ASSERT_NE(environment.find("KESTREL_DEVICE_TEST_MARK=kept\n"), std::string::npos);
  EXPECT_NE(environment.find("PATH=" + path + "\n"), std::string::npos);
  // Name and value are searched for separately, so the value would also be found under another
  // variable's name.
  EXPECT_EQ(environment.find(kMailPasswordVariable), std::string::npos);
  EXPECT_EQ(environment.find("hunter2-secret"), std::string::npos);
  std::ostringstream ours;
  // The array ends with a null pointer. This guards against hiding the password by removing it
  // from the process's own environment, where the app still needs it.
  for (char** entry = environ; *entry; ++entry) ours << *entry << "\n";
  EXPECT_NE(ours.str().find("hunter2-secret"), std::string::npos)
      << "the app itself keeps the password";
}

TEST_F(DesktopDeviceTest, MissingXdgOpenIsAnErrorAndNotOpened) {
  // The folder was created empty and is the whole of PATH, so no xdg-open can be found even on a
  // machine that has one. The start then fails with ENOENT, whose text must appear in the log.
  const std::string emptyBin = (folder_ / "bin").string();
  const ScopedEnv pathVariable("PATH", emptyBin.c_str());
  DesktopDevice device({"Kestrel", "1.0", "com.example.kestrel"});

  EXPECT_FALSE(device.OpenURL("https://example.com"));
  EXPECT_TRUE(log_.sink().Contains(
      LogLevel::Error, std::string("Could not open the address \"https://example.com\": "
                                   "xdg-open could not be started (") +
                           std::strerror(ENOENT) + ")"));
}

TEST_F(DesktopDeviceTest, ReportsItsIdentityCountsVibrationsQuietlyAndRemembersKeepAwake) {
  DesktopDevice device({"Kestrel", "1.4.2", "com.example.kestrel"});
  EXPECT_EQ(device.ProductName(), "Kestrel");
  EXPECT_EQ(device.Version(), "1.4.2");
  EXPECT_EQ(device.Identifier(), "com.example.kestrel");
  EXPECT_EQ(device.PlatformName(), "Linux");

  // Vibrating has no visible effect here, so the counter is what a test can observe, and the log
  // must stay empty.
  device.Vibrate();
  device.Vibrate();
  EXPECT_EQ(device.VibrationCount(), 2);
  EXPECT_TRUE(log_.sink().Lines().empty()) << "vibrating on the desktop logs nothing";

  EXPECT_FALSE(device.ScreenKeptAwake());
  device.KeepScreenAwake(true);
  EXPECT_TRUE(device.ScreenKeptAwake());
  device.KeepScreenAwake(false);
  EXPECT_FALSE(device.ScreenKeptAwake());
}

TEST(DesktopDeviceLanguageTest, ComesFromLcAllThenLcMessagesThenLang) {
  // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as unset. A "C" in
  // LC_ALL still wins, so German in LANG gives English. Territory, encoding and modifier are
  // ignored: "nl_NL@euro" is Dutch. An unknown language such as "xx" falls back to English.
  const struct {
    const char* lcAll;       // nullptr: unset
    const char* lcMessages;  // nullptr: unset
    const char* lang;        // nullptr: unset
    const char* language;
  } cases[] = {
      {nullptr, nullptr, nullptr, "English"},
      {nullptr, nullptr, "de_DE.UTF-8", "German"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "French"},
      {"es_ES.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "Spanish"},
      {"", "", "it_IT.UTF-8", "Italian"},
      {"C", nullptr, "de_DE.UTF-8", "English"},
      {nullptr, nullptr, "POSIX", "English"},
      {nullptr, nullptr, "C.UTF-8", "English"},
      {nullptr, nullptr, "en_GB.UTF-8", "English"},
      {nullptr, nullptr, "pt_BR.UTF-8", "Portuguese"},
      {nullptr, nullptr, "nl_NL@euro", "Dutch"},
      {nullptr, nullptr, "pl_PL", "Polish"},
      {nullptr, nullptr, "ru_RU.KOI8-R", "Russian"},
      {nullptr, nullptr, "ja_JP.eucJP", "Japanese"},
      {nullptr, nullptr, "zh_CN.UTF-8", "Chinese"},
      {nullptr, nullptr, "ko_KR.UTF-8", "Korean"},
      {nullptr, nullptr, "tr_TR.UTF-8", "Turkish"},
      {nullptr, nullptr, "sv", "Swedish"},
      {nullptr, nullptr, "xx_YY.UTF-8", "English"},
  };
  // Made once, before any row sets its variables, so SystemLanguage has to read the environment at
  // each call and may not keep what it found at construction.
  const DesktopDevice device({"Kestrel", "1.0", "com.example.kestrel"});
  for (const auto& row : cases) {
    // A null pointer must not be added to a std::string, hence the replacement text for unset
    // variables.
    SCOPED_TRACE(std::string("LC_ALL=") + (row.lcAll ? row.lcAll : "(unset)") +
                 " LC_MESSAGES=" + (row.lcMessages ? row.lcMessages : "(unset)") +
                 " LANG=" + (row.lang ? row.lang : "(unset)"));
    const ScopedEnv lcAll("LC_ALL", row.lcAll);
    const ScopedEnv lcMessages("LC_MESSAGES", row.lcMessages);
    const ScopedEnv lang("LANG", row.lang);
    EXPECT_EQ(device.SystemLanguage(), row.language);
  }
}

}  // namespace
}  // namespace kestrel::platform
