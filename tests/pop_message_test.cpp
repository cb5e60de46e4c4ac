// Toasts: one copy of the template per call, the text exactly as given, gone after two
// seconds; a second toast component gives way to the first.
#include <gtest/gtest.h>

#include "app/PopMessage.h"
#include "app_harness.h"

namespace kestrel {
namespace {

using testing::AppHarness;

// The texts of the toasts shown now, in child order; "(no text)" for a toast without one.
std::vector<std::string> ShownToasts() {
  std::vector<std::string> texts;
  if (!PopMessage::Instance) return texts;
  platform::GameObject& holder = PopMessage::Instance->gameObject();
  for (size_t i = 0; i < holder.childCount(); ++i) {
    platform::GameObject* toast = holder.GetChild(i);
    const auto* label = toast ? toast->GetComponentInChildren<platform::Text>() : nullptr;
    texts.push_back(label ? label->text() : "(no text)");
  }
  return texts;
}

TEST(PopMessageTest, EachCallShowsItsOwnToastVerbatimForTwoSeconds) {
  AppHarness h;
  h.RunFor(1);
  ASSERT_NE(PopMessage::Instance, nullptr);
  PopMessage::Instance->Show("Sound OFF");
  PopMessage::Instance->Show("  Sound OFF ");
  PopMessage::Instance->Show("Sound OFF");
  EXPECT_EQ(ShownToasts(), (std::vector<std::string>{"Sound OFF", "  Sound OFF ", "Sound OFF"}))
      << "same frame, same text: three toasts, in call order, text untouched";
  h.RunFor(1.0);
  PopMessage::Instance->Show("");
  EXPECT_EQ(ShownToasts().size(), 4u) << "an empty message shows an empty toast";
  h.RunFor(1.0);
  EXPECT_EQ(ShownToasts(), std::vector<std::string>{""}) << "the first three lived two seconds";
  h.RunFor(1.0);
  EXPECT_TRUE(ShownToasts().empty());
}

TEST(PopMessageTest, TheToastFadesInAndOutWithinItsTwoSeconds) {
  AppHarness h;
  h.RunFor(1);
  ASSERT_NE(PopMessage::Instance, nullptr);
  PopMessage::Instance->Show("Hello");
  h.Step();
  auto alpha = [&] {
    platform::GameObject* toast = PopMessage::Instance->gameObject().GetChild(0);
    const auto* group = toast ? toast->GetComponent<platform::CanvasGroup>() : nullptr;
    return group ? group->alpha : -1.0f;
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
