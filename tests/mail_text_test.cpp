/*
 * Checks the mail text functions in memory, from single addresses and subjects up to a whole
 * composed message. Encoded bodies are split by Lines and turned back by DecodeQuotedPrintable, so
 * the encoder is measured against a separate decoder as well as against fixed strings. The last
 * test sends through RecordingMailClient and compares its log line with the wording of the address
 * check.
 */
#include "platform/net/MailText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail_cases.h"
#include "platform/core/Log.h"

namespace kestrel::platform {
namespace {

// Lower-case digits give -1 on purpose of the format: quoted-printable escapes use capitals, so
// "=c3" counts as a broken escape in the decoder.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits at CRLF only and leaves a lone CR or LF inside its line. Text after the last CRLF is kept
// as a line, but a CRLF at the very end adds no empty one: "a\r\n\r\nb" gives "a", "" and "b",
// while "a\r\n" gives just "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A decoder written from RFC 2045 alone: a line ending in "=" continues on the next, "=XX"
// is a byte, a CRLF is a line break.
std::string DecodeQuotedPrintable(const std::string& encoded) {
  std::string out;
  for (const std::string& line : Lines(encoded)) {
    // A literal equals sign is encoded as "=3D", so a bare "=" in last place can only be a soft
    // break. It is cut off before the escapes are read, or it would look like a broken one.
    const bool soft = !line.empty() && line.back() == '=';
    const std::string content = soft ? line.substr(0, line.size() - 1) : line;
    for (size_t i = 0; i < content.size(); ++i) {
      if (content[i] == '=') {
        // The length is tested first, so the two digits are read only when both are there.
        if (i + 2 >= content.size() || HexValue(content[i + 1]) < 0 ||
            HexValue(content[i + 2]) < 0) {
          ADD_FAILURE() << "a broken escape in " << line;
          break;
        }
        // For "=C3" this is 12 * 16 + 3 = 195, the first byte of "é" in UTF-8; the second arrives
        // as its own escape.
        out += static_cast<char>(HexValue(content[i + 1]) * 16 + HexValue(content[i + 2]));
        i += 2;
      } else {
        out += content[i];
      }
    }
    // Every line without a soft break gains a line break, even the last one. A caller whose text
    // does not end in CRLF must therefore close it with a soft break, or the result has one "\n"
    // too many.
    if (!soft) out += '\n';
  }
  return out;
}

TEST(MailText, AddressesAreCheckedBeforeAnythingIsSent) {
  const struct {
    const char* address;
    bool valid;
  } cases[] = {
      {"feedback@kestrel.test", true},
      {"first.last+fx@mail.example-host.org", true},
      {"o'neil_99@a.b.co", true},
      {"[Your feedback mail]", false},
      {"[Your mail from which messages will be sent]", false},
      {"", false},
      {"feedback", false},
      {"feedback@localhost", false},
      {"@kestrel.test", false},
      {"a..b@kestrel.test", false},
      {".a@kestrel.test", false},
      {"a.@kestrel.test", false},
      {"a b@kestrel.test", false},
      {"a@b@kestrel.test", false},
      {"<a@kestrel.test>", false},
      {"Name <a@kestrel.test>", false},
      {"a@-kestrel.test", false},
      {"a@kestrel-.test", false},
      {"a@kestrel..test", false},
      {"a@kestrel_fx.test", false},
      {"a@kestrel.test.", false},
      {"a@b.c\r\nBcc: x@y.z", false},
      {"a@b.c\n", false},
      {"a@b.c\t", false},
      {"grüße@kestrel.test", false},
  };
  for (const auto& c : cases) {
    const Result<void> checked = CheckMailAddress(c.address, "the recipient address");
    EXPECT_EQ(checked.ok(), c.valid) << MailAddressForLog(c.address);
    if (!c.valid) {
      // The second argument of CheckMailAddress opens the problem text, followed by the quoted
      // address, so a message can say which address was refused.
      EXPECT_TRUE(checked.problem().starts_with("the recipient address \""));
    }
  }
}

TEST(MailText, ALineBreakInAnAddressIsNamedAndShownEscaped) {
  // The expected text holds backslashes and letters in place of the real CR and LF, so the problem
  // stays on one line when it is logged.
  const Result<void> checked = CheckMailAddress("a@b.c\r\nBcc: x@y.z", "the recipient address");
  EXPECT_EQ(checked.problem(),
            "the recipient address \"a@b.c\\r\\nBcc: x@y.z\" holds a line break or a control "
            "character");
}

TEST(MailText, AControlCharacterInTheSubjectRefusesTheMessage) {
  // The last subject uses byte 1, since a zero byte would end the C string before the check saw
  // it. A tab is refused as well.
  for (const char* subject : {"Kestrel\r\nBcc: x@y.z", "a\nb", "tab\there", "del\x7f", "nul\x01"}) {
    const MailMessage message{
        .from = "app@kestrel.test", .to = "feedback@kestrel.test", .subject = subject};
    const Result<void> checked = CheckMail(message);
    EXPECT_FALSE(checked) << subject;
    // ComposeMail has to refuse by itself, so a caller that skips CheckMail still gets no message
    // with a forged header line.
    EXPECT_FALSE(ComposeMail(message, {}).ok()) << subject;
  }
}

TEST(MailText, EveryBodyDecodesToItselfInLinesSafeForSmtp) {
  for (const auto& [name, body] : testing::BodiesThatMustArriveIntact()) {
    const std::string encoded = QuotedPrintable(body);
    // The added soft break stops the decoder from ending the last line with "\n". "last" becomes
    // "last=" and decodes to "last"; "a\r\n" becomes "a", then "=", and decodes to "a\n".
    EXPECT_EQ(DecodeQuotedPrintable(encoded + "=\r\n"), body) << name;
    // Lines split at CRLF only, so a carriage return of the body left bare fails below.
    for (const std::string& line : Lines(encoded)) {
      // The 76 characters include the "=" of a soft break but not the CRLF.
      EXPECT_LE(line.size(), 76u) << name;
      // SMTP ends the data at a line holding a single dot and doubles a leading dot in transit.
      // With no line starting with a dot, neither rule can touch the body.
      EXPECT_FALSE(line.starts_with(".")) << name << ": " << line;
      // Blanks at a line's end may be dropped on the way, so they must be escaped or followed by
      // the "=" of a soft break.
      EXPECT_FALSE(line.ends_with(" ") || line.ends_with("\t")) << name << ": " << line;
      for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE((byte >= 33 && byte <= 126) || c == ' ' || c == '\t')
            << name << ": byte " << int{byte};
      }
    }
  }
}

TEST(MailText, QuotedPrintableEncodesOnlyWhatItMust) {
  // The position decides for blanks and dots: a space is kept between words but becomes "=20"
  // before a line break, and a dot is escaped at the start of a line but not in "x.". A "\n"
  // becomes CRLF, whereas a carriage return is data and becomes "=0D".
  const struct {
    const char* body;
    const char* encoded;
  } cases[] = {
      {"plain words", "plain words"},
      {"a=b", "a=3Db"},
      {"é", "=C3=A9"},
      {"end \nnext\t", "end=20\r\nnext=09"},
      {".\n.x\nx.", "=2E\r\n=2Ex\r\nx."},
      {"cr\r", "cr=0D"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedPrintable(c.body), c.encoded) << c.body;
  // 75 letters and the "=" fill the 76 allowed, which leaves 80 - 75 = 5 for the next line.
  EXPECT_EQ(QuotedPrintable(std::string(80, 'a')),
            std::string(75, 'a') + "=\r\n" + std::string(5, 'a'));
}

TEST(MailText, ASubjectOutsideAsciiIsEncodedInWholeCharacters) {
  EXPECT_EQ(SubjectHeaderValue("Kestrel user feedback"), "Kestrel user feedback");
  // The 7 bytes of "Grüße" make two full groups of three and one byte over, hence 12 base64
  // characters ending in "==".
  EXPECT_EQ(SubjectHeaderValue("Grüße"), "=?UTF-8?B?R3LDvMOfZQ==?=");
  // 40 three-byte characters: more than one encoded word, folded, each word at most 75
  // characters and holding whole characters (a multiple of 3 bytes, 4 base64 digits each).
  std::string long_subject;
  for (int i = 0; i < 40; ++i) long_subject += "日";
  const std::string value = SubjectHeaderValue(long_subject);
  const std::vector<std::string> lines = Lines(value);
  // The wrapping of an encoded word takes 12 characters, leaving 63 of the 75, so at most 60
  // base64 digits or 15 of these characters fit. Forty of them cannot go into one word.
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    // A folded line starts with the space that marks it as a continuation of the header; it is not
    // part of the word.
    std::string word = i == 0 ? lines[i] : lines[i].substr(1);
    if (i > 0) {
      EXPECT_EQ(lines[i][0], ' ');
    }
    EXPECT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
    EXPECT_LE(word.size(), 75u);
    EXPECT_EQ(word.find('='), word.find("=?"));  // no base64 padding: whole characters
  }
}

TEST(MailText, TheComposedMailCarriesItsHeadersAndTheTextOnlyInTheBody) {
  const MailMessage message{
      .from = "app@kestrel.test",
      .to = "feedback@kestrel.test",
      .subject = "Kestrel user feedback",
      .body = "Bcc: x@y.z\r\nSubject: forged\n\nhello\n",
  };
  // 2026-12-25 01:22:48 UTC.
  const MailStamp stamp{.date = std::chrono::system_clock::from_time_t(1798161768),
                        .messageId = "0123abcd@kestrel.test"};
  const Result<std::string> composed = ComposeMail(message, stamp);
  ASSERT_TRUE(composed) << composed.problem();
  // The first empty line ends the headers. Adding 2 keeps the CRLF of the last header in the
  // comparison, and adding 4 starts at the body. As the block is compared whole, a "Bcc" or second
  // "Subject" slipping out of the body would fail it.
  const size_t blank = composed->find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(composed->substr(0, blank + 2),
            "From: app@kestrel.test\r\n"
            "To: feedback@kestrel.test\r\n"
            "Subject: Kestrel user feedback\r\n"
            "Date: Fri, 25 Dec 2026 01:22:48 +0000\r\n"
            "Message-ID: <0123abcd@kestrel.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n");
  // No soft break is added here because this body ends in "\n", so its encoding already ends in
  // CRLF.
  EXPECT_EQ(DecodeQuotedPrintable(composed->substr(blank + 4)), message.body);
  EXPECT_TRUE(composed->ends_with("\r\n"));
}

TEST(MailText, MessageIdsAreRandomOnTheSendersDomain) {
  const std::string first = NewMessageId("app@mail.kestrel.test");
  const std::string second = NewMessageId("app@mail.kestrel.test");
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second}) {
    EXPECT_TRUE(id.ends_with("@mail.kestrel.test")) << id;
    // An index of 32 means 32 characters stand before the "@"; the domain after it is taken from
    // the sender's address.
    EXPECT_EQ(id.find('@'), 32u) << id;
  }
}

TEST(RecordingMail, KeepsWhatItIsGivenAndRefusesInTheRealClientsWords) {
  ScopedLogCapture log;
  RecordingMailClient mail;
  mail.Send({.from = "app@kestrel.test", .to = "feedback@kestrel.test", .subject = "ok"});
  EXPECT_TRUE(log.sink().Lines().empty());
  mail.Send({.from = "app@kestrel.test", .to = "[Your feedback mail]", .subject = "refused"});
  // The refused mail is recorded too, so Sent() shows what was asked for, and only the log tells
  // that the second one was turned down.
  ASSERT_EQ(mail.Sent().size(), 2u);
  EXPECT_EQ(mail.Sent()[1].subject, "refused");
  ASSERT_EQ(log.sink().Lines().size(), 1u);
  EXPECT_EQ(log.sink().Lines()[0].text,
            "A mail is not sent: the recipient address \"[Your feedback mail]\" is not a valid "
            "address");
}

}  // namespace
}  // namespace kestrel::platform
