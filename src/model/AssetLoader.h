// Loading and validating the app's data assets (assets/*.json): the configuration, the
// gallery catalogues and the deployment settings. Every problem becomes one message that
// names the file, the entry and the field. It never throws, never stops the app over bad
// data (the app starts with defaults instead), and never reads or stores a password.
//
// File formats
// ------------
// Unknown keys are errors in every file (they are almost always typos). Asset names
// (sprites, textures, clips) are non-empty strings; one asset object exists per name.
//
// config.json: the configuration asset, an object with all of these keys:
//   "productName", "version", "identifier"          strings: the running app's identity
//   "app_icon"                                       sprite name
//   "share_text_link", "android_stat", "ios_stat"    strings
//   "Shops_SO"     array of catalogue names, each the "name" of a shop in catalogue.json
//   "audioFiles"   array of clip records (sound effects)
//   "musicFiles"   array of clip records (music tracks)
// A clip record is {"audioClip": clip name (required), "audioName": string (optional, the
// clip name when absent; the audio manager overwrites it with the clip name anyway),
// "volume": number from 0 to 1 (default 1), "isLooping": bool (default false)}.
//
// catalogue.json: {"entries": [ENTRY, ...], "shops": [SHOP, ...]}
//   ENTRY {"name": string, unique, non-empty (required),
//          "state": any 32-bit integer or one of "Open", "Level", "Pack", "Divider"
//                   (required; 5 Level, 6 Pack, 7 Divider, any other value is an item),
//          "id": 32-bit integer, "buttonBG": sprite name, "icon": sprite name,
//          "texture": texture name, "audio": clip name, "packTitle": string,
//          "packItems": [entry name, ...]}
//     An item entry needs "buttonBG" and "icon". A Pack needs "packTitle" and "packItems"
//     (an empty array is allowed). An entry listed in a pack's "packItems" needs "id"
//     (1 to the number of FX), "buttonBG" and "icon".
//   SHOP  {"name": string, unique, non-empty, "shopInventory": [entry name, ...]}
//   Entries are referenced by name, so one entry may appear in several lists and is then
//   one shared object. Pack items are resolved one level deep: the "packItems" of an entry
//   reached only as a pack item are checked for type and left unresolved. A shop may hold
//   at most as many item entries as there are FX, since their button IDs are their
//   positions among the shop's item entries, counting from 1.
//   Errors: a null or empty-string reference, an entry object with no fields, an unknown
//   or duplicate name, a pack item id without an FX, a pack that contains itself.
//
// settings.json: an object with any of the keys privacyPolicy, feedServer, timeServer,
//   counterServer, mailHost, mailFrom, mailTo, fontPath (strings) and testMode (bool);
//   mailPort (1 to 65535) and mailPasswordFile (a string);
//   absent keys keep their defaults. The mail password is never stored in it: it comes from
//   the file named by mailPasswordFile or else the environment variable
//   KESTREL_MAIL_PASSWORD, and a "mailFromPassword" key is an error.
//
// Limits, far above what the shipped files use, so that a hostile or broken file costs
// little: each file at most kMaxAssetFileBytes, a pack at most kMaxPackMembers members, a
// shop at most kMaxShopPlaces places in its gallery.
//
// Names of sprites, textures and clips stay inside their folders: no ".." part, no absolute
// path, no NUL byte.
//
// Message shape: `catalogue.json: entry "Tunnel": field "state": expected a number or one
// of Open, Level, Pack, Divider`, `config.json: line 4, column 7: syntax error: ...`.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Catalogue.h"
#include "model/KestrelConfig.h"
#include "platform/core/Result.h"
#include "platform/services/Assets.h"

namespace kestrel {

// A load gives the value, or the problem as one full line: file, entry, field and what is
// wrong. A caller that only reports the problem goes on with the defaults
// (`value_or(Settings{})`).
using platform::Problem;
using platform::Result;

// Each of config.json, catalogue.json and the settings file.
inline constexpr size_t kMaxAssetFileBytes = 1024 * 1024;
// The "packItems" of one entry.
inline constexpr size_t kMaxPackMembers = 256;
// What one shop's gallery shows: each entry of its "shopInventory" and each member of the
// packs it lists, counted every time they are listed.
inline constexpr size_t kMaxShopPlaces = 512;

struct LoadedAssets {
  KestrelConfigRef config;  // never null
  Settings settings;
  std::vector<std::string> errors;  // every problem met, in the order met; each also logged
};

// Loads catalogue.json, config.json and settings.json from `assetsDir` (`settingsFile`,
// when given, replaces the settings path). Each problem is logged as an error and recorded
// in `errors`; the load goes on with what is usable: a bad config.json gives the default
// configuration, a bad catalogue.json a configuration whose Shops_SO is empty (the app starts
// without a gallery), a bad settings file the default settings.
LoadedAssets LoadAssets(const std::filesystem::path& assetsDir,
                        std::optional<std::filesystem::path> settingsFile, int fxCount,
                        platform::AssetStore& assets);

// The shops of a catalogue by name. `fxCount` is the number of FX the playback controller
// has; it bounds pack item ids and the number of item entries of a shop.
Result<std::map<std::string, ShopRef>> LoadCatalogue(std::string_view jsonText,
                                                     std::string_view fileName, int fxCount,
                                                     platform::AssetStore& assets);

// The configuration; the names in Shops_SO are looked up in `shops`.
Result<KestrelConfig> ParseConfig(std::string_view jsonText, std::string_view fileName,
                                  const std::map<std::string, ShopRef>& shops,
                                  platform::AssetStore& assets);

Result<Settings> ParseSettings(std::string_view jsonText, std::string_view fileName);

}  // namespace kestrel
