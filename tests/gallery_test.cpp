// The gallery view: how a catalogue becomes headings, sections and buttons, how a button
// is presented, what a tap does, and a rebuild.
#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

#include "app_harness.h"
#include "gallery/Item.h"

namespace kestrel {
namespace {

using platform::GameObject;
using testing::AppHarness;

// Entries every case can use: items A..D, Zero (state 0), Nine (state 9), a level break,
// a divider named X and two packs.
constexpr const char* kEntries = R"(
  {"name": "A", "state": "Open", "buttonBG": "card", "icon": "fx/a"},
  {"name": "B", "state": 1, "buttonBG": "card", "icon": "fx/b"},
  {"name": "C", "state": 2, "buttonBG": "card", "icon": "fx/c"},
  {"name": "D", "state": 4, "buttonBG": "card", "icon": "fx/d", "id": 99},
  {"name": "Zero", "state": 0, "buttonBG": "card", "icon": "fx/zero"},
  {"name": "Nine", "state": 9, "buttonBG": "card", "icon": "fx/nine"},
  {"name": "P", "state": 5, "buttonBG": "card", "icon": "fx/p", "id": 5, "packTitle": "ignored"},
  {"name": "Q", "state": "Open", "buttonBG": "card", "icon": "fx/q", "id": 6},
  {"name": "R", "state": "Open", "buttonBG": "card", "icon": "fx/r", "id": 7},
  {"name": "Break", "state": "Level"},
  {"name": "X", "state": "Divider"},
  {"name": "Bonus pack", "state": "Pack", "packTitle": "Bonus", "packItems": ["P", "Q", "R"]},
  {"name": "Empty pack", "state": "Pack", "packTitle": "Nothing yet", "packItems": []}
)";

// Wraps the shared entries and one shop, "Main", into a whole catalogue. The inventory is pasted
// in as raw JSON list items, so callers bring the quotes and commas themselves: R"("A", "B")"
// becomes ["A", "B"], and an empty string becomes an empty list.
std::string Catalogue(const std::string& inventory) {
  return std::string(R"({"entries": [)") + kEntries +
         R"(], "shops": [{"name": "Main", "shopInventory": [)" + inventory + "]}]}";
}

// Sets catalogue.json and leaves the other options as AppHarness::Options starts them, so a test
// that uses this differs from a plain AppHarness only in its catalogue.
AppHarness::Options WithCatalogue(const std::string& inventory) {
  AppHarness::Options options;
  options.assets["catalogue.json"] = Catalogue(inventory);
  return options;
}

// One word per child of the content panel: "name=text" for a divider, "name[A#1,B#2]"
// for a section with its buttons and their IDs, the bare name for anything else.
std::string Layout(const Gallery& gallery) {
  std::string out;
  const GameObject* panel = gallery.contentPanel.get();
  // Children are visited in panel order, so the resulting string checks order as well as content.
  for (size_t i = 0; i < panel->childCount(); ++i) {
    const GameObject* child = panel->GetChild(i);
    if (!out.empty()) out += " | ";
    out += child->name;
    // The Text component decides what counts as a heading, not the name, because headings take
    // their names from the catalogue ("Bonus", "Nothing yet").
    if (const auto* text = child->GetComponent<platform::Text>()) {
      out += "=" + text->text();
    } else if (child->name != "CROSSPROMOPANEL") {
      // Whatever has no Text and is not the promotion panel is taken for a section. Each child in
      // it must then carry an Item, as its ID is read without a null check.
      out += "[";
      for (size_t b = 0; b < child->childCount(); ++b) {
        const GameObject* bt = child->GetChild(b);
        out += (b ? "," : "") + bt->name + "#" + std::to_string(bt->GetComponent<Item>()->ID);
      }
      out += "]";
    }
  }
  return out;
}

// One row of the table: the inventory goes to WithCatalogue as it stands, and the layout is the
// exact string that Layout must return. The description labels a failure and also becomes the
// test's name.
struct LayoutCase {
  const char* what;
  const char* inventory;
  const char* layout;
};

class GalleryLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GalleryLayoutTest, BuildsTheContentInCatalogueOrder) {
  const LayoutCase& c = GetParam();
  AppHarness h(WithCatalogue(c.inventory));
  h.OpenGallery();
  EXPECT_EQ(Layout(*h.gallery()), c.layout) << c.what;
}

// In the worked example A and B take IDs 1 and 2 under "Level 1", Break moves the level to 2, and
// X shows itself with an empty section and moves it to 3. D is then #4, although its entry says id
// 99. The pack is headed by its packTitle and its items keep their own ids 5, 6 and 7. The
// promotion panel and one last empty section close each layout, even that of an empty catalogue.
INSTANTIATE_TEST_SUITE_P(
    Catalogues, GalleryLayoutTest,
    ::testing::Values(
        LayoutCase{"the worked example", R"("A", "B", "Break", "C", "X", "D", "Bonus pack")",
                   "Level 1=Level 1 | Section[A#1,B#2] | Level 2=Level 2 | Section[C#3] | "
                   "Divider=X | Section[] | Level 3=Level 3 | Section[D#4] | Bonus=Bonus | "
                   "Section[P#5,Q#6,R#7] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"an empty catalogue", "", "CROSSPROMOPANEL | Section[]"},
        LayoutCase{"a leading level break", R"("Break", "A")",
                   "Level 2=Level 2 | Section[A#1] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"two level breaks in a row", R"("Break", "Break", "A")",
                   "Level 3=Level 3 | Section[A#1] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"a pack between items restarts the section without counting",
                   R"("A", "Bonus pack", "B")",
                   "Level 1=Level 1 | Section[A#1] | Bonus=Bonus | Section[P#5,Q#6,R#7] | "
                   "Level 1=Level 1 | Section[B#2] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"a divider is followed by an empty section and raises the level",
                   R"("A", "X", "B")",
                   "Level 1=Level 1 | Section[A#1] | Divider=X | Section[] | Level 2=Level 2 | "
                   "Section[B#2] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"a trailing level break shows nothing", R"("A", "Break")",
                   "Level 1=Level 1 | Section[A#1] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"a trailing divider shows itself and its empty section", R"("A", "X")",
                   "Level 1=Level 1 | Section[A#1] | Divider=X | Section[] | CROSSPROMOPANEL | "
                   "Section[]"},
        LayoutCase{"an empty pack shows its heading and an empty section", R"("Empty pack")",
                   "Nothing yet=Nothing yet | Section[] | CROSSPROMOPANEL | Section[]"},
        LayoutCase{"item states 0, 2, 4 and 9 are items like Open; a top-level id is ignored",
                   R"("Zero", "C", "D", "Nine")",
                   "Level 1=Level 1 | Section[Zero#1,C#2,D#3,Nine#4] | CROSSPROMOPANEL | "
                   "Section[]"}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
      // GoogleTest takes no spaces or punctuation in a parameter's name, so the description is
      // turned into camel case: "a leading level break" becomes "ALeadingLevelBreak". Two rows
      // must not reduce to the same name, since test names have to be unique.
      std::string name;
      bool upper = true;
      for (const char* c = param.param.what; *c; ++c) {
        // The cast matters because the character functions are undefined for negative values,
        // which a plain char may hold.
        if (std::isalnum(static_cast<unsigned char>(*c))) {
          name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
          upper = false;
        } else {
          upper = true;
        }
      }
      return name;
    });

TEST(GalleryTest, ButtonsArePresentedAsOpenItems) {
  // Zero and Nine have the states 0 and 9 in the catalogue, so finding Open on both shows that the
  // state is normalised rather than copied.
  AppHarness h(WithCatalogue(R"("Zero", "Nine", "Bonus pack")"));
  h.OpenGallery();
  Gallery& gallery = *h.gallery();

  // This is an ASSERT because the loop below would pass without checking anything if the list were
  // empty.
  ASSERT_EQ(gallery.bts.size(), 2u) << "only top-level items";
  for (const auto& ref : gallery.bts) {
    const GameObject& bt = *ref;
    const Item& item = *bt.GetComponent<Item>();
    EXPECT_EQ(item.state, ButtonStates::Open) << bt.name;
    EXPECT_EQ(item.level, 1) << bt.name;
    EXPECT_EQ(bt.GetComponent<platform::Image>()->sprite(), item.buttonBG);
    // The icon's image sits two levels down, in the first child of the button's first child, while
    // the button's own Image holds the background.
    EXPECT_EQ(
        platform::AssetName(bt.GetChild(0)->GetChild(0)->GetComponent<platform::Image>()->sprite()),
        bt.name == "Zero" ? "fx/zero" : "fx/nine");
    EXPECT_EQ(bt.GetChild(1)->GetComponent<platform::Text>()->text(), std::to_string(item.ID))
        << "the hidden number label still carries the ID";
    EXPECT_TRUE(bt.GetChild(0)->activeSelf());
    // Child 0 stays visible and children 1 to 5 are off. Child 1 is the number label read above,
    // whose text is set even though it is hidden.
    for (size_t i = 1; i <= 5; ++i) EXPECT_FALSE(bt.GetChild(i)->activeSelf()) << "overlay " << i;
  }

  // Pack buttons are not in bts, so this one is looked up by name in the scene.
  const GameObject* pButton = h.Find("P");
  ASSERT_NE(pButton, nullptr);
  EXPECT_EQ(pButton->GetComponent<Item>()->ID, 5);
  EXPECT_EQ(pButton->GetComponent<Item>()->level, 0) << "pack items keep the template's level";
  EXPECT_EQ(pButton->GetComponent<Item>()->state, ButtonStates::Open)
      << "a pack item's own state is not read";
}

TEST(GalleryTest, GetButtonByIDFindsTopLevelItemsOnly) {
  // The pack stands between A and B to show that it uses up no numbers: A to D are still 1 to 4,
  // and 5 and 6 belong to P and Q.
  AppHarness h(WithCatalogue(R"("A", "Bonus pack", "B", "C", "D")"));
  h.OpenGallery();
  Gallery& gallery = *h.gallery();
  struct {
    int id;
    // A null name means that no button may be found for that ID.
    const char* name;
  } const cases[] = {{1, "A"}, {2, "B"}, {4, "D"}, {5, nullptr}, {6, nullptr}, {0, nullptr}};
  for (const auto& c : cases) {
    GameObject* found = gallery.GetButtonByID(c.id);
    if (c.name) {
      ASSERT_NE(found, nullptr) << c.id;
      EXPECT_EQ(found->name, c.name);
    } else {
      EXPECT_EQ(found, nullptr) << "ID " << c.id << " (5 and 6 belong to pack items)";
    }
  }
}

TEST(GalleryTest, ATapPlaysPopAndHandsTheIDToThePlayer) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("Tunnel");
  // The whole list of calls is compared, so a second sound would fail the test just as a missing
  // one would.
  EXPECT_EQ(h.audio.calls, std::vector<std::string>{"Play pop"});
  EXPECT_EQ(h.player().currentFX, 2);
  EXPECT_TRUE(h.IsActive("Tutorial"));
  EXPECT_FALSE(h.IsActive("GalleryScreen"));
  EXPECT_EQ(h.app().State, "MENU");

  // The pack item "Vortex" carries id 14.
  h.Find("GalleryScreen")->SetActive(true);
  // The first tap hid the gallery, so its screen had to be switched on again before this button
  // could be tapped. ID 14 arrives as currentFX 13: the player counts from zero.
  h.Tap("Vortex");
  EXPECT_EQ(h.player().currentFX, 13);
}

TEST(GalleryTest, ClearRebuildsTheSameContentAndShowsTheGalleryAgain) {
  AppHarness h(WithCatalogue(R"("A", "B", "Break", "C", "X", "D", "Bonus pack")"));
  h.OpenGallery();
  Gallery& gallery = *h.gallery();
  const std::string first = Layout(gallery);
  // The reference is taken before Clear so that it can tell later whether that very button was
  // destroyed, which a lookup by ID could not: the rebuilt button has ID 1 too.
  platform::ObjectRef oldButton = gallery.GetButtonByID(1);

  // The gallery is closed first, so the state and the stored flag checked at the end can only be
  // right if the rebuild opened it again.
  h.galleries().DisableGallery();
  h.Find("GalleryScreen")->SetActive(true);  // the gallery's routine needs its object active
  gallery.Clear();
  EXPECT_EQ(Layout(gallery), first) << "destruction waits for the end of the frame";
  // Two frames are allowed for the old objects to go and the new ones to take their place.
  h.Step();
  h.Step();

  EXPECT_FALSE(oldButton) << "the old buttons are destroyed";
  EXPECT_EQ(Layout(gallery), first);
  // A, B, C and D. Old entries left in the list would make it longer, and the three pack items do
  // not count.
  EXPECT_EQ(gallery.bts.size(), 4u);
  EXPECT_EQ(h.app().State, "GALLERY");
  EXPECT_EQ(h.prefs.GetInt("gallery_active"), 1);
}

TEST(GalleryTest, GalleryControlsHideTheGalleryAndVibrate) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("TopBGkestrel/Logo");
  // Exactly one vibration, read before the close button is tapped, so it belongs to the logo.
  EXPECT_EQ(h.device.VibrationCount(), 1);
  h.Find("TopBGkestrel/CloseButton")->SetActive(true);  // off in the shipped layout
  h.Tap("TopBGkestrel/CloseButton");
  EXPECT_FALSE(h.IsActive("GalleryScreen")) << "the clone's own CloseGallery was called";
  EXPECT_EQ(h.app().State, "MENU");
}

}  // namespace
}  // namespace kestrel
