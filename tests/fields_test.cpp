// Field lists: the one list a component declares is what a clone remaps and what a dump
// writes; each entry's flags say which of the two sees it, and each kind of field has one
// JSON form in dumps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/core/Dump.h"
#include "platform/core/Fields.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform::engine_test {
namespace {

// One reference field whose flags the test chooses.
class Wired : public ComponentOf<Wired> {
 public:
  static constexpr std::string_view kTypeName = "Wired";
  ObjectRef target;
  // Not listed in Fields, yet the dump of a copy depends on it, so cloning has to carry this plain
  // member over as well.
  FieldFlags flags = FieldFlags::None;
  void Fields(FieldVisitor& v) override { v.Field("target", target, flags); }
};

// Returns a reference into `node`, so a caller that passes a temporary must copy the result within
// the same statement, as the tests here do. `node` must have a "components" array, since a const
// lookup cannot add a missing key.
const Json& ComponentDump(const Json& node, std::string_view type) {
  for (const Json& c : node["components"]) {
    if (c["type"] == type) return c;
  }
  // Static, so the reference returned for a type that isn't there stays valid after the call. It
  // is a null value, which contains no keys.
  static const Json none;
  return none;
}

// `remapped` means that the copy's field points at the copy's own child; `dumped` means that the
// key appears in the copy's JSON at all.
struct FlagCase {
  const char* sentence;
  FieldFlags flags;
  bool remapped;
  bool dumped;
};

using FieldsTest = EngineFixture;

TEST_F(FieldsTest, AnEntrysFlagsDecideWhetherTheCloneRemapsItAndWhetherTheDumpShowsIt) {
  const FlagCase cases[] = {
      {"a plain entry is remapped and dumped", FieldFlags::None, true, true},
      {"NotDumped is remapped but left out of the dump", FieldFlags::NotDumped, true, false},
      {"NotRemapped keeps the original's target and is dumped", FieldFlags::NotRemapped, false,
       true},
  };
  GameObject& canvas = Object("Canvas");
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.sentence);
    // Each row builds its own template, so the flags and the renaming of one row cannot reach the
    // next.
    GameObject& original = engine->CreateTemplate("Panel");
    GameObject& content = Object("Content", &original);
    Wired& wired = original.AddComponent<Wired>();
    // The target lies inside the template's tree, which gives remapping a counterpart to find in
    // the copy. The flags are set before Instantiate because Fields reads them at each visit.
    wired.target = &content;
    wired.flags = c.flags;

    GameObject& copy = engine->Instantiate(original, &canvas);
    GameObject* copiedContent = copy.Find("Content");
    ASSERT_NE(copiedContent, nullptr);
    Wired* copied = copy.GetComponent<Wired>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->target.get(), c.remapped ? copiedContent : &content);

    // The dump reads the copy's own field: renamed, its target shows whose it is.
    copiedContent->name = "Content of the copy";
    const Json dumped = ComponentDump(DumpObject(copy, kLogicalScreen.y), "Wired");
    EXPECT_EQ(dumped.contains("target"), c.dumped);
    if (c.dumped) {
      EXPECT_EQ(dumped["target"], c.remapped ? "Content of the copy" : "Content");
    }
  }
}

// The values differ from the positions: Brisk is the second entry but has the value 7, so the dump
// shows that the underlying number is written.
enum class Mood : int32_t { Calm = 2, Brisk = 7 };

// A field of every kind the visitor knows, for their dump forms.
class EveryKind : public ComponentOf<EveryKind> {
 public:
  static constexpr std::string_view kTypeName = "EveryKind";
  int32_t count = -3;
  size_t size = 4;
  float share = 0.5f;
  bool on = true;
  std::string label = "Level 1";
  std::string state;
  Mood mood = Mood::Brisk;
  Color tint{1, 0.5f, 0.25f, 1};
  Vector2 offset{2, -1};
  SpriteRef sprite;
  // Visited under two keys to compare the two forms of an unset sprite: an empty string by
  // default, and null with NullWhenEmpty.
  SpriteRef noSprite;
  ObjectRef panel;
  ObjectRef noPanel;
  Ref<Probe> probe;
  std::vector<ObjectRef> buttons;
  std::vector<Ref<Probe>> probes;
  std::vector<std::string> words{"icon", ""};
  std::vector<SpriteRef> slots;

  void Fields(FieldVisitor& v) override {
    v.Field("count", count);
    v.Field("size", size);
    v.Field("share", share);
    v.Field("on", on);
    v.Field("label", label);
    v.Field("state", state, FieldFlags::NullWhenEmpty);
    v.Field("mood", mood);
    v.Field("tint", tint);
    v.Field("offset", offset);
    v.Field("sprite", sprite);
    v.Field("noSprite", noSprite);
    v.Field("noSpriteOrNull", noSprite, FieldFlags::NullWhenEmpty);
    v.Field("panel", panel);
    v.Field("noPanel", noPanel);
    v.Field("probe", probe);
    v.Field("buttons", buttons);
    // Lists `buttons` a second time under another key; with Count the entry writes the length of
    // the list instead of its names.
    v.Field("buttonCount", buttons, FieldFlags::Count);
    v.Field("probes", probes);
    // Passes a computed value rather than a member, so there is nothing here for a clone to write
    // back.
    v.Field("computed", buttons.size() * 10);
    v.Field("words", words);
    v.Field("slots", slots);
    // The callback builds the JSON itself, for data that fits none of the field kinds. It reads
    // `label` when it is called, so it shows the value at that moment.
    v.Structured("records", [&] { return Json::array({{{"name", label}}}); });
  }
};

TEST_F(FieldsTest, EachKindOfFieldHasItsDumpForm) {
  GameObject& holder = Object("Holder");
  EveryKind& k = holder.AddComponent<EveryKind>();
  k.sprite = assets.GetSprite("pop_icon");
  k.panel = &Object("Panel");
  GameObject& first = Object("First");
  GameObject& gone = Object("Gone");
  k.probe = &AddProbe(first, "first");
  // The object to be destroyed stands between two live ones, so the dump has to skip an entry in
  // the middle and still write the one after it.
  k.buttons = {&first, &gone, &Object("Last")};
  k.probes = {k.probe, &AddProbe(gone, "gone")};
  // An unset sprite keeps its place in the list as null, unlike a destroyed object, which is left
  // out.
  k.slots = {nullptr, k.sprite};
  engine->Destroy(gone);
  StepFrames(1);

  // The destroyed object drops out of the names but not out of the length: `buttons` shows two
  // names, `buttonCount` is 3 and `computed` is 3 * 10 = 30. A single component reference is
  // written as "Probe", while a list of them writes the owning object's name, "First".
  const Json expected = Json::parse(R"({
    "type": "EveryKind", "count": -3, "size": 4, "share": 0.5, "on": true,
    "label": "Level 1", "state": null, "mood": 7, "tint": [1, 0.5, 0.25, 1], "offset": [2, -1],
    "sprite": "pop_icon", "noSprite": "", "noSpriteOrNull": null,
    "panel": "Panel", "noPanel": "", "probe": "Probe",
    "buttons": ["First", "Last"], "buttonCount": 3, "probes": ["First"], "computed": 30,
    "words": ["icon", ""], "slots": [null, "pop_icon"], "records": [{"name": "Level 1"}]})");
  EXPECT_EQ(ComponentDump(DumpObject(holder, kLogicalScreen.y), "EveryKind"), expected)
      << DumpObject(holder, kLogicalScreen.y).dump(2);
}

TEST_F(FieldsTest, ACloneRemapsEveryReferenceOfAListAndTheBoundListenersOfAButton) {
  GameObject& canvas = Object("Canvas");
  GameObject& outside = Object("Outside");
  GameObject& original = engine->CreateTemplate("Section");
  GameObject& a = Object("A", &original);
  GameObject& b = Object("B", &original);
  EveryKind& k = original.AddComponent<EveryKind>();
  // The outside object sits between two inner ones, so remapping has to decide entry by entry and
  // keep the order.
  k.buttons = {&a, &outside, &b};
  Probe& probe = AddProbe(a, "a");
  k.probes = {&probe};
  k.probe = &probe;
  Button& button = b.AddComponent<Button>();
  // The button is on B and its listener acts on A, so the copy's listener must be led to a
  // different object in the copied tree, not just to its own.
  button.onClick.BindSetActive(a, false);

  GameObject& copy = engine->Instantiate(original, &canvas);
  const EveryKind* copied = copy.GetComponent<EveryKind>();
  ASSERT_NE(copied, nullptr);
  GameObject* copyA = copy.Find("A");
  GameObject* copyB = copy.Find("B");
  // Both are dereferenced below, so the test stops here if either child is absent from the copy.
  ASSERT_TRUE(copyA && copyB);
  ASSERT_EQ(copied->buttons.size(), 3u);
  EXPECT_EQ(copied->buttons[0].get(), copyA);
  EXPECT_EQ(copied->buttons[1].get(), &outside) << "outside the cloned tree: kept";
  EXPECT_EQ(copied->buttons[2].get(), copyB);
  ASSERT_EQ(copied->probes.size(), 1u);
  EXPECT_EQ(copied->probes[0].get(), copyA->GetComponent<Probe>());
  EXPECT_EQ(copied->probe.get(), copyA->GetComponent<Probe>());

  Button* copiedButton = copyB->GetComponent<Button>();
  ASSERT_NE(copiedButton, nullptr);
  copiedButton->Click();
  EXPECT_FALSE(copyA->activeSelf()) << "the bound listener acts on the copy";
  // A listener still bound to the template would have switched this object off instead of the
  // copy's.
  EXPECT_TRUE(a.activeSelf());
}

}  // namespace
}  // namespace kestrel::platform::engine_test
