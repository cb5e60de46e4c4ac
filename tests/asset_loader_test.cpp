// Loading the data assets: every bad file gives one message naming file, entry and field;
// good files resolve to shared objects; the shipped assets/ load cleanly.
#include "model/AssetLoader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fx/effects/Collection.h"
#include "platform/core/Log.h"
#include "within_time.h"

namespace kestrel {
namespace {

using platform::AssetName;
using platform::AssetStore;
using platform::LogLevel;
using platform::ScopedLogCapture;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kFxCount = 3;  // the hand-written catalogues below play against three FX

// An item entry; `extra` adds fields, e.g. R"(, "id": 2)".
std::string Item(const std::string& name, const std::string& extra = "") {
  return R"({"name": ")" + name + R"(", "state": 1, "buttonBG": "card", "icon": "fx/)" + name +
         "\"" + extra + "}";
}

// packItems is JSON text, so that rows can pass a faulty list such as [""]. The pack has no id,
// buttonBG or icon: that is enough for a pack listed by a shop, but a pack that is itself a pack
// item needs all three.
std::string Pack(const std::string& name, const std::string& packItems) {
  return R"({"name": ")" + name + R"(", "state": "Pack", "packTitle": ")" + name +
         R"(", "packItems": )" + packItems + "}";
}

// A catalogue with one shop "Main"; `inventory` is the JSON text of its shopInventory.
std::string Catalogue(const std::vector<std::string>& entries, const std::string& inventory) {
  // entries are complete JSON objects, joined by commas here. An empty list still gives a valid
  // empty array.
  std::string text = R"({"entries": [)";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
  return text + R"(], "shops": [{"name": "Main", "shopInventory": )" + inventory + "}]}";
}

// Checks that the load failed, giving no value, with the whole message, or only its
// beginning when `expected` ends in "...".
template <class T>
void ExpectMessage(const Result<T>& loaded, const std::string& expected, const std::string& what) {
  // Must be an ASSERT: problem() is read next and belongs to a failed load. It ends only this
  // helper, so a table loop in the caller goes on with its next row.
  ASSERT_FALSE(loaded.ok()) << what;
  const std::string& message = loaded.problem();
  // The "..." form is for messages whose tail comes from elsewhere or is long: "syntax error: ..."
  // requires everything up to and including "syntax error: " and accepts whatever the parser adds.
  // All other messages must match to the last character.
  if (expected.ends_with("...")) {
    EXPECT_TRUE(message.starts_with(expected.substr(0, expected.size() - 3)))
        << what << "\n  got: " << message;
  } else {
    EXPECT_EQ(message, expected) << what;
  }
}

// A JSON array of `count` copies of the entry name `name`, after `first` when given.
std::string Names(const std::string& name, size_t count, const std::string& first = "") {
  // first is JSON text with its own quotes, while name is given without them. Names("B", 2) gives
  // ["B", "B"], and Names("-", 1, R"("P")") gives ["P", "-"]. The comma goes before an element
  // unless it is the very first.
  std::string list = "[" + first;
  for (size_t i = 0; i < count; ++i) list += (i || !first.empty() ? ", \"" : "\"") + name + "\"";
  return list + "]";
}

// The shared tail of two messages. The 512 is written out rather than built from kMaxShopPlaces,
// so changing the limit makes the tests fail until the wording is looked at too.
const std::string kPlacesRule =
    "a shop's gallery holds at most 512 places (each entry it lists, and each member of the "
    "packs it lists)";

// One row of a table of failing inputs: what describes the fault in test output, text is the whole
// file, and message follows the "..." rule of ExpectMessage.
struct BadFile {
  const char* what;
  std::string text;
  std::string message;
};

// A load reports a single problem, so some rows also pin the order of the checks: in the last one
// the shop lists an undefined "x", yet the message is about the entry's unknown field. The packs
// that loop carry id, buttonBG and icon, because a pack item without them would be refused for
// that instead. When P lists Q and Q lists P, the walk starts at P and blames Q, whose list leads
// back.
TEST(AssetLoaderCatalogue, EachBadCatalogueFailsWithOneMessageNamingEntryAndField) {
  const BadFile cases[] = {
      {"a syntax error gives line and column",
       "{\n  \"entries\": [\n    {\"name\": \"A\" \"state\": 1}\n  ],\n  \"shops\": []\n}",
       "catalogue.json: line 3, column 24: syntax error: ..."},
      {"a catalogue without shops", R"({"entries": []})",
       R"(catalogue.json: field "shops": missing)"},
      {"an entry without a state",
       Catalogue({R"({"name": "A", "buttonBG": "card", "icon": "a"})"}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "state": missing)"},
      {"a state that is no known name",
       Catalogue({R"({"name": "Tunnel", "state": "Opn", "buttonBG": "card", "icon": "t"})"},
                 R"(["Tunnel"])"),
       R"(catalogue.json: entry "Tunnel": field "state": expected a number or one of Open, Level, Pack, Divider)"},
      {"an id written as a string", Catalogue({Item("A", R"(, "id": "2")")}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "id": expected a 32-bit integer)"},
      {"an empty entry object", Catalogue({Item("A"), "{}"}, R"(["A"])"),
       "catalogue.json: entries[1]: empty entry (an object with no fields)"},
      {"a null reference in a shop", Catalogue({Item("A")}, R"(["A", null])"),
       R"(catalogue.json: shop "Main": field "shopInventory": element [1] is an empty entry (null))"},
      {"an empty-string reference in a pack", Catalogue({Pack("P", R"([""])")}, R"(["P"])"),
       R"(catalogue.json: entry "P": field "packItems": element [0] is an empty entry (""))"},
      {"a shop naming an undefined entry", Catalogue({Item("A")}, R"(["A", "Nope"])"),
       R"(catalogue.json: shop "Main": field "shopInventory": entry "Nope" is not defined)"},
      {"a pack naming an undefined entry", Catalogue({Pack("P", R"(["Nope"])")}, R"(["P"])"),
       R"(catalogue.json: entry "P": field "packItems": entry "Nope" is not defined)"},
      {"two entries with one name", Catalogue({Item("A"), Item("B"), Item("A")}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "name": defined twice (entries[0] and entries[2]))"},
      {"a Pack without packItems",
       Catalogue({R"({"name": "P", "state": 6, "packTitle": "P"})"}, R"(["P"])"),
       R"(catalogue.json: entry "P": field "packItems": missing; a Pack needs packTitle and packItems)"},
      {"an item entry without an icon",
       Catalogue({R"({"name": "A", "state": 0, "buttonBG": "card"})"}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "icon": missing; an item entry needs buttonBG and icon)"},
      {"a pack item without an id", Catalogue({Item("B"), Pack("P", R"(["B"])")}, R"(["P"])"),
       R"(catalogue.json: entry "B": field "id": missing; an item of pack "P" needs an id)"},
      {"a pack item with id 0",
       Catalogue({Item("B", R"(, "id": 0)"), Pack("P", R"(["B"])")}, R"(["P"])"),
       R"(catalogue.json: entry "B": field "id": 0 selects no FX (valid ids are 1 to 3); it is an item of pack "P")"},
      {"a pack item with id fxCount + 1",
       Catalogue({Item("B", R"(, "id": 4)"), Pack("P", R"(["B"])")}, R"(["P"])"),
       R"(catalogue.json: entry "B": field "id": 4 selects no FX (valid ids are 1 to 3); it is an item of pack "P")"},
      {"a pack item whose own state is Level still needs its pictures",
       Catalogue({R"({"name": "L", "state": "Level", "id": 2})", Pack("P", R"(["L"])")},
                 R"(["P"])"),
       R"(catalogue.json: entry "L": field "buttonBG": missing; an item of pack "P" needs buttonBG and icon)"},
      {"more top-level items than FX",
       Catalogue({Item("A"), Item("B"), Item("C"), Item("D"), R"({"name": "-", "state": 5})"},
                 R"(["A", "B", "-", "C", "D"])"),
       R"(catalogue.json: shop "Main": field "shopInventory": entry "D" is top-level item 4, but there are only 3 FX)"},
      {"a misspelt field", Catalogue({Item("A", R"(, "icn": "x")")}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "icn": unknown field (an entry has name, state, id, buttonBG, icon, texture, audio, packTitle, packItems))"},
      {"a pack that lists itself",
       Catalogue({R"({"name": "P", "state": "Pack", "packTitle": "P", "packItems": ["P"],
                      "id": 1, "buttonBG": "card", "icon": "p"})"},
                 R"(["P"])"),
       R"(catalogue.json: entry "P": field "packItems": entry "P" leads back to this pack; a pack cannot contain itself)"},
      {"two packs that list each other",
       Catalogue({R"({"name": "P", "state": "Pack", "packTitle": "P", "packItems": ["Q"],
                      "id": 1, "buttonBG": "card", "icon": "p"})",
                  R"({"name": "Q", "state": "Pack", "packTitle": "Q", "packItems": ["P"],
                      "id": 2, "buttonBG": "card", "icon": "q"})"},
                 R"(["P", "Q"])"),
       R"(catalogue.json: entry "Q": field "packItems": entry "P" leads back to this pack; a pack cannot contain itself)"},
      {"an icon that climbs out of the sprites folder",
       Catalogue({Item("A", R"(, "icon": "../../../../../etc/hostname")")}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "icon": "../../../../../etc/hostname" is not a sprite name: a ".." part leaves the asset folder)"},
      {"a background named by an absolute path",
       Catalogue({R"({"name": "A", "state": 1, "buttonBG": "/etc/hostname", "icon": "a"})"},
                 R"(["A"])"),
       R"(catalogue.json: entry "A": field "buttonBG": "/etc/hostname" is not a sprite name: an absolute path leaves the asset folder)"},
      {"a clip name with a NUL byte",
       Catalogue({Item("A", R"(, "audio": "pop\u0000.wav")")}, R"(["A"])"),
       R"(catalogue.json: entry "A": field "audio": "pop\x00.wav" is not a clip name: it holds a NUL byte)"},
      {"a NUL byte in the text", "{\"entries\": [],\n \0\"shops\": []}"s,
       "catalogue.json: line 2, column 2: a NUL byte (JSON text holds none)"},
      {"a pack of more members than a pack holds",
       Catalogue({Item("B", R"(, "id": 1)"), Pack("P", Names("B", kMaxPackMembers + 1))},
                 R"(["P"])"),
       R"(catalogue.json: entry "P": field "packItems": 257 members; a pack holds at most 256)"},
      {"a shop of more entries than a gallery holds",
       Catalogue({R"({"name": "-", "state": 5})"}, Names("-", kMaxShopPlaces + 1)),
       "catalogue.json: shop \"Main\": field \"shopInventory\": 513 entries; " + kPlacesRule},
      {"a shop whose packs take its gallery past its places",
       Catalogue({Item("B", R"(, "id": 1)"), Pack("P", Names("B", kMaxPackMembers))},
                 R"(["P", "P"])"),
       "catalogue.json: shop \"Main\": field \"shopInventory\": entry \"P\" takes the gallery "
       "past 512 places; " +
           kPlacesRule},
      {"an entry name is quoted short and readably",
       Catalogue({Item(std::string(100, 'n') + "\\u0001", R"(, "icn": 1)")}, R"(["x"])"),
       "catalogue.json: entry \"" + std::string(80, 'n') +
           "\xE2\x80\xA6\" (101 bytes in all): field \"icn\": ..."},
  };
  for (const auto& c : cases) {
    // A fresh store for each row keeps names requested by one catalogue from reaching the next.
    AssetStore assets;
    const auto loaded = LoadCatalogue(c.text, "catalogue.json", kFxCount, assets);
    ExpectMessage(loaded, c.message, c.what);
  }
}

TEST(AssetLoaderCatalogue, APackAndAShopUpToTheirLimitsLoad) {
  AssetStore assets;
  // The pack's place, its members and the levels fill the shop's places exactly.
  const auto loaded =
      LoadCatalogue(Catalogue({Item("B", R"(, "id": 1)"), Pack("P", Names("B", kMaxPackMembers)),
                               R"({"name": "-", "state": 5})"},
                              Names("-", kMaxShopPlaces - kMaxPackMembers - 1, R"("P")")),
                    "catalogue.json", kFxCount, assets);
  // The pack takes 1 place, its members 256 and the levels 512 - 256 - 1 = 255, together exactly
  // 512. One more level would be refused.
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  const GalleryShop& main = *loaded->at("Main");
  // Counts only what the shop lists itself: the pack and 255 levels make 256. The members are
  // counted in the pack below.
  EXPECT_EQ(main.shopInventory.size(), kMaxShopPlaces - kMaxPackMembers);
  EXPECT_EQ(main.shopInventory.front()->packItems.size(), kMaxPackMembers);
}

TEST(AssetLoaderCatalogue, StateIsReadByNumberOrNameAndAnyOtherNumberIsAnItem) {
  // Numbers and names are mixed on purpose: 5 and "Level" must give the same value, and numbers
  // without a name, such as 9 and -3, must be kept as they are instead of being refused.
  const struct {
    const char* state;  // as written in the file
    int32_t expected;
  } cases[] = {
      {"0", 0}, {"1", 1},         {"4", 4}, {"9", 9},        {"-3", -3}, {"\"Open\"", 1},
      {"5", 5}, {"\"Level\"", 5}, {"6", 6}, {"\"Pack\"", 6}, {"7", 7},   {"\"Divider\"", 7},
  };
  std::vector<std::string> entries;
  std::string inventory = "[";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "E" + std::to_string(i);
    // Each entry carries the fields that items and packs need, so whichever state the row gives,
    // no field is missing. It also shows that a Level or Divider may have them.
    entries.push_back(R"({"name": ")" + name + R"(", "state": )" + cases[i].state +
                      R"(, "buttonBG": "card", "icon": "i", "packTitle": "t", "packItems": []})");
    inventory += (i ? ", \"" : "\"") + name + "\"";
  }
  AssetStore assets;
  // Allows 16 FX rather than kFxCount: 0, 1, 4, 9, -3 and "Open" are six top-level items, and with
  // three FX the fourth would be refused before the states could be compared.
  const auto loaded =
      LoadCatalogue(Catalogue(entries, inventory + "]"), "catalogue.json", 16, assets);
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  const auto& inventoryRead = loaded->at("Main")->shopInventory;
  ASSERT_EQ(inventoryRead.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Relies on the inventory keeping the order in which the shop lists its entries.
    EXPECT_EQ(static_cast<int32_t>(inventoryRead[i]->state), cases[i].expected)
        << "state " << cases[i].state;
  }
}

TEST(AssetLoaderCatalogue, StateNamesRoundTripAndUnnamedValuesPrintAsNumbers) {
  for (const char* name : {"Open", "Level", "Pack", "Divider"}) {
    const auto state = ButtonStatesFromName(name);
    ASSERT_TRUE(state.has_value()) << name;
    EXPECT_EQ(ButtonStatesName(*state), name);
  }
  EXPECT_FALSE(ButtonStatesFromName("open").has_value()) << "names are case-sensitive";
  // A number in quotes is not a name. Numbers are accepted only as JSON numbers, as the table
  // above shows.
  EXPECT_FALSE(ButtonStatesFromName("5").has_value());
  // The cast makes a value that has no name, which must print as its decimal number so that it can
  // still be told apart in messages.
  EXPECT_EQ(ButtonStatesName(static_cast<ButtonStates>(9)), "9");
  EXPECT_EQ(ButtonStatesName(static_cast<ButtonStates>(-2)), "-2");
}

TEST(AssetLoaderCatalogue, AnEntryListedTwiceIsOneObjectAndSpritesAreSharedByName) {
  const std::string text = R"({
    "entries": [
      {"name": "A", "state": 1, "buttonBG": "card", "icon": "fx/a", "texture": "t", "audio": "c"},
      {"name": "V", "state": 1, "buttonBG": "card", "icon": "fx/v", "id": 2},
      {"name": "P", "state": "Pack", "packTitle": "Bonus", "packItems": ["V"]}
    ],
    "shops": [
      {"name": "Main", "shopInventory": ["A", "V", "P"]},
      {"name": "Other", "shopInventory": ["A"]}
    ]})";
  AssetStore assets;
  const auto loaded = LoadCatalogue(text, "catalogue.json", kFxCount, assets);
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  // The references below point into the loaded catalogue, so loaded must outlive them.
  const auto& main = loaded->at("Main")->shopInventory;
  ASSERT_EQ(main.size(), 3u);
  const ItemRef& a = main[0];
  const ItemRef& v = main[1];
  const ItemRef& pack = main[2];
  EXPECT_EQ(loaded->at("Main")->name, "Main");
  EXPECT_EQ(pack->packTitle, "Bonus");
  ASSERT_EQ(pack->packItems.size(), 1u);
  // Addresses are compared, not contents: a second copy of V with equal fields would fail here.
  // The same holds for the entry shared by two shops and for the sprites, texture and clip.
  EXPECT_EQ(pack->packItems[0].get(), v.get()) << "V in the shop and in the pack is one entry";
  EXPECT_EQ(pack->packItems[0]->id, 2);
  EXPECT_EQ(loaded->at("Other")->shopInventory.at(0).get(), a.get());

  EXPECT_EQ(a->buttonBG.get(), v->buttonBG.get()) << "one sprite per name";
  // The loader must take its sprites from the store it was given, so asking that store for the
  // name again returns the very object the entry holds.
  EXPECT_EQ(a->buttonBG.get(), assets.GetSprite("card").get());
  EXPECT_NE(a->icon.get(), v->icon.get());
  EXPECT_EQ(AssetName(a->icon), "fx/a");
  EXPECT_EQ(a->texture.get(), assets.GetTexture("t").get());
  EXPECT_EQ(a->audio.get(), assets.GetClip("c").get());
  EXPECT_FALSE(v->texture) << "fields left out stay empty";
}

TEST(AssetLoaderCatalogue, PackItemsAreResolvedOneLevelDeep) {
  // "Inner" is a Pack only reached as a pack item: its own packItems are type-checked but
  // never looked up, so the undefined "Ghost" is no error. An empty pack is allowed.
  const std::string text =
      Catalogue({R"({"name": "Inner", "state": "Pack", "id": 3, "buttonBG": "card", "icon": "i",
           "packTitle": "Inner", "packItems": ["Ghost"]})",
                 Pack("Outer", R"(["Inner"])"), Pack("Empty", "[]")},
                R"(["Outer", "Empty"])");
  AssetStore assets;
  const auto loaded = LoadCatalogue(text, "catalogue.json", kFxCount, assets);
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  const auto& inventory = loaded->at("Main")->shopInventory;
  ASSERT_EQ(inventory.size(), 2u);
  ASSERT_EQ(inventory[0]->packItems.size(), 1u);
  EXPECT_EQ(inventory[0]->packItems[0]->name, "Inner");
  // Inner keeps its own name and pictures, but its member list stays empty because nothing in it
  // was looked up. Code that walks a gallery therefore meets members only in packs the shop lists
  // directly.
  EXPECT_TRUE(inventory[0]->packItems[0]->packItems.empty());
  EXPECT_TRUE(inventory[1]->packItems.empty());
}

// ---- configuration --------------------------------------------------------------------

const char* const kConfig = R"({
  "productName": "Kestrel", "version": "0.1.0", "identifier": "app.kestrel.fx",
  "app_icon": "kestrel_icon", "share_text_link": "Try it: https://kestrel.app",
  "android_stat": "https://kestrel.app/a", "ios_stat": "https://kestrel.app/i",
  "Shops_SO": ["Main"],
  "audioFiles": [{"audioClip": "pop"},
                 {"audioName": "click", "audioClip": "tick", "volume": 0.5, "isLooping": true}],
  "musicFiles": [{"audioClip": "music1", "isLooping": true}]
})";

// The configuration above with a JSON merge patch applied (a null value removes the key).
std::string ConfigWith(const char* patch) {
  // A merge patch replaces an array as a whole and treats null as a removal only when it is the
  // value of an object key. So {"productName": null} drops the field, while {"Shops_SO": [null]}
  // leaves a list holding a real null for the parser to refuse.
  auto config = nlohmann::json::parse(kConfig);
  config.merge_patch(nlohmann::json::parse(patch));
  return config.dump();
}

// Stands in for a loaded catalogue: the map key and the shop's own name agree, and the inventory
// is empty because the configuration only refers to shops by name.
std::map<std::string, ShopRef> OneShop(const std::string& name) {
  auto shop = std::make_shared<GalleryShop>();
  shop->name = name;
  return {{name, shop}};
}

TEST(AssetLoaderConfig, ResolvesShopsAndFillsClipDefaults) {
  AssetStore assets;
  const auto shops = OneShop("Main");
  const auto loaded = ParseConfig(kConfig, "config.json", shops, assets);
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  const KestrelConfig& config = *loaded;
  ASSERT_EQ(config.Shops_SO.size(), 1u);
  // The configuration must share the catalogue's shop rather than hold a copy of it.
  EXPECT_EQ(config.Shops_SO[0].get(), shops.at("Main").get());
  EXPECT_EQ(config.app_icon.get(), assets.GetSprite("kestrel_icon").get());
  EXPECT_EQ(config.share_text_link, "Try it: https://kestrel.app");

  ASSERT_EQ(config.audioFiles.size(), 2u);
  // This record gives nothing but its clip, so every other value checked here is a default: the
  // name taken from the clip, full volume and no looping. The second record sets all four fields
  // and must keep them.
  const AudioFile& pop = *config.audioFiles[0];
  EXPECT_EQ(pop.audioName, "pop") << "without audioName the record carries its clip's name";
  EXPECT_EQ(pop.audioClip.get(), assets.GetClip("pop").get());
  EXPECT_FLOAT_EQ(pop.volume, 1.0f);
  EXPECT_FALSE(pop.isLooping);
  const AudioFile& click = *config.audioFiles[1];
  EXPECT_EQ(click.audioName, "click");
  // The record's name and its clip's name are independent: "click" plays the clip "tick".
  EXPECT_EQ(AssetName(click.audioClip), "tick");
  EXPECT_FLOAT_EQ(click.volume, 0.5f);
  EXPECT_TRUE(click.isLooping);
  ASSERT_EQ(config.musicFiles.size(), 1u);
  EXPECT_TRUE(config.musicFiles[0]->isLooping);
}

TEST(AssetLoaderConfig, EachBadConfigFailsWithOneMessage) {
  // Each row patches one thing in the valid configuration, so the message can only be about that.
  // A volume of 80 is refused rather than clamped to 1, and a field of a clip record is located by
  // list name and index, as in audioFiles[0], because such a record need not have a name.
  const BadFile cases[] = {
      {"a catalogue name that no shop has", ConfigWith(R"({"Shops_SO": ["Main", "Nope"]})"),
       R"(config.json: field "Shops_SO": shop "Nope" is not defined in the catalogue)"},
      {"a null catalogue name", ConfigWith(R"({"Shops_SO": [null]})"),
       R"(config.json: field "Shops_SO": element [0] is an empty shop (null))"},
      {"a missing product name", ConfigWith(R"({"productName": null})"),
       R"(config.json: field "productName": missing)"},
      {"an empty icon name", ConfigWith(R"({"app_icon": ""})"),
       R"(config.json: field "app_icon": expected a sprite name (a non-empty string))"},
      {"an icon that climbs out of its folder", ConfigWith(R"({"app_icon": "ui/../../icon"})"),
       R"(config.json: field "app_icon": "ui/../../icon" is not a sprite name: a ".." part leaves the asset folder)"},
      {"a clip named by an absolute path",
       ConfigWith(R"({"musicFiles": [{"audioClip": "/dev/zero"}]})"),
       R"(config.json: musicFiles[0]: field "audioClip": "/dev/zero" is not a clip name: an absolute path leaves the asset folder)"},
      {"a clip record without its clip", ConfigWith(R"({"musicFiles": [{"volume": 1}]})"),
       R"(config.json: musicFiles[0]: field "audioClip": missing)"},
      {"a volume written as text",
       ConfigWith(R"({"audioFiles": [{"audioClip": "pop", "volume": "loud"}]})"),
       R"(config.json: audioFiles[0]: field "volume": expected a number from 0 to 1)"},
      {"a volume above 1", ConfigWith(R"({"audioFiles": [{"audioClip": "pop", "volume": 80}]})"),
       R"(config.json: audioFiles[0]: field "volume": expected a number from 0 to 1)"},
      {"a misspelt key", ConfigWith(R"({"share_text": "x"})"),
       R"(config.json: field "share_text": unknown field (the configuration has productName, version, identifier, app_icon, share_text_link, android_stat, ios_stat, Shops_SO, audioFiles, musicFiles))"},
  };
  for (const auto& c : cases) {
    AssetStore assets;
    const auto loaded = ParseConfig(c.text, "config.json", OneShop("Main"), assets);
    ExpectMessage(loaded, c.message, c.what);
  }
}

// ---- settings -------------------------------------------------------------------------

TEST(AssetLoaderSettings, AbsentKeysKeepTheirDefaults) {
  const auto loaded = ParseSettings(R"({"feedServer": "http://127.0.0.1:8080", "testMode": true})",
                                    "settings.json");
  ASSERT_TRUE(loaded.ok()) << loaded.problem();
  // The expected values come from a default-constructed Settings, so changing a default host needs
  // no edit here. The mail port alone is pinned to a number.
  const Settings defaults;
  EXPECT_EQ(loaded->feedServer, "http://127.0.0.1:8080");
  EXPECT_TRUE(loaded->testMode);
  EXPECT_EQ(loaded->mailHost, defaults.mailHost);
  EXPECT_EQ(loaded->privacyPolicy, defaults.privacyPolicy);
  EXPECT_EQ(loaded->mailPort, 587);
}

TEST(AssetLoaderSettings, EachBadSettingsFileFailsWithOneMessage) {
  // mailFromPassword has a message of its own instead of the unknown-field one, pointing to the
  // environment variable. Since the whole text is compared, the row also makes sure that the
  // password's value is not repeated in an error that gets logged.
  const BadFile cases[] = {
      {"a misspelt key", R"({"feedSever": "x"})",
       R"(settings.json: field "feedSever": unknown field (the settings has privacyPolicy, feedServer, timeServer, counterServer, statServer, caFile, mailHost, mailFrom, mailTo, fontPath, testMode, analyticsEndpoint, telemetry, mailPort, mailPasswordFile))"},
      {"a stored password", R"({"mailHost": "smtp.example", "mailFromPassword": "hunter2"})",
       R"(settings.json: field "mailFromPassword": the mail password is never stored in the settings; set the environment variable KESTREL_MAIL_PASSWORD instead)"},
      {"a switch written as text", R"({"testMode": "yes"})",
       R"(settings.json: field "testMode": expected true or false)"},
      {"an address written as a number", R"({"timeServer": 80})",
       R"(settings.json: field "timeServer": expected a string)"},
      {"an array instead of an object", "[]", "settings.json: expected an object"},
      {"a mail port out of range", R"({"mailPort": 70000})",
       R"(settings.json: field "mailPort": expected a port from 1 to 65535)"},
  };
  for (const auto& c : cases) {
    const auto loaded = ParseSettings(c.text, "settings.json");
    ExpectMessage(loaded, c.message, c.what);
  }
}

// ---- the whole load -------------------------------------------------------------------

class AssetLoaderAppData : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters with the chosen name, so this has to be a writable array
    // and not a pointer to a literal. Every test gets a folder of its own.
    char pattern[] = "/tmp/kestrel-assets-XXXXXX";
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes its files
    // without a folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Removes the folder with whatever a test put there, including the subfolder and the FIFO that
  // two tests create.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& file, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the test calls LoadAssets.
    std::ofstream(dir_ / file) << text;
  }

  std::filesystem::path dir_;
  AssetStore assets_;
  // Created with the fixture, before SetUp and the test body, so it captures what the load logs.
  ScopedLogCapture log_;
};

TEST_F(AssetLoaderAppData, BadCatalogueStartsWithoutGalleryAndLogsTheError) {
  Write("config.json", kConfig);
  Write("catalogue.json", Catalogue({Item("A")}, R"(["A", "Nope"])"));
  Write("settings.json", "{}");
  const LoadedAssets data = LoadAssets(dir_, std::nullopt, kFxCount, assets_);

  const std::string expected =
      R"(catalogue.json: shop "Main": field "shopInventory": entry "Nope" is not defined)";
  // The whole list is compared, so this also fails on any extra error. With the catalogue gone,
  // "Main" cannot be resolved either, but that follows from the first fault and must stay silent.
  EXPECT_EQ(data.errors, std::vector<std::string>{expected})
      << "the configuration's Shops_SO must not be reported as a second error";
  EXPECT_TRUE(log_.sink().Contains(LogLevel::Error, expected));
  // A config object is expected even when files fail, so the tests assert the pointer and then
  // look at its contents.
  ASSERT_NE(data.config, nullptr);
  EXPECT_TRUE(data.config->Shops_SO.empty());
  EXPECT_EQ(data.config->audioFiles.size(), 2u) << "the rest of the configuration is kept";
}

TEST_F(AssetLoaderAppData, BadConfigAndSettingsFallBackToDefaults) {
  // The version is a number where a string is needed. That one fault discards the configuration as
  // a whole, including the audio files, which are valid: compare the bad catalogue above, where
  // only the shops are lost.
  Write("config.json", ConfigWith(R"({"version": 1})"));
  Write("catalogue.json", Catalogue({Item("A")}, R"(["A"])"));
  // A valid file with an address that differs from the default. If the load fell back to it when
  // the override fails, the feedServer check at the end would notice.
  Write("settings.json", R"({"feedServer": "http://127.0.0.1:1"})");
  const auto override = dir_ / "deploy.json";
  Write("deploy.json", R"({"mailFromPassword": "x"})");
  const LoadedAssets data = LoadAssets(dir_, override, kFxCount, assets_);

  // Errors come in the order catalogue, configuration, settings. The catalogue is good here, so
  // the configuration's error is first.
  ASSERT_EQ(data.errors.size(), 2u);
  EXPECT_EQ(data.errors[0], R"(config.json: field "version": expected a string)");
  // An override is named by its full path, whereas the files of the asset folder go by their bare
  // names. This tells the reader which settings file was at fault.
  EXPECT_TRUE(data.errors[1].starts_with(override.string() + R"(: field "mailFromPassword")"))
      << data.errors[1];
  for (const auto& error : data.errors) EXPECT_TRUE(log_.sink().Contains(LogLevel::Error, error));
  ASSERT_NE(data.config, nullptr);
  EXPECT_TRUE(data.config->Shops_SO.empty());
  EXPECT_TRUE(data.config->audioFiles.empty());
  EXPECT_EQ(data.settings.feedServer, Settings{}.feedServer)
      << "the override replaces settings.json, and its failure leaves the defaults";
}

TEST_F(AssetLoaderAppData, MissingFilesAreReportedOneByOne) {
  const LoadedAssets data = LoadAssets(dir_, std::nullopt, kFxCount, assets_);
  // A missing file does not end the load: the other two are still tried, and each gives its own
  // error in the fixed order.
  ASSERT_EQ(data.errors.size(), 3u);
  EXPECT_EQ(data.errors[0], "catalogue.json: no such file: " + (dir_ / "catalogue.json").string());
  EXPECT_TRUE(data.errors[1].starts_with("config.json: no such file"));
  EXPECT_TRUE(data.errors[2].starts_with("settings.json: no such file"));
  ASSERT_NE(data.config, nullptr);
  // Compared with a default-constructed configuration, so the fallback is the built-in product
  // name, whatever that is.
  EXPECT_EQ(data.config->productName, KestrelConfig{}.productName);
}

TEST_F(AssetLoaderAppData, FilesThatAreNoDataSayWhatTheyAre) {
  Write("catalogue.json", "");
  std::filesystem::create_directory(dir_ / "config.json");
  // One byte over the limit, 1048576 + 1. The content is only spaces, which is no JSON either, so
  // the expected message shows that the size is judged before the text is parsed.
  Write("settings.json", std::string(kMaxAssetFileBytes + 1, ' '));
  const LoadedAssets data = LoadAssets(dir_, std::nullopt, kFxCount, assets_);
  // One reason for each file, each ending in the full path. An empty file and a folder are told
  // apart from a missing file, which has its own message in the test above.
  const std::vector<std::string> expected = {
      "catalogue.json: is empty: " + (dir_ / "catalogue.json").string(),
      "config.json: is a folder: " + (dir_ / "config.json").string(),
      "settings.json: is larger than 1 MiB (1048577 bytes): " + (dir_ / "settings.json").string(),
  };
  EXPECT_EQ(data.errors, expected);
  ASSERT_NE(data.config, nullptr);
  EXPECT_EQ(data.config->productName, KestrelConfig{}.productName);
}

TEST_F(AssetLoaderAppData, AFifoOrADeviceIsRefusedWithoutWaiting) {
  Write("catalogue.json", Catalogue({Item("A")}, R"(["A"])"));
  Write("config.json", kConfig);
  // Opening a FIFO for reading normally waits until someone opens it for writing, and here nobody
  // does. The loader has to notice the file type without such a wait.
  ASSERT_EQ(mkfifo((dir_ / "settings.json").c_str(), 0600), 0);
  // Uses a store of its own and returns only the errors, so the same load can run both in the
  // child and in the test itself.
  const auto load = [&](std::optional<std::filesystem::path> settings) {
    AssetStore assets;
    return LoadAssets(dir_, settings, kFxCount, assets).errors;
  };
  const std::string notRegular = ": is not a regular file (a FIFO, a device or a socket): ";
  // The load runs in a child with a limit of 5 seconds, so a loader that blocks gives a failed
  // test and not a hanging test run. The child reports back just an outcome, hence the comparison
  // is made inside the lambda.
  EXPECT_EQ(testing::RunWithin(5s,
                               [&] {
                                 return load(std::nullopt) ==
                                        std::vector<std::string>{"settings.json" + notRegular +
                                                                 (dir_ / "settings.json").string()};
                               }),
            testing::ChildOutcome::Passed);
  // Reading /dev/zero never reaches an end, so it too must be refused by type. Passed as the
  // override, it replaces the FIFO in the folder and is named by its path, which therefore appears
  // at both ends of the message.
  EXPECT_EQ(load("/dev/zero"), std::vector<std::string>{"/dev/zero" + notRegular + "/dev/zero"});
}

// ---- the shipped assets ---------------------------------------------------------------

// "Lava Lamp" -> "fx/lava_lamp"
std::string IconName(std::string name) {
  // Works on a copy of the name. The cast to unsigned char is needed because tolower is undefined
  // for negative values, which a plain char may hold.
  for (char& c : name)
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "fx/" + name;
}

TEST(AssetLoaderShippedAssets, LoadWithoutErrorsAndGiveEveryFxOneButton) {
  // The FX screen's table: the shipped catalogue gives each FX the button of its place.
  std::vector<std::string> fx;
  // The FX names in table order. Their count sets the limit for ids and top-level items, and their
  // positions are the button IDs expected further down.
  for (const FxEntry& entry : FxCollection()) fx.emplace_back(entry.name);
  AssetStore assets;
  ScopedLogCapture log;
  const LoadedAssets data =
      LoadAssets(KESTREL_SOURCE_ASSETS, std::nullopt, static_cast<int>(fx.size()), assets);
  // Must be an ASSERT, since the checks below read the configuration that was loaded. The message
  // calls front() only on failure, when the list has an error to show.
  ASSERT_TRUE(data.errors.empty()) << data.errors.front();
  // Stricter than having no errors: the shipped files must not cause a log line of any level.
  EXPECT_TRUE(log.sink().Lines().empty());

  const KestrelConfig& config = *data.config;
  EXPECT_EQ(config.productName, "Kestrel");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "app.kestrel.fx");
  EXPECT_EQ(AssetName(config.app_icon), "kestrel_icon");
  EXPECT_NE(config.share_text_link.find("https://kestrel.app"), std::string::npos);
  // The counters are paths on the deployment's statistics server.
  EXPECT_EQ(config.android_stat, "https://stats.kestrel.invalid/stat/android");
  EXPECT_EQ(config.ios_stat, "https://stats.kestrel.invalid/stat/ios");
  ASSERT_EQ(config.Shops_SO.size(), 1u);
  EXPECT_EQ(config.Shops_SO[0]->name, "Main");

  // The button IDs as the gallery numbers them: top-level items by position, pack items by id.
  std::map<std::string, int32_t> buttonIds;
  // One letter for each gallery entry, so a single comparison at the end checks the number, kinds
  // and order of all entries.
  std::string kinds;
  // Only items advance the count. Levels, dividers and packs take no number, so the item after the
  // first Level is 7 and the one after the Divider is 12.
  int32_t nextId = 1;
  for (const ItemRef& entry : config.Shops_SO[0]->shopInventory) {
    switch (entry->state) {
      case ButtonStates::Level:
        kinds += 'L';
        break;
      case ButtonStates::Divider:
        kinds += 'D';
        EXPECT_EQ(entry->name, "Calm corner");
        break;
      case ButtonStates::Pack:
        kinds += 'P';
        EXPECT_EQ(entry->packTitle, "Bonus pack");
        for (const ItemRef& item : entry->packItems) {
          // A pack item is numbered by its own id and not by position. The ids in the file must
          // therefore continue after the last top-level item, or two buttons would open the same
          // FX.
          buttonIds[item->name] = item->id;
          EXPECT_EQ(AssetName(item->icon), IconName(item->name));
        }
        break;
      // Any state other than Level, Divider and Pack is an item, the same rule the loader follows
      // for numbers without a name.
      default:
        kinds += 'i';
        buttonIds[entry->name] = nextId++;
        EXPECT_EQ(AssetName(entry->buttonBG), "card");
        EXPECT_EQ(AssetName(entry->icon), IconName(entry->name));
        break;
    }
  }
  // The 6 + 5 + 2 = 13 items take IDs 1 to 13, which leaves 14 and up for the members of the pack.
  EXPECT_EQ(kinds, "iiiiiiLiiiiiDiiP");
  // Equal counts, together with the loop below, mean that each FX has a button and that no button
  // stands for something outside the table.
  ASSERT_EQ(buttonIds.size(), fx.size());
  for (size_t slot = 0; slot < fx.size(); ++slot) {
    // A name without a button makes operator[] insert 0, which never equals slot + 1 and so fails
    // with the FX's name. An FX moved in the table without moving its catalogue entry fails here
    // as well.
    EXPECT_EQ(buttonIds[fx[slot]], static_cast<int32_t>(slot + 1)) << fx[slot];
  }

  // The audio manager asks for clips by their asset names.
  std::set<std::string> effects;
  for (const auto& file : config.audioFiles) {
    effects.insert(AssetName(file->audioClip));
    EXPECT_GE(file->volume, 0.8f);
    EXPECT_LE(file->volume, 1.0f);
  }
  // A set ignores order and repeats: several records may use one clip, but no fourth clip may
  // appear.
  EXPECT_EQ(effects, (std::set<std::string>{"pop", "tick", "clockset"}));
  ASSERT_EQ(config.musicFiles.size(), 7u);
  for (size_t i = 0; i < config.musicFiles.size(); ++i) {
    // Unlike the effects, the music must be in order: the first record plays music1 and the last
    // music7.
    EXPECT_EQ(AssetName(config.musicFiles[i]->audioClip), "music" + std::to_string(i + 1));
    EXPECT_TRUE(config.musicFiles[i]->isLooping);
  }

  // The shipped settings must repeat the built-in defaults, so that a load falling back after a
  // bad settings file behaves like one that read the shipped file. A default changed in code has
  // to be changed in the file too.
  const Settings defaults;
  EXPECT_EQ(data.settings.privacyPolicy, defaults.privacyPolicy);
  EXPECT_EQ(data.settings.feedServer, defaults.feedServer);
  EXPECT_EQ(data.settings.timeServer, defaults.timeServer);
  EXPECT_EQ(data.settings.counterServer, defaults.counterServer);
  EXPECT_EQ(data.settings.statServer, defaults.statServer);
  EXPECT_EQ(data.settings.caFile, "");
  EXPECT_EQ(data.settings.mailHost, defaults.mailHost);
  EXPECT_EQ(data.settings.mailFrom, defaults.mailFrom);
  EXPECT_EQ(data.settings.mailTo, defaults.mailTo);
  EXPECT_EQ(data.settings.fontPath, defaults.fontPath);
  EXPECT_EQ(data.settings.testMode, defaults.testMode);
  // An unconfigured build contacts no one: every host it names is under .invalid.
  for (const std::string& address :
       {data.settings.privacyPolicy, data.settings.feedServer, data.settings.timeServer,
        data.settings.counterServer, data.settings.statServer, data.settings.mailHost,
        config.android_stat, config.ios_stat}) {
    const size_t hostStart = address.find("://") == std::string::npos ? 0 : address.find("://") + 3;
    // Without a slash after the host, find gives npos and the length becomes huge, which substr
    // cuts to the end of the string. A port would stay in the host and fail the check below.
    const std::string host = address.substr(hostStart, address.find('/', hostStart) - hostStart);
    EXPECT_TRUE(host.ends_with(".invalid")) << address;
  }
}

}  // namespace
}  // namespace kestrel
