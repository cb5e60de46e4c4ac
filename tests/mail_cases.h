// Bodies that must arrive exactly as given: shared by the tests of the mail's text and
// those against a real SMTP server.
#pragma once

#include <string>
#include <vector>

namespace kestrel::testing {

// The feedback mail's body for a 2-star rating with an empty message, written out piece
// by piece as the rating form builds it.
inline std::string TwoStarFeedbackBody() {
  const std::string dashes(58, '-');
  return "Hi\nThis is a feedback message sent from your application.\n\nFeedback Data:\n" + dashes +
         "\nApplication: " + "Kestrel" + "\nBuild Version: " + "0.1.0" +
         "\nDevice Language: " + "English" + "\nPlatform: " + "Linux" + "\nStars: " + "2" + "\n" +
         dashes + "\n\nFeedback Message:\n" + dashes + "\n" + "" + "\n" + dashes + "\n";
}

struct BodyCase {
  const char* name;
  std::string body;
};

inline std::vector<BodyCase> BodiesThatMustArriveIntact() {
  return {
      {"two-star feedback, empty message", TwoStarFeedbackBody()},
      {"a line holding only a dot", "first line\n.\nlast line\n"},
      {"a dot alone, no line break", "."},
      {"non-ASCII text", "Grüße aus Köln — 日本語のテキスト ✓ 🦅\nzweite Zeile\n"},
      {"a 10,000-character line", std::string(10'000, 'k') + "\n"},
      {"equals signs, tabs and spaces at line ends", "a=b \n\tc\t\n=\n  \n"},
      {"carriage returns", "one\r\ntwo\rthree\n"},
      {"SMTP and header look-alikes", "\r\n.\r\nBcc: x@y.z\nFrom: a@b.c\n..\n"},
      {"no line break at the end", "last"},
      {"empty", ""},
  };
}

}  // namespace kestrel::testing
