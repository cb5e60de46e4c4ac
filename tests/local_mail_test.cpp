// The mail of `make run`: scripts/with-local-services starts the local services and the mail
// sink around the app, as `make run` does, here around a headless run that sends the
// feedback form with two stars; the mail the sink writes holds what the user sent. All of
// it lives in the test's own folder (--out), never in the user's out/.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "child_process.h"
#include "process.h"

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kestrel-local-mail-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool MailSinkCanRun(const fs::path& folder) {
  return RunProcess({"/usr/bin/python3", "-c", "import aiosmtpd"}, folder).exitCode == 0;
}

TEST(LocalMail, TheFeedbackFormSentInMakeRunArrivesInTheMailSink) {
  const TempFolder folder;
  if (!MailSinkCanRun(folder.path())) {
    GTEST_SKIP() << "python3-aiosmtpd is not installed for /usr/bin/python3: no mail sink";
  }
  // Longer than a quoted-printable line, with an "=" and a character outside ASCII: the body
  // arrives encoded and reads back as it was typed.
  const std::string message =
      "The tunnel piece stutters when the music starts = a pity, the countdown skips a second "
      "and the café track is lovely.";
  const fs::path script = folder.path() / "feedback.kes";
  std::ofstream(script) << "wait 6.5\n"
                           "tap SettingsButton\n"
                           "wait 0.5\n"
                           "tap RateRow\n"
                           "wait 0.5\n"
                           "tap Star2\n"
                           "wait 0.1\n"
                           "tap ShopCanvas/RateUs/RateUsPanel/Card/RateButton\n"
                           "wait 0.5\n"
                           "tap ShopCanvas/RateUs/RateUsPanel/FeedbackCard/Field\n"
                           "type "
                        << message
                        << "\n"
                           "tap SendButton\n"
                           "wait 0.5\n";
  const fs::path source = fs::path(KESTREL_SOURCE_ASSETS).parent_path();
  const fs::path build = fs::path(KESTREL_SERVICES_DIR).parent_path();
  const ProcessResult run =
      RunProcess({"/usr/bin/env", "KESTREL_BUILD=" + build.string(),
                  (source / "scripts" / "with-local-services").string(), "--out",
                  folder.path().string(), "--", KESTREL_BINARY, "--headless", "--script",
                  script.string(), "--prefs", (folder.path() / "prefs.json").string()},
                 folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const fs::path mail = folder.path() / "mail" / "0001.json";
  ASSERT_TRUE(fs::exists(mail)) << "no mail arrived; the run printed:\n"
                                << run.output << "\nthe sink printed:\n"
                                << ReadFileText(folder.path() / "local" / "mail.log");
  const nlohmann::json received = nlohmann::json::parse(ReadFileText(mail));
  const nlohmann::json& headers = received["headers"];
  EXPECT_EQ(headers["From"], "app@kestrel.test");
  EXPECT_EQ(headers["To"], "feedback@kestrel.test");
  EXPECT_EQ(headers["Subject"], "Kestrel user feedback");
  EXPECT_EQ(headers["Content-Transfer-Encoding"], "quoted-printable");
  const std::string body = received["body"];  // decoded by the sink
  EXPECT_NE(body.find("Stars: 2\n"), std::string::npos) << body;
  EXPECT_NE(body.find(message), std::string::npos) << body;
  EXPECT_FALSE(fs::exists(folder.path() / "mail" / "0002.json")) << "one mail per form";
}

}  // namespace
}  // namespace kestrel::testing
