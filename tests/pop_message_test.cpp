// Toasts: one copy of the template per call, the text exactly as given, gone after two
// seconds; a second toast component gives way to the first.
#include <gtest/gtest.h>

#include "app/PopMessage.h"
#include "app_harness.h"

namespace kestrel {
namespace {

using testing::AppHarness;

std::vector<std::string> ShownToasts(AppHarness& h) {
  std::vector<std::string> texts;
  platform::GameObject& holder = PopMessage::Instance->gameObject();
  for (size_t i = 0; i < holder.childCount(); ++i) {
    texts.push_back(holder.GetChild(i)->GetComponentInChildren<platform::Text>()->text());
  }
  (void)h;
  return texts;
}

TEST(PopMessageTest, EachCallShowsItsOwnToastVerbatimForTwoSeconds) {
  AppHarness h;
  h.RunFor(1);
  ASSERT_NE(PopMessage::Instance, nullptr);
  PopMessage::Instance->Show("Sound OFF");
  PopMessage::Instance->Show("  Sound OFF ");
  PopMessage::Instance->Show("Sound OFF");
  EXPECT_EQ(ShownToasts(h), (std::vector<std::string>{"Sound OFF", "  Sound OFF ", "Sound OFF"}))
      << "same frame, same text: three toasts, in call order, text untouched";
  h.RunFor(1.0);
  PopMessage::Instance->Show("");
  EXPECT_EQ(ShownToasts(h).size(), 4u) << "an empty message shows an empty toast";
  h.RunFor(1.0);
  EXPECT_EQ(ShownToasts(h), std::vector<std::string>{""}) << "the first three lived two seconds";
  h.RunFor(1.0);
  EXPECT_TRUE(ShownToasts(h).empty());
}

TEST(PopMessageTest, TheToastFadesInAndOutWithinItsTwoSeconds) {
  AppHarness h;
  h.RunFor(1);
  PopMessage::Instance->Show("Hello");
  h.Step();
  auto alpha = [&] {
    return PopMessage::Instance->gameObject().GetChild(0)->GetComponent<platform::CanvasGroup>()->alpha;
  };
  EXPECT_LT(alpha(), 0.5f);
  h.RunFor(1);
  EXPECT_FLOAT_EQ(alpha(), 1);
  h.RunFor(0.85);
  EXPECT_LT(alpha(), 0.5f);
}

TEST(PopMessageTest, ASecondToastComponentRemovesItself) {
  AppHarness h;
  h.RunFor(1);
  PopMessage* first = PopMessage::Instance;
  auto& second = h.engine().CreateObject("SecondToasts");
  second.AddComponent<PopMessage>();
  h.Step();
  EXPECT_EQ(PopMessage::Instance, first);
  EXPECT_EQ(h.Find("SecondToasts"), nullptr);
}

}  // namespace
}  // namespace kestrel
