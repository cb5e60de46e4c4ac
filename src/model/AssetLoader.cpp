/*
 * Turns the JSON text of a catalogue, a configuration and a settings file into checked objects,
 * and reports bad content as a Problem value. Text is parsed whole, then ObjectReader checks it
 * field by field; the first bad field throws, which ends that file's load, and Guarded turns the
 * throw into a failed Result. CatalogueReader reads entries before the shops that name them, then
 * refuses pack loops, then links packs, with shops and packs sharing the same item objects.
 * LoadAssets runs catalogue, configuration and settings in that order, because configuration
 * refers to shops and its addresses are completed from the settings. A failed file is recorded and
 * the others are still loaded.
 */
#include "model/AssetLoader.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/Quote.h"
#include "platform/services/FileRead.h"
#include "platform/services/JsonText.h"

namespace kestrel {
namespace {

using nlohmann::json;

// The one message of a failed load. Thrown only inside this file, from wherever the
// problem is found, and caught by every public function, so callers get values.
struct Invalid {
  std::string message;
};

// Decides what an absent field means to a reader: Required throws, Optional yields an empty
// result. A field that is present with the wrong type throws in both cases.
enum class Presence { Optional, Required };

std::string Quoted(std::string_view text) {
  return platform::QuotedInput(text);
}

// Builds messages of the form "where: field name: problem". Being noreturn, it lets callers use a
// value straight after the check without an else branch.
[[noreturn]] void Fail(const std::string& where, std::string_view field, std::string_view problem) {
  throw Invalid{where + ": field " + Quoted(field) + ": " + std::string(problem)};
}

json ParseJson(std::string_view text, std::string_view fileName) {
  Result<json> parsed = platform::ParseJsonText(text);
  if (!parsed) throw Invalid{std::string(fileName) + ": " + parsed.problem()};
  return std::move(parsed).value();
}

// Converts without wrapping or rounding. The unsigned test comes first because is_number_integer
// is also true for unsigned values, and reading a huge one as int64_t could turn it negative. So
// 2147483647 passes, 2147483648 gives nullopt, -2147483648 passes, and 1.0 gives nullopt because
// it is stored as a floating-point number.
std::optional<int32_t> ToInt32(const json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<int32_t>(v);
  }
  return std::nullopt;
}

// One JSON object being read, with the words that name it in messages (`where`).
class ObjectReader {
 public:
  // Keeps a reference to the object, so the parsed document must outlive the reader. Callers check
  // is_object() first, since the field lookups below expect an object.
  ObjectReader(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

  const std::string& where() const { return where_; }

  [[noreturn]] void Fail(std::string_view field, std::string_view problem) const {
    kestrel::Fail(where_, field, problem);
  }

  // Makes a misspelt optional field an error instead of a silent default. The message lists the
  // accepted names, for example "a shop has name, shopInventory", so a new field must be added to
  // the caller's list as well as read.
  void RejectUnknownFields(std::initializer_list<std::string_view> known,
                           std::string_view owner) const {
    for (const auto& [key, value] : object_.items()) {
      bool found = false;
      for (std::string_view k : known) found = found || k == key;
      if (found) continue;
      std::string list;
      for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      Fail(key, "unknown field (" + std::string(owner) + " has " + list + ")");
    }
  }

  bool Has(std::string_view field) const { return object_.contains(std::string(field)); }

  // The typed readers below go through here, so absence is handled in one place. With Required the
  // result is never null, which is why callers dereference it directly. The pointer leads into the
  // parsed document and is valid as long as that is. A field set to JSON null counts as present,
  // so the readers refuse it by type even when it is optional.
  const json* Find(std::string_view field, Presence presence) const {
    const auto it = object_.find(std::string(field));
    if (it != object_.end()) return &*it;
    if (presence == Presence::Required) Fail(field, "missing");
    return nullptr;
  }

  std::optional<std::string> String(std::string_view field, Presence presence) const {
    const json* value = Find(field, presence);
    if (!value) return std::nullopt;
    if (!value->is_string()) Fail(field, "expected a string");
    return value->get<std::string>();
  }

  // Beyond being a non-empty string, the name must pass UnsafeAssetName before any caller hands it
  // to the asset store. The kind ("sprite", "clip") serves the messages alone.
  std::optional<std::string> AssetName(std::string_view field, std::string_view kind,
                                       Presence presence) const {
    const json* value = Find(field, presence);
    if (!value) return std::nullopt;
    if (!value->is_string() || value->get_ref<const std::string&>().empty()) {
      Fail(field, "expected a " + std::string(kind) + " name (a non-empty string)");
    }
    const std::string& name = value->get_ref<const std::string&>();
    if (const auto unsafe = platform::UnsafeAssetName(name)) {
      Fail(field, Quoted(name) + " is not a " + std::string(kind) + " name: " + *unsafe);
    }
    return name;
  }

  std::optional<int32_t> Int32(std::string_view field, Presence presence) const {
    const json* value = Find(field, presence);
    if (!value) return std::nullopt;
    const auto number = ToInt32(*value);
    if (!number) Fail(field, "expected a 32-bit integer");
    return number;
  }

  std::optional<bool> Bool(std::string_view field, Presence presence) const {
    const json* value = Find(field, presence);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) Fail(field, "expected true or false");
    return value->get<bool>();
  }

  // A channel volume: the audio channel only holds values from 0 to 1.
  std::optional<float> Volume(std::string_view field, Presence presence) const {
    const json* value = Find(field, presence);
    if (!value) return std::nullopt;
    if (!value->is_number()) Fail(field, "expected a number from 0 to 1");
    const double v = value->get<double>();
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too. The bounds themselves, 0 and 1, are accepted.
    if (!(v >= 0.0 && v <= 1.0)) Fail(field, "expected a number from 0 to 1");
    return static_cast<float>(v);
  }

  // An empty array is accepted and returned as a non-null pointer; null means that an optional
  // field is absent.
  const json* Array(std::string_view field, Presence presence) const {
    const json* value = Find(field, presence);
    if (value && !value->is_array()) Fail(field, "expected an array");
    return value;
  }

  // Element `index` of the array `field`, read as the name of a `noun` ("entry", "shop").
  std::string Reference(std::string_view field, const json& element, size_t index,
                        std::string_view noun) const {
    const std::string at = "element [" + std::to_string(index) + "]";
    // Null and "" get their own messages, apart from the wrong-type one, so that a slot left blank
    // in a list is reported as empty together with its index.
    if (element.is_null()) Fail(field, at + " is an empty " + std::string(noun) + " (null)");
    if (!element.is_string()) Fail(field, at + ": expected " + std::string(noun) + " name");
    if (element.get_ref<const std::string&>().empty()) {
      Fail(field, at + " is an empty " + std::string(noun) + " (\"\")");
    }
    return element.get<std::string>();
  }

 private:
  const json& object_;
  std::string where_;
};

// ---- catalogue ----------------------------------------------------------------------

const std::string kShopPlacesRule = "a shop's gallery holds at most " +
                                    std::to_string(kMaxShopPlaces) +
                                    " places (each entry it lists, and each member of the packs "
                                    "it lists)";

constexpr std::string_view kStateExpectation =
    "expected a number or one of Open, Level, Pack, Divider";

// Defined by exclusion: a numeric state that matches none of these three also counts as an item,
// and so needs sprites and takes up an FX in a shop.
bool IsItem(ButtonStates state) {
  return state != ButtonStates::Level && state != ButtonStates::Pack &&
         state != ButtonStates::Divider;
}

// An entry while the catalogue is being read: the object that shops will share, plus what
// is needed to resolve and check its references.
struct Entry {
  std::shared_ptr<ItemSO> item;
  // Names in file order. They stay plain text until ResolvePack looks them up, because a pack may
  // list entries that come later in the file.
  std::vector<std::string> packItemNames;
  std::vector<size_t> packItemIndices;  // filled when the pack is resolved
  // Tells an entry without an id from one whose id happens to equal the default; ResolvePack
  // requires a given id.
  bool hasId = false;
  // Set when resolving starts, so that a pack listed by several shops gets its indices appended
  // once.
  bool packItemsResolved = false;
};

// Checks one entry by itself and loads its assets. Rules that depend on other entries, such as
// whether pack members exist and have usable ids, wait until a shop lists the pack.
Entry ReadEntry(const json& value, size_t index, const std::string& fileName,
                platform::AssetStore& assets) {
  const std::string at = fileName + ": entries[" + std::to_string(index) + "]";
  if (!value.is_object()) throw Invalid{at + ": expected an entry object"};
  if (value.empty()) throw Invalid{at + ": empty entry (an object with no fields)"};

  // Until the name is known, messages point to the entry by its index; the second reader over the
  // same object then names it.
  const ObjectReader unnamed(value, at);
  const std::string name = *unnamed.String("name", Presence::Required);
  if (name.empty()) unnamed.Fail("name", "must not be empty");

  const ObjectReader r(value, fileName + ": entry " + Quoted(name));
  r.RejectUnknownFields(
      {"name", "state", "id", "buttonBG", "icon", "texture", "audio", "packTitle", "packItems"},
      "an entry");

  Entry entry;
  entry.item = std::make_shared<ItemSO>();
  ItemSO& item = *entry.item;
  item.name = name;

  const json& state = *r.Find("state", Presence::Required);
  if (state.is_string()) {
    const auto named = ButtonStatesFromName(state.get_ref<const std::string&>());
    if (!named) r.Fail("state", kStateExpectation);
    item.state = *named;
  } else if (state.is_number_integer()) {
    // Signed and unsigned integers both arrive here, and a value outside 32 bits is refused before
    // the cast to the enum. A fractional number such as 1.5 goes to the last branch and is
    // refused.
    const auto number = ToInt32(state);
    if (!number) r.Fail("state", "expected a 32-bit integer");
    item.state = static_cast<ButtonStates>(*number);
  } else {
    r.Fail("state", kStateExpectation);
  }

  // The range is not checked here, because an id matters as an FX number once the entry is a pack
  // member; ResolvePack checks it then.
  if (const auto id = r.Int32("id", Presence::Optional)) {
    item.id = *id;
    entry.hasId = true;
  }

  const bool isItem = IsItem(item.state);
  for (std::string_view field : {"buttonBG", "icon"}) {
    // Tests presence before any asset is fetched, so that the message can state the item rule.
    // Level, Pack and Divider entries may leave both fields out.
    if (isItem && !r.Has(field)) r.Fail(field, "missing; an item entry needs buttonBG and icon");
  }
  if (const auto n = r.AssetName("buttonBG", "sprite", Presence::Optional)) {
    item.buttonBG = assets.GetSprite(*n);
  }
  if (const auto n = r.AssetName("icon", "sprite", Presence::Optional)) {
    item.icon = assets.GetSprite(*n);
  }
  if (const auto n = r.AssetName("texture", "texture", Presence::Optional)) {
    item.texture = assets.GetTexture(*n);
  }
  if (const auto n = r.AssetName("audio", "clip", Presence::Optional)) {
    item.audio = assets.GetClip(*n);
  }

  const bool isPack = item.state == ButtonStates::Pack;
  for (std::string_view field : {"packTitle", "packItems"}) {
    // A Pack may have an empty packItems array, but the field must be there. Other states may
    // carry packItems as well; their names are type-checked and stored but not resolved, since
    // ReadShop resolves Pack entries alone.
    if (isPack && !r.Has(field)) r.Fail(field, "missing; a Pack needs packTitle and packItems");
  }
  if (const auto title = r.String("packTitle", Presence::Optional)) item.packTitle = *title;
  if (const json* items = r.Array("packItems", Presence::Optional)) {
    // The size is checked before the loop, so an oversized list is refused without reading its
    // elements.
    if (items->size() > kMaxPackMembers) {
      r.Fail("packItems", std::to_string(items->size()) + " members; a pack holds at most " +
                              std::to_string(kMaxPackMembers));
    }
    for (size_t k = 0; k < items->size(); ++k) {
      entry.packItemNames.push_back(r.Reference("packItems", (*items)[k], k, "entry"));
    }
  }
  return entry;
}

// Holds the state of one catalogue load. Read does not clear entries_ or byName_, so each load
// uses a new reader.
class CatalogueReader {
 public:
  CatalogueReader(std::string fileName, int fxCount, platform::AssetStore& assets)
      : fileName_(std::move(fileName)), fxCount_(fxCount), assets_(assets) {}

  // Works in phases whose order matters: all entries are stored first so that shops and packs can
  // refer to them in any order, then shops are read, which resolves their packs, and packs are
  // linked last.
  std::map<std::string, ShopRef> Read(std::string_view text) {
    const json root = ParseJson(text, fileName_);
    if (!root.is_object()) throw Invalid{fileName_ + ": expected an object with entries and shops"};
    const ObjectReader r(root, fileName_);
    r.RejectUnknownFields({"entries", "shops"}, "a catalogue file");
    const json& entries = *r.Array("entries", Presence::Required);
    const json& shops = *r.Array("shops", Presence::Required);

    for (size_t i = 0; i < entries.size(); ++i) {
      Entry entry = ReadEntry(entries[i], i, fileName_, assets_);
      const std::string& name = entry.item->name;
      // The index i is also the position this entry gets in entries_, since each accepted entry is
      // appended exactly once. On a clash the map keeps the first index, so the message can give
      // both, such as entries[2] and entries[5].
      const auto [it, added] = byName_.emplace(name, i);
      if (!added) {
        Fail(fileName_ + ": entry " + Quoted(name), "name",
             "defined twice (entries[" + std::to_string(it->second) + "] and entries[" +
                 std::to_string(i) + "])");
      }
      entries_.push_back(std::move(entry));
    }

    std::map<std::string, ShopRef> result;
    for (size_t j = 0; j < shops.size(); ++j) {
      auto shop = ReadShop(shops[j], j);
      // Copied because the shop pointer is moved into the map by the next statement, while the
      // name is still needed as the key and for the duplicate message.
      const std::string name = shop->name;
      if (!result.emplace(name, std::move(shop)).second) {
        Fail(fileName_ + ": shop " + Quoted(name), "name", "defined twice");
      }
    }
    // Must follow the shop loop, which fills the pack indices that both steps use. The shops
    // already hold the same item objects, so members linked now show up in the result without
    // touching the shops again.
    RejectPackLoops();
    LinkPacks();
    return result;
  }

 private:
  // Builds one shop while enforcing two separate limits: top-level items against the number of FX,
  // and total places against kMaxShopPlaces.
  std::shared_ptr<GalleryShop> ReadShop(const json& value, size_t index) {
    const std::string at = fileName_ + ": shops[" + std::to_string(index) + "]";
    if (!value.is_object()) throw Invalid{at + ": expected a shop object"};
    const ObjectReader unnamed(value, at);
    const std::string name = *unnamed.String("name", Presence::Required);
    if (name.empty()) unnamed.Fail("name", "must not be empty");

    const ObjectReader r(value, fileName_ + ": shop " + Quoted(name));
    r.RejectUnknownFields({"name", "shopInventory"}, "a shop");
    const json& inventory = *r.Array("shopInventory", Presence::Required);

    // Refuses a list that is too long on its own before any lookup; members of packs are counted
    // in the loop.
    if (inventory.size() > kMaxShopPlaces) {
      r.Fail("shopInventory", std::to_string(inventory.size()) + " entries; " + kShopPlacesRule);
    }
    auto shop = std::make_shared<GalleryShop>();
    shop->name = name;
    int itemCount = 0;
    size_t places = 0;  // the inventory's entries and the members of its packs
    for (size_t k = 0; k < inventory.size(); ++k) {
      const std::string ref = r.Reference("shopInventory", inventory[k], k, "entry");
      const size_t entryIndex = Lookup(ref, r.where(), "shopInventory");
      // The reference stays valid through ResolvePack because entries_ no longer grows once shops
      // are being read.
      Entry& entry = entries_[entryIndex];
      if (IsItem(entry.item->state)) {
        ++itemCount;
        // Level, Pack and Divider entries do not count, but an item listed twice counts twice.
        // With 2 FX, the list item, Divider, item, item fails at its last element, which is
        // top-level item 3.
        if (itemCount > fxCount_) {
          r.Fail("shopInventory", "entry " + Quoted(ref) + " is top-level item " +
                                      std::to_string(itemCount) + ", but there are only " +
                                      std::to_string(fxCount_) + " FX");
        }
      } else if (entry.item->state == ButtonStates::Pack) {
        ResolvePack(entryIndex);
        // Added for every listing, even if the pack was resolved earlier. A pack of 3 members
        // takes 4 places: 3 here and 1 for itself in the check below. Packs inside a pack add
        // nothing for their own members.
        places += entry.packItemIndices.size();
      }
      if (++places > kMaxShopPlaces) {
        r.Fail("shopInventory", "entry " + Quoted(ref) + " takes the gallery past " +
                                    std::to_string(kMaxShopPlaces) + " places; " + kShopPlacesRule);
      }
      shop->shopInventory.push_back(entry.item);
    }
    return shop;
  }

  // Throws instead of returning a marker, so a returned index is always valid for entries_. The
  // where and field arguments name the list that made the reference, not the entry looked up.
  size_t Lookup(const std::string& name, const std::string& where, std::string_view field) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) Fail(where, field, "entry " + Quoted(name) + " is not defined");
    return it->second;
  }

  // Resolves a pack's items one level deep: the items' own packItems stay unresolved
  // unless the item is also a Pack of some shop.
  void ResolvePack(size_t packIndex) {
    Entry& pack = entries_[packIndex];
    if (pack.packItemsResolved) return;
    // Marking before the work is enough, because a failure below throws and abandons the whole
    // catalogue, so a half-filled index list is not used.
    pack.packItemsResolved = true;
    const std::string packName = pack.item->name;
    const std::string packWhere = fileName_ + ": entry " + Quoted(packName);
    for (const std::string& name : pack.packItemNames) {
      const size_t memberIndex = Lookup(name, packWhere, "packItems");
      const Entry& member = entries_[memberIndex];
      const std::string memberWhere = fileName_ + ": entry " + Quoted(name);
      const std::string role = "an item of pack " + Quoted(packName);
      if (!member.hasId) Fail(memberWhere, "id", "missing; " + role + " needs an id");
      const int32_t id = member.item->id;
      // Ids count from 1: with 8 FX, 1 to 8 pass while 0 and 9 fail. With no FX, every id is
      // refused.
      if (id < 1 || id > fxCount_) {
        Fail(memberWhere, "id",
             std::to_string(id) + " selects no FX (valid ids are 1 to " + std::to_string(fxCount_) +
                 "); it is " + role);
      }
      // ReadEntry demands sprites for item states alone, so a Level, Pack or Divider listed as a
      // member can arrive here without them.
      if (!member.item->buttonBG) {
        Fail(memberWhere, "buttonBG", "missing; " + role + " needs buttonBG and icon");
      }
      if (!member.item->icon) {
        Fail(memberWhere, "icon", "missing; " + role + " needs buttonBG and icon");
      }
      pack.packItemIndices.push_back(memberIndex);
    }
  }

  // Only once no pack can reach itself, so that a rejected catalogue leaves no loop of
  // shared objects behind.
  void LinkPacks() {
    for (Entry& entry : entries_) {
      // Packs that no shop resolved have no indices, so their packItems stay empty. Order and
      // duplicates follow the file's list.
      for (size_t member : entry.packItemIndices) {
        entry.item->packItems.push_back(entries_[member].item);
      }
    }
  }

  // Entries are reference counted and shared, so a pack reachable from itself would form
  // a loop of objects that is never freed.
  void RejectPackLoops() const {
    // OnPath marks entries on the chain being followed now, Done those fully explored. Meeting a
    // Done entry is no loop: if A holds B and C, and B holds C, then C is simply shared. If A
    // holds B and B holds A, the visit to B finds A OnPath and fails, naming B as the entry at
    // fault.
    enum class Mark { Unvisited, OnPath, Done };
    std::vector<Mark> marks(entries_.size(), Mark::Unvisited);
    // A std::function gives the lambda a name through which it can call itself. Each entry is
    // visited once, so the depth is at most the number of entries.
    std::function<void(size_t)> visit = [&](size_t i) {
      marks[i] = Mark::OnPath;
      for (size_t member : entries_[i].packItemIndices) {
        if (marks[member] == Mark::OnPath) {
          Fail(fileName_ + ": entry " + Quoted(entries_[i].item->name), "packItems",
               "entry " + Quoted(entries_[member].item->name) +
                   " leads back to this pack; a pack cannot contain itself");
        }
        if (marks[member] == Mark::Unvisited) visit(member);
      }
      marks[i] = Mark::Done;
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (marks[i] == Mark::Unvisited) visit(i);
    }
  }

  std::string fileName_;
  int fxCount_;
  platform::AssetStore& assets_;
  std::vector<Entry> entries_;
  // Maps a name to an index in entries_, not a pointer, because entries_ reallocates while entries
  // are being read.
  std::map<std::string, size_t> byName_;
};

// ---- configuration --------------------------------------------------------------------

std::vector<AudioFileRef> ReadClipList(const ObjectReader& config, std::string_view field,
                                       platform::AssetStore& assets) {
  // Clip records have no required name: audioName falls back to the clip's own name, volume to 1
  // and isLooping to false. One bad record fails the whole configuration.
  const json& list = *config.Array(field, Presence::Required);
  std::vector<AudioFileRef> files;
  for (size_t k = 0; k < list.size(); ++k) {
    const std::string at =
        config.where() + ": " + std::string(field) + "[" + std::to_string(k) + "]";
    if (!list[k].is_object()) throw Invalid{at + ": expected a clip record object"};
    const ObjectReader r(list[k], at);
    r.RejectUnknownFields({"audioName", "audioClip", "volume", "isLooping"}, "a clip record");
    auto file = std::make_shared<AudioFile>();
    const std::string clip = *r.AssetName("audioClip", "clip", Presence::Required);
    file->audioClip = assets.GetClip(clip);
    file->audioName = r.String("audioName", Presence::Optional).value_or(clip);
    file->volume = r.Volume("volume", Presence::Optional).value_or(1.0f);
    file->isLooping = r.Bool("isLooping", Presence::Optional).value_or(false);
    files.push_back(std::move(file));
  }
  return files;
}

// `shops` is null when the catalogue failed to load: the names are then still checked for
// type, but Shops_SO stays empty so that the app starts without a gallery.
KestrelConfig ReadConfig(std::string_view text, const std::string& fileName,
                         const std::map<std::string, ShopRef>* shops,
                         platform::AssetStore& assets) {
  const json root = ParseJson(text, fileName);
  if (!root.is_object()) throw Invalid{fileName + ": expected an object"};
  const ObjectReader r(root, fileName);
  r.RejectUnknownFields({"productName", "version", "identifier", "app_icon", "share_text_link",
                         "android_stat", "ios_stat", "Shops_SO", "audioFiles", "musicFiles"},
                        "the configuration");
  KestrelConfig config;
  // Required here means present and a string; an empty string is accepted. The dereferences rely
  // on Required throwing when the field is absent.
  config.productName = *r.String("productName", Presence::Required);
  config.version = *r.String("version", Presence::Required);
  config.identifier = *r.String("identifier", Presence::Required);
  config.app_icon = assets.GetSprite(*r.AssetName("app_icon", "sprite", Presence::Required));
  config.share_text_link = *r.String("share_text_link", Presence::Required);
  config.android_stat = *r.String("android_stat", Presence::Required);
  config.ios_stat = *r.String("ios_stat", Presence::Required);

  const json& shopNames = *r.Array("Shops_SO", Presence::Required);
  for (size_t k = 0; k < shopNames.size(); ++k) {
    const std::string name = r.Reference("Shops_SO", shopNames[k], k, "shop");
    // Names are kept even when there are no shops to match them with, so shopNames can be longer
    // than Shops_SO. A shop named twice appears twice in both.
    config.shopNames.push_back(name);
    if (!shops) continue;
    const auto it = shops->find(name);
    if (it == shops->end())
      r.Fail("Shops_SO", "shop " + Quoted(name) + " is not defined in the catalogue");
    config.Shops_SO.push_back(it->second);
  }
  config.audioFiles = ReadClipList(r, "audioFiles", assets);
  config.musicFiles = ReadClipList(r, "musicFiles", assets);
  return config;
}

// ---- settings -------------------------------------------------------------------------

Settings ReadSettings(std::string_view text, const std::string& fileName) {
  const json root = ParseJson(text, fileName);
  if (!root.is_object()) throw Invalid{fileName + ": expected an object"};
  const ObjectReader r(root, fileName);
  // Comes before the unknown-field check, which would refuse the field as well but without telling
  // the user where the password belongs. The value itself is not put in the message.
  if (r.Has("mailFromPassword")) {
    r.Fail("mailFromPassword",
           "the mail password is never stored in the settings; set the environment variable "
           "KESTREL_MAIL_PASSWORD instead");
  }
  r.RejectUnknownFields({"privacyPolicy", "feedServer", "timeServer", "counterServer", "statServer",
                         "caFile", "mailHost", "mailFrom", "mailTo", "fontPath", "testMode",
                         "analyticsEndpoint", "telemetry", "mailPort", "mailPasswordFile"},
                        "the settings");
  Settings settings;
  // Pairs each text setting with the member it fills, so one loop reads them all. A new text
  // setting needs a row here and its name in the accepted list above.
  const std::pair<std::string_view, std::string Settings::*> strings[] = {
      {"privacyPolicy", &Settings::privacyPolicy},
      {"feedServer", &Settings::feedServer},
      {"timeServer", &Settings::timeServer},
      {"counterServer", &Settings::counterServer},
      {"statServer", &Settings::statServer},
      {"caFile", &Settings::caFile},
      {"mailHost", &Settings::mailHost},
      {"mailFrom", &Settings::mailFrom},
      {"mailTo", &Settings::mailTo},
      {"fontPath", &Settings::fontPath},
      {"analyticsEndpoint", &Settings::analyticsEndpoint},
      {"mailPasswordFile", &Settings::mailPasswordFile},
  };
  for (const auto& [key, member] : strings) {
    // An absent key leaves the default from Settings in place, whereas an empty string in the file
    // overwrites it.
    if (auto value = r.String(key, Presence::Optional)) settings.*member = std::move(*value);
  }
  if (const auto testMode = r.Bool("testMode", Presence::Optional)) settings.testMode = *testMode;
  if (const auto telemetry = r.Bool("telemetry", Presence::Optional))
    settings.telemetry = *telemetry;
  if (const auto port = r.Int32("mailPort", Presence::Optional)) {
    if (*port < 1 || *port > 65535) r.Fail("mailPort", "expected a port from 1 to 65535");
    settings.mailPort = *port;
  }
  return settings;
}

// ---- files ----------------------------------------------------------------------------

// Runs one load step, turning its failure (and anything unexpected) into the problem.
template <class T, class Step>
Result<T> Guarded(const std::string& fileName, Step step) {
  // Invalid does not derive from std::exception, so it needs its own handler; its message already
  // names the file, while the general one adds the name. The step must run to completion here,
  // because its lambda captures the caller's locals by reference.
  try {
    return step();
  } catch (const Invalid& invalid) {
    return Problem{invalid.message};
  } catch (const std::exception& e) {
    return Problem{fileName + ": cannot be loaded: " + e.what()};
  }
}

// Reads at most kMaxAssetFileBytes and treats an empty file as a problem of its own, which gives a
// clearer message than a parse error would.
Result<std::string> ReadTextFile(const std::filesystem::path& path, const std::string& fileName) {
  platform::FileText read = platform::ReadWholeFile(path, kMaxAssetFileBytes);
  if (!read.ok()) return Problem{fileName + ": " + read.reason + ": " + path.string()};
  if (read.text.empty()) return Problem{fileName + ": is empty: " + path.string()};
  // The explicit move is needed because text is a member of a local, which a plain return would
  // copy.
  return std::move(read.text);
}

}  // namespace

Result<std::map<std::string, ShopRef>> LoadCatalogue(std::string_view jsonText,
                                                     std::string_view fileName, int fxCount,
                                                     platform::AssetStore& assets) {
  const std::string file(fileName);
  return Guarded<std::map<std::string, ShopRef>>(
      file, [&] { return CatalogueReader(file, fxCount, assets).Read(jsonText); });
}

// Passes the address of shops, so every shop name must be found. LoadAssets calls ReadConfig
// directly instead, because it may have no catalogue to pass.
Result<KestrelConfig> ParseConfig(std::string_view jsonText, std::string_view fileName,
                                  const std::map<std::string, ShopRef>& shops,
                                  platform::AssetStore& assets) {
  const std::string file(fileName);
  return Guarded<KestrelConfig>(file, [&] { return ReadConfig(jsonText, file, &shops, assets); });
}

Result<Settings> ParseSettings(std::string_view jsonText, std::string_view fileName) {
  const std::string file(fileName);
  return Guarded<Settings>(file, [&] { return ReadSettings(jsonText, file); });
}

// Always returns usable data: each file that fails adds one message to errors and leaves defaults
// in its place. Callers look at errors to learn whether the load was complete.
LoadedAssets LoadAssets(const std::filesystem::path& assetsDir,
                        std::optional<std::filesystem::path> settingsFile, int fxCount,
                        platform::AssetStore& assets) {
  LoadedAssets data;
  const auto report = [&data](const std::string& problem) {
    platform::Log::Error(problem);
    data.errors.push_back(problem);
  };

  // The catalogue comes first: the configuration names its shops.
  std::optional<std::map<std::string, ShopRef>> shops;
  // The variables declared in these conditions stay in scope for the later branches, so the
  // catalogue can be parsed from text and moved out at the end. shops stays unset on either
  // failure.
  if (auto text = ReadTextFile(assetsDir / "catalogue.json", "catalogue.json"); !text) {
    report(text.problem());
  } else if (auto catalogue = LoadCatalogue(*text, "catalogue.json", fxCount, assets); !catalogue) {
    report(catalogue.problem());
  } else {
    shops = std::move(catalogue).value();
  }

  const std::string configName = "config.json";
  // Called on the spot so that a read failure can return early and still give one Result, reported
  // once below.
  Result<KestrelConfig> config = [&]() -> Result<KestrelConfig> {
    const Result<std::string> text = ReadTextFile(assetsDir / configName, configName);
    if (!text) return Problem{text.problem()};
    return Guarded<KestrelConfig>(configName, [&] {
      return ReadConfig(*text, configName, shops ? &*shops : nullptr, assets);
    });
  }();
  if (!config) report(config.problem());
  // A failed load yields a default configuration, so data.config is never null and the address
  // loop below can dereference it.
  data.config = std::make_shared<KestrelConfig>(std::move(config).value_or(KestrelConfig{}));

  // A settings file given on the command line is named by its path, so that the message
  // says which one was meant.
  const std::filesystem::path settingsPath = settingsFile.value_or(assetsDir / "settings.json");
  const std::string settingsName = settingsFile ? settingsFile->string() : "settings.json";
  if (auto text = ReadTextFile(settingsPath, settingsName); !text) {
    report(text.problem());
  } else if (auto settings = ParseSettings(*text, settingsName); !settings) {
    report(settings.problem());
  } else {
    data.settings = std::move(settings).value();
  }
  // The visit counters' addresses may be paths on the statistics server of the deployment.
  for (std::string* address : {&data.config->android_stat, &data.config->ios_stat}) {
    // Runs after the settings so that a statServer given there is used; if they failed to load, it
    // is the default one. The parts are joined as they stand: "/visits" is appended directly to
    // statServer, and an empty address or one without a leading slash is left alone.
    if (address->starts_with('/')) *address = data.settings.statServer + *address;
  }
  return data;
}

}  // namespace kestrel
