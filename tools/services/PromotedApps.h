// The maker's other apps as the local services promote them: the feed's records, the names
// of their icon files and their pages. Fictional apps, data only; the icon generator and the
// server both read this one table so that every record has its icon.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::services {

struct PromotedApp {
  std::string_view name;
  // The last piece of the app's page address and its icon's file name without ".png".
  std::string_view slug;
  // The icon's main colour, 0xRRGGBB.
  uint32_t colour;
  std::string_view blurb;
};

inline constexpr std::array<PromotedApp, 8> kPromotedApps{{
    {"Mossy Hollow", "mossy-hollow", 0x3FA34D, "Grow a quiet forest floor, one fern at a time."},
    {"Tideglass", "tideglass", 0x1E9FB5, "Waves that fold and break under your finger."},
    {"Ember Tally", "ember-tally", 0xF0702A, "Keep the little fire alive through the night."},
    {"Moonquill", "moonquill", 0x4B4FC9, "A notebook that writes itself in moonlight."},
    {"Pebblestack", "pebblestack", 0x8A7F74, "Balance smooth river stones as high as they go."},
    {"Starling Sketch", "starling-sketch", 0xF2C12E, "Draw with flocks of birds instead of ink."},
    {"Petalwhirl", "petalwhirl", 0xE5559A, "Spin a flower until its petals take flight."},
    {"Cobalt Orbit", "cobalt-orbit", 0x2F6FE0, "Guide a small moon around its planet."},
}};

}  // namespace kestrel::services
