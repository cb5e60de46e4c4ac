// Promotion feeds for tests, answered by the HTTP double: apps with generated icons (a
// square of the app's colour with a pale disc), the feed document that lists them, and the
// scripts that serve both at the addresses the shipped settings and the harness's identity
// give. Nothing here reaches a network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/RecordingHttp.h"
#include "platform/services/Assets.h"
#include "promo/AppData.h"

namespace kestrel::testing {

// The feed of the shipped settings (feedServer) for the harness's app.kestrel.fx.
inline const std::string kFeedAddress = "https://kestrel.invalid/crosspromo/app.kestrel.fx.json";

struct TestApp {
  AppData record;
  platform::SpriteRef icon;
  // The icon's colour, bytes R, G, B.
  uint32_t rgb = 0;
};

// An icon of `side` pixels: the colour, with a disc of white over its middle half.
inline platform::SpriteRef GeneratedIcon(const std::string& name, uint32_t rgb, int side = 128) {
  platform::Sprite icon;
  icon.name = name;
  icon.width = icon.height = side;
  icon.pixels.resize(static_cast<size_t>(side) * static_cast<size_t>(side));
  const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  const uint32_t fill = 0xFF000000u | b << 16 | g << 8 | r;
  const float middle = static_cast<float>(side) / 2;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - middle;
      const float dy = static_cast<float>(y) + 0.5f - middle;
      const bool disc = dx * dx + dy * dy < middle * middle / 4;
      icon.pixels[static_cast<size_t>(y * side + x)] = disc ? 0xFFF0F0F0u : fill;
    }
  }
  return std::make_shared<const platform::Sprite>(std::move(icon));
}

// `count` apps (at most six) with distinct colours and names of one to three lines.
inline std::vector<TestApp> Apps(size_t count = 6) {
  struct Seed {
    const char* name;
    const char* slug;
    uint32_t rgb;
  };
  static constexpr Seed kSeeds[] = {
      {"Pixel Pets", "pixel-pets", 0x2E86DE},
      {"Word Garden", "word-garden", 0x27AE60},
      {"Moon Runner", "moon-runner", 0x8E44AD},
      {"Tiny Chess", "tiny-chess", 0xC0392B},
      {"Sudoku Seaside Sunrise Edition Deluxe", "sudoku", 0xD35400},
      {"Calm", "calm", 0x16A085},
  };
  std::vector<TestApp> apps;
  for (size_t i = 0; i < count && i < std::size(kSeeds); ++i) {
    const Seed& seed = kSeeds[i];
    const std::string slug = seed.slug;
    apps.push_back({.record = {.icon = "https://kestrel.invalid/icons/" + slug + ".png",
                               .link = "https://play.example/store/" + slug,
                               .name = seed.name},
                    .icon = GeneratedIcon("icon/" + slug, seed.rgb),
                    .rgb = seed.rgb});
  }
  return apps;
}

inline std::string FeedDocument(const std::vector<TestApp>& apps) {
  nlohmann::json items = nlohmann::json::array();
  for (const TestApp& app : apps) {
    items.push_back(
        {{"name", app.record.name}, {"icon", app.record.icon}, {"link", app.record.link}});
  }
  return nlohmann::json{{"Items", items}}.dump();
}

struct FeedTiming {
  // Seconds each answer takes after its request.
  double feed = 0;
  std::vector<double> icons{};
};

// Serves the feed document of `apps` and each app's icon.
inline void ServeFeed(platform::RecordingHttpClient& http, const std::vector<TestApp>& apps,
                      const FeedTiming& timing = {}) {
  using Answer = platform::RecordingHttpClient::Answer;
  http.Script(kFeedAddress,
              Answer{platform::RecordingHttpClient::Body(FeedDocument(apps)), timing.feed});
  for (size_t i = 0; i < apps.size(); ++i) {
    const double delay = i < timing.icons.size() ? timing.icons[i] : 0;
    http.Script(apps[i].record.icon,
                Answer{platform::RecordingHttpClient::Image(apps[i].icon), delay});
  }
}

}  // namespace kestrel::testing
