// The input field: editing by whole UTF-8 characters, the limit, focus, the caret's blink,
// what the field shows, and where its text and caret are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_harness.h"
#include "engine_fixture.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {
namespace {

// One editing step: typed text, or a key.
struct Step {
  // A set key wins: the replay loop inserts typed only when key is empty, so a step does one thing
  // or the other. Both members have defaults, which lets Type and Press name just the one they
  // need.
  std::string typed{};
  std::optional<EditKey> key = std::nullopt;
};
Step Type(std::string text) {
  return {.typed = std::move(text)};
}
Step Press(EditKey key) {
  return {.key = key};
}

// A row holds the steps to replay and the state they must end in. The caret is a byte offset into
// the UTF-8 text, while the limit counts characters: "€!" ends with its caret at 4, three bytes
// for the euro sign and one for the mark. A limit of 0 means no limit, which is why most rows
// leave it out.
struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string text;
  size_t caret;
  size_t limit = 0;
  LineBreaks breaks = LineBreaks::Allowed;
};

class EditingTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditingTest, EndsWithTheTextAndCaret) {
  const EditCase& c = GetParam();
  EditableText editing;
  // The limit and the line break rule go in before the first step, since Insert and Press apply
  // them as they run and the steps are not checked again afterwards.
  editing.limit = c.limit;
  editing.lineBreaks = c.breaks;
  for (const Step& step : c.steps) {
    if (step.key) {
      editing.Press(*step.key);
    } else {
      editing.Insert(step.typed);
    }
  }
  EXPECT_EQ(editing.text(), c.text);
  EXPECT_EQ(editing.caret(), c.caret);
}

using K = EditKey;
// In the Home and End row, "one\ntwo\nsix" is 11 bytes, so four Lefts take the caret to 7, the end
// of "two". Home goes to 4, "[" moves it to 5, End goes to 8 and "]" leaves it at 9. The invalid
// bytes row ends at 8 because both replacement characters take three bytes: 1 + 3 + 1 + 3. The
// literal after \x01 is split because the c that follows would be read as another hex digit. A
// row's name becomes part of the test's name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditingTest,
    ::testing::Values(
        EditCase{"TypingAppendsAtTheCaret", {Type("ab"), Type("c")}, "abc", 3},
        EditCase{
            "BackspaceRemovesAWholeTwoByteCharacter", {Type("aé"), Press(K::Backspace)}, "a", 1},
        EditCase{"BackspaceRemovesAWholeFourByteCharacter",
                 {Type("x\xF0\x9F\x98\x80"), Press(K::Backspace)},
                 "x",
                 1},
        EditCase{"BackspaceAtTheStartDoesNothing",
                 {Type("ab"), Press(K::Home), Press(K::Backspace)},
                 "ab",
                 0},
        EditCase{"DeleteRemovesTheCharacterAfterTheCaret",
                 {Type("é€z"), Press(K::Home), Press(K::Delete)},
                 "€z",
                 0},
        EditCase{"DeleteAtTheEndDoesNothing", {Type("ab"), Press(K::Delete)}, "ab", 2},
        EditCase{"LeftAndRightStepOverWholeCharacters",
                 {Type("a€b"), Press(K::Left), Press(K::Left), Type("|")},
                 "a|€b",
                 2},
        EditCase{"RightStopsAtTheEnd",
                 {Type("€"), Press(K::Right), Press(K::Right), Type("!")},
                 "€!",
                 4},
        EditCase{
            "LeftStopsAtTheStart", {Type("a"), Press(K::Left), Press(K::Left), Type(">")}, ">a", 1},
        EditCase{"HomeAndEndKeepToTheCaretsLine",
                 {Type("one\ntwo\nsix"), Press(K::Left), Press(K::Left), Press(K::Left),
                  Press(K::Left), Press(K::Home), Type("["), Press(K::End), Type("]")},
                 "one\n[two]\nsix",
                 9},
        EditCase{
            "EnterInsertsALineBreak", {Type("ab"), Press(K::Left), Press(K::Enter)}, "a\nb", 2},
        EditCase{"EnterInASingleLineFieldDoesNothing",
                 {Type("ab"), Press(K::Enter)},
                 "ab",
                 2,
                 0,
                 LineBreaks::Refused},
        EditCase{"PastedLineBreaksOfAnyKindBecomeOne", {Type("a\r\nb\rc\nd")}, "a\nb\nc\nd", 7},
        EditCase{"ControlCharactersAreLeftOut",
                 {Type("a\tb\x01"
                       "c\x7F")},
                 "abc",
                 3},
        EditCase{"InvalidBytesBecomeTheReplacementCharacter",
                 {Type("a\xC3(\xFF")},
                 "a\xEF\xBF\xBD(\xEF\xBF\xBD",
                 8},
        EditCase{"TheLimitCountsCharactersNotBytes", {Type("ééé"), Type("x")}, "ééé", 6, 3},
        EditCase{"APasteLongerThanTheRoomLeftIsCut",
                 {Type("ab"), Press(K::Home), Type("xyz")},
                 "xab",
                 1,
                 3},
        EditCase{"DeletingAtTheLimitMakesRoomAgain",
                 {Type("abc"), Press(K::Backspace), Type("€")},
                 "ab€",
                 5,
                 3}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

// Insert returns false when some of the text did not fit, even though the part that fits is kept.
// With 1999 of 2000 characters used there is room for one, so "bc" adds the b, drops the c and
// reports the cut.
TEST(EditingLimitTest, SaysWhenTypingWasCutAndWhenTheLimitIsReached) {
  EditableText editing;
  editing.limit = 2000;
  EXPECT_TRUE(editing.Insert(std::string(1999, 'a')));
  EXPECT_FALSE(editing.atLimit());
  EXPECT_FALSE(editing.Insert("bc")) << "only the b fits";
  EXPECT_TRUE(editing.atLimit());
  EXPECT_EQ(editing.length(), 2000u);
  EXPECT_EQ(editing.text().back(), 'b');
}

// Builds one field with all its optional parts attached, plus a button outside it, and records the
// calls that switch text input on and off. The tests click the buttons directly and read the
// results from the parts, without drawing anything.
class InputFieldTest : public engine_test::EngineFixture {
 protected:
  InputFieldTest() {
    engine->Build([this] { BuildField(); });
    // The switch is static, shared by all fields, and this lambda holds the fixture's this. It
    // must therefore be taken out again before the fixture goes away.
    InputField::SetTextInputSwitch([this](bool on, const Rect&) { switches.push_back(on); });
    // One frame runs before the tests start, because some of them check the resting outline colour
    // or the visible placeholder before they touch the field.
    engine->Step();
  }
  // Cleared in the destructor's body, while switches still exists. Members are destroyed before
  // the base fixture, so a focus change during the base's teardown would otherwise write to a dead
  // vector.
  ~InputFieldTest() override { InputField::SetTextInputSwitch({}); }

  void BuildField() {
    GameObject& box = Object("Field");
    field = &box.AddComponent<InputField>();
    button = &box.AddComponent<Button>();
    // The field gets its focus from the button on the same object. The button made below as other
    // has nothing bound to it, so when a click there ends the focus, the tap itself did it.
    button->onClick.Bind(*field, &InputField::Focus);
    field->textComponent = &Object("Text", &box).AddComponent<Text>();
    field->placeholder = &Object("Placeholder", &box).AddComponent<Text>();
    field->outline = &Object("Outline", &box).AddComponent<Image>();
    field->counter = &Object("Counter", &box).AddComponent<Text>();
    field->limitCounter = &Object("LimitCounter", &box).AddComponent<Text>();
    field->limitNote = &Object("LimitNote", &box);
    field->outlineColor = Color::FromBytes(90, 90, 90);
    field->focusedOutlineColor = Color::FromBytes(240, 122, 50);
    field->multiLine = true;
    // Small enough that "abcd" stays one short of the limit and one more character reaches it.
    field->characterLimit = 5;
    other = &Object("Elsewhere").AddComponent<Button>();
  }

  // These point into the scene that BuildField makes. The fixture does not own them, and they are
  // null until Build has run it.
  InputField* field = nullptr;
  Button* button = nullptr;
  Button* other = nullptr;
  // The on flag of each call, in order; the rectangle that comes with it is dropped.
  std::vector<bool> switches;
};

TEST_F(InputFieldTest, ATapFocusesItAndATapElsewhereTakesTheFocusAway) {
  EXPECT_EQ(InputField::Focused(), nullptr);
  EXPECT_EQ(field->outline->color(), field->outlineColor);
  button->Click();
  EXPECT_EQ(InputField::Focused(), field);
  EXPECT_EQ(field->outline->color(), field->focusedOutlineColor);
  button->Click();  // a second tap on it keeps the focus
  EXPECT_EQ(InputField::Focused(), field);
  other->Click();
  EXPECT_EQ(InputField::Focused(), nullptr);
  EXPECT_EQ(field->outline->color(), field->outlineColor);
  // Three clicks gave two calls, so focusing a field that already has the focus must not switch
  // text input on a second time.
  EXPECT_EQ(switches, (std::vector<bool>{true, false})) << "text input only while focused";

  button->Click();
  InputField::TapLanded(nullptr);  // a tap on nothing that takes taps
  EXPECT_EQ(InputField::Focused(), nullptr);
}

// The typed text and the displayed text are kept apart. After "ab" and Left the caret is at 1, so
// the composition "ka" is shown there as "akab", and the displayed caret is at 1 + 2 = 3 while
// text() is still "ab".
TEST_F(InputFieldTest, ShowsThePlaceholderOnlyWhileEmptyAndTheCompositionAtTheCaret) {
  EXPECT_TRUE(field->placeholder->gameObject().activeSelf());
  button->Click();
  field->Insert("ab");
  field->Press(EditKey::Left);
  EXPECT_FALSE(field->placeholder->gameObject().activeSelf());
  field->SetComposition("ka");
  EXPECT_EQ(field->textComponent->text(), "akab");
  EXPECT_EQ(field->textComponent->caret().at, 3) << "after the composition";
  EXPECT_EQ(field->text(), "ab") << "a composition is not text until committed";
  // Committed text goes in at the real caret, between a and b, and the insert itself drops the
  // composition: nothing here calls SetComposition again.
  field->Insert("か");
  EXPECT_EQ(field->text(), "aかb");
  EXPECT_EQ(field->composition(), "");
  // The placeholder depends on the text being empty and not on the focus, which the field still
  // has at this point.
  field->SetText("");
  EXPECT_TRUE(field->placeholder->gameObject().activeSelf());
  other->Click();
  EXPECT_EQ(field->textComponent->caret().at, -1) << "no caret without focus";
}

TEST_F(InputFieldTest, TheWarningCounterAndTheNoteShowOnlyAtTheLimit) {
  button->Click();
  field->Insert("abcd");
  EXPECT_EQ(field->counter->text(), "4 / 5");
  EXPECT_TRUE(field->counter->gameObject().activeSelf());
  EXPECT_FALSE(field->limitCounter->gameObject().activeSelf());
  EXPECT_FALSE(field->limitNote->activeSelf());
  // Room for one character is left, so the e goes in, the f is lost and the result is false. The
  // two counters then change places: the plain one hides as the warning one shows, and a single
  // Backspace brings the plain one back.
  EXPECT_FALSE(field->Insert("ef"));
  EXPECT_EQ(field->text(), "abcde");
  EXPECT_EQ(field->limitCounter->text(), "5 / 5");
  EXPECT_FALSE(field->counter->gameObject().activeSelf());
  EXPECT_TRUE(field->limitCounter->gameObject().activeSelf());
  EXPECT_TRUE(field->limitNote->activeSelf());
  field->Press(EditKey::Backspace);
  EXPECT_FALSE(field->limitNote->activeSelf());
  EXPECT_TRUE(field->counter->gameObject().activeSelf());
}

TEST_F(InputFieldTest, TheCaretBlinksNoFasterThanOnceASecondAndShowsAtOnceAfterAnEdit) {
  field->caretBlinkSeconds = 0.2;  // asked for too fast: held to a second
  button->Click();
  std::vector<bool> shown;
  // 240 frames make four seconds at 60 frames a second. A blink is two changes, off and on, so a
  // blink of one second gives at most eight. If 0.2 were used as asked, there would be about 40.
  // The lower bound of six leaves room for where in the blink the count starts and ends.
  for (int frame = 0; frame < 240; ++frame) {
    engine->Step();
    shown.push_back(field->textComponent->caret().shown);
  }
  int changes = 0;
  // Adds one for each frame that differs from the one before it, which is why i starts at 1.
  for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
  EXPECT_GE(changes, 6) << "it does blink";
  EXPECT_LE(changes, 8) << "four seconds: at most four blinks, eight changes";

  while (field->textComponent->caret().shown) engine->Step();
  // The caret is hidden when this runs and no frame is stepped before the check, so the insert
  // alone must bring it back.
  field->Insert("x");
  EXPECT_TRUE(field->textComponent->caret().shown);
}

TEST_F(InputFieldTest, LosesItsFocusWhenItsObjectIsHidden) {
  button->Click();
  field->gameObject().SetActive(false);
  EXPECT_EQ(InputField::Focused(), nullptr);
  // The click has already recorded a true, so back() has something to read, and the false must
  // come from hiding the object.
  EXPECT_EQ(switches.back(), false);
}

TEST_F(InputFieldTest, ATapPutsTheCaretAtTheEnd) {
  field->SetText("abc");
  button->Click();
  // Moves the caret to 0 first, so that the 3 checked below can only come from Tapped.
  field->Press(EditKey::Home);
  field->Tapped();
  EXPECT_TRUE(field->focused());
  EXPECT_EQ(field->editing().caret(), 3u);
}

// Pixels of the headless screen, y down.
struct ScreenBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  // Edges that touch count as inside, which exclusive right and bottom edges make exact: a box
  // always holds itself.
  bool Holds(const ScreenBox& inner) const {
    return inner.left >= left && inner.top >= top && inner.right <= right && inner.bottom <= bottom;
  }
};

// Flips a world rectangle into screen pixels, taking one logical unit as one pixel. On a screen
// 1000 high, a rectangle at y 100 with height 50 becomes top 850 and bottom 900. Fractions are cut
// off, so compare the result with drawn pixels with that in mind.
ScreenBox OnScreen(const GameObject& object) {
  const Rect& r = object.worldRect();  // y up from the bottom
  return {static_cast<int>(r.x), static_cast<int>(kLogicalScreen.y - (r.y + r.height)),
          static_cast<int>(r.x + r.width), static_cast<int>(kLogicalScreen.y - r.y)};
}

// The pixels that differ between two frames, or nothing.
std::optional<ScreenBox> Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                    int width) {
  // Stays empty until the first differing pixel, so equal frames give nothing rather than a box of
  // size zero.
  std::optional<ScreenBox> box;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    // Pixels lie row by row, so width must be the row length of both frames. With a width of 100,
    // index 250 is x 50, y 2.
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    if (!box) box = ScreenBox{x, y, x + 1, y + 1};
    box = ScreenBox{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
                    std::max(box->bottom, y + 1)};
  }
  return box;
}

// The caret as drawn: the pixels that differ between the frame with it shown (just after
// an edit) and with it hidden (later in its blink). Nothing when it is not on screen.
std::optional<ScreenBox> DrawnCaret(Engine& engine, SdlRenderer& renderer, InputField& field) {
  // The caret must be showing on entry, so call this right after an edit on a focused field. If it
  // is already hidden, both frames are the same and the result is empty. Anything else that
  // changes while the engine steps through the blink would be taken for part of the caret and
  // widen the box.
  renderer.Render(engine, engine.overlay());
  std::vector<uint32_t> shown;
  renderer.ReadFrame(shown);
  while (field.caretShown()) engine.Step();
  renderer.Render(engine, engine.overlay());
  std::vector<uint32_t> hidden;
  renderer.ReadFrame(hidden);
  field.Insert("");  // an edit: the caret shows again
  return Difference(shown, hidden, renderer.surfaceWidth());
}

// A field 900 x 300 with its text inset 24 px, as drawn by the real headless renderer.
class FieldViewTest : public engine_test::EngineFixture {
 protected:
  static constexpr float kInset = 24;

  FieldViewTest() {
    engine->Build([this] {
      GameObject& box = Object("Field");
      box.EditRect().sizeDelta = {900, 300};
      box.AddComponent<RectMask>();
      GameObject& textObject = Object("Text", &box);
      RectTransform& fill = textObject.EditRect();
      fill.anchorMin = {0, 0};
      fill.anchorMax = {1, 1};
      // The anchors stretch the text over the whole field and sizeDelta is added to that size, so
      // 900 x 300 less 48 each way leaves a text area of 852 x 252.
      fill.sizeDelta = {-2 * kInset, -2 * kInset};
      text = &textObject.AddComponent<Text>();
      text->align = TextAlign::Left;
      text->raycastTarget = false;
      field = &box.AddComponent<InputField>();
      field->textComponent = text;
      field->multiLine = true;
    });
    // Creation can fail, and an ASSERT cannot be used in a constructor. The constructor therefore
    // just skips the drawing, and each test asserts the renderer before it calls Caret, which
    // dereferences it.
    renderer = SdlRenderer::CreateHeadless({});
    engine->Step();
    if (renderer) renderer->Render(*engine, engine->overlay());  // lays the field out
    field->Focus();
  }

  std::optional<ScreenBox> Caret() { return DrawnCaret(*engine, *renderer, *field); }
  ScreenBox TextArea() const { return OnScreen(text->gameObject()); }

  Text* text = nullptr;
  InputField* field = nullptr;
  std::unique_ptr<SdlRenderer> renderer;
};

TEST_F(FieldViewTest, TheFirstLineStartsAtTheTopLeftOfTheText) {
  ASSERT_TRUE(renderer);
  field->Insert("A short note");
  field->Press(EditKey::Home);
  const std::optional<ScreenBox> caret = Caret();
  ASSERT_TRUE(caret) << "the caret is drawn";
  // The top must match exactly, while the left edge below gets two pixels of slack.
  EXPECT_EQ(caret->top, TextArea().top) << "the first line's top is the text's top";
  EXPECT_LE(caret->left - TextArea().left, 2) << "and it starts at the left";
}

// A message of many more lines than the field shows: wherever the caret goes, its line is
// drawn inside the field, and the view moves no further than that takes.
TEST_F(FieldViewTest, TheCaretsLineStaysInsideTheFieldWhereverTheCaretGoes) {
  ASSERT_TRUE(renderer);
  const std::string paragraph =
      "The tunnel piece stutters when the music starts, and the countdown skips a second "
      "now and then.";
  // Six paragraphs of 95 bytes with five breaks between them make 575 bytes. The break goes in
  // before each paragraph but the first, so the text neither starts nor ends with an empty line.
  for (int i = 0; i < 6; ++i) {
    if (i > 0) field->Press(EditKey::Enter);
    field->Insert(paragraph);
  }
  const ScreenBox area = TextArea();
  std::optional<ScreenBox> caret = Caret();
  ASSERT_TRUE(caret) << "typed at the end, the caret is in view";
  EXPECT_TRUE(area.Holds(*caret)) << "caret " << caret->top << ".." << caret->bottom;
  EXPECT_GE(caret->bottom, area.bottom - 2) << "the view followed it no further than needed";
  // The caret's height stands in for the height of a line in the last check of this test.
  const int lineHeight = caret->bottom - caret->top;

  // Up a paragraph at a time: Home, then Left over the line break; then Home to the start.
  int previousTop = caret->top;
  // Home stops at bytes 480, 384, 288, 192, 96 and 0 in turn. The caret is measured there, before
  // Left crosses the break. At 0 Left does nothing, and that ends the loop.
  while (field->editing().caret() > 0) {
    field->Press(EditKey::Home);
    caret = Caret();
    ASSERT_TRUE(caret) << "at " << field->editing().caret();
    EXPECT_TRUE(area.Holds(*caret)) << "at " << field->editing().caret();
    EXPECT_LE(caret->top, previousTop) << "moving up, it never goes down the field";
    previousTop = caret->top;
    field->Press(EditKey::Left);
  }
  caret = Caret();
  ASSERT_TRUE(caret);
  EXPECT_EQ(caret->top, area.top) << "at the start the first line is at the top again";

  // Into the middle of a word on a line below the view: the view comes down to it.
  const size_t inWord = 3 * (paragraph.size() + 1) + paragraph.find("countdown") + 4;
  while (field->editing().caret() < inWord) field->Press(EditKey::Right);
  // The caret is now at byte 349: three paragraphs with their breaks are 288 bytes, "countdown"
  // starts 57 into the fourth, and 4 more lands between "coun" and "tdown". The text is all ASCII,
  // so each Right moved one byte and could not step past the target.
  caret = Caret();
  ASSERT_TRUE(caret);
  EXPECT_TRUE(area.Holds(*caret)) << "caret " << caret->top << ".." << caret->bottom;
  EXPECT_GE(caret->bottom, area.bottom - 2) << "down no further than its line";

  // Back to the end; deleting lines pulls the view up, always showing the caret's line.
  for (int i = 0; i < 6; ++i) {
    // End goes to the end of the paragraph and Right crosses into the next one. Starting from the
    // fourth, six rounds are more than needed; the extra ones change nothing, as Right stops at
    // the end of the text.
    field->Press(EditKey::End);
    field->Press(EditKey::Right);
  }
  caret = Caret();
  ASSERT_TRUE(caret);
  EXPECT_GE(caret->bottom, area.bottom - 2) << "End and Right went down to the last line";
  // Each round removes 60 bytes, from 575 down to 35 after nine rounds. The text never becomes
  // empty, and the 35 bytes left are the start of the first paragraph, short enough for the two
  // lines allowed below.
  for (size_t left = field->text().size(); left > 40; left = field->text().size()) {
    for (int i = 0; i < 60; ++i) field->Press(EditKey::Backspace);
    caret = Caret();
    ASSERT_TRUE(caret) << field->text().size() << " bytes left";
    EXPECT_TRUE(area.Holds(*caret)) << field->text().size() << " bytes left";
  }
  EXPECT_LE(caret->bottom - area.top, 2 * lineHeight) << "a short text shows from the top";
}

// The app's own feedback form: its placeholder and a long message start at the top of the
// field's text, and the caret typing at the end of the message stays inside the field.
TEST(FeedbackFieldTest, ShowsItsPlaceholderAndTextFromTheTopAndTheCaretInside) {
  testing::AppHarness app;
  RendererSettings look;
  // The renderer gets the app's own font, so that the form's text is measured and drawn as the app
  // would show it.
  look.fontPath = app.host->data().settings.fontPath;
  const auto renderer = SdlRenderer::CreateHeadless(look);
  ASSERT_NE(renderer, nullptr);
  app.RunFor(6.5);
  // The field is looked up only at the end of this route, with a wait after each tap that opens
  // something new.
  app.Tap("SettingsButton");
  app.RunFor(0.5);
  app.Tap("RateRow");
  app.RunFor(0.5);
  app.Tap("Star2");
  app.Tap("ShopCanvas/RateUs/RateUsPanel/Card/RateButton");
  app.RunFor(0.5);
  GameObject* box = app.Find("FeedbackCard/Field");
  ASSERT_NE(box, nullptr);
  auto* field = box->GetComponent<InputField>();
  ASSERT_NE(field, nullptr);
  // Rendering lays the field out, so the text's rectangle is read after it.
  renderer->Render(app.engine(), app.engine().overlay());
  const ScreenBox area = OnScreen(field->textComponent->gameObject());

  std::vector<uint32_t> withHint;
  renderer->ReadFrame(withHint);
  // The placeholder is found by drawing with and without it. No frame is stepped between the two,
  // so it is the one thing that can differ, and it is put back before the test goes on.
  field->placeholder->gameObject().SetActive(false);
  renderer->Render(app.engine(), app.engine().overlay());
  std::vector<uint32_t> without;
  renderer->ReadFrame(without);
  field->placeholder->gameObject().SetActive(true);
  const std::optional<ScreenBox> hint = Difference(withHint, without, renderer->surfaceWidth());
  ASSERT_TRUE(hint) << "the placeholder is drawn";
  EXPECT_TRUE(area.Holds(*hint));
  // The drawn letters start a little below the top of their line, so up to half the font size is
  // allowed.
  EXPECT_LT(hint->top - area.top, field->placeholder->fontSize / 2) << "at the top";

  // Gives the field the focus; without it there would be no caret for DrawnCaret to find.
  app.Tap("ShopCanvas/RateUs/RateUsPanel/FeedbackCard/Field");
  for (int i = 0; i < 12; ++i) {
    field->Insert("A line of the message that is long enough to wrap once in the field.\n");
  }
  const std::optional<ScreenBox> caret = DrawnCaret(app.engine(), *renderer, *field);
  ASSERT_TRUE(caret) << "the caret is in view";
  EXPECT_TRUE(area.Holds(*caret));
  // The view has just been scrolled down by the long message, so this also checks that replacing
  // it with a short one brings the view back to the top.
  field->SetText("Short");
  field->Press(EditKey::Home);
  const std::optional<ScreenBox> first = DrawnCaret(app.engine(), *renderer, *field);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->top, area.top) << "a short message starts at the top";
}

}  // namespace
}  // namespace kestrel::platform
