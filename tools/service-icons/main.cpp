// kestrel-service-icons: draws the icons of the promoted apps that the local services serve,
// 256 x 256 PNG files named after each app, and the two broken fixtures beside them:
// bomb.png (a small valid PNG whose header claims 20000 x 20000 pixels) and broken.png (the
// PNG signature followed by garbage). Deterministic; it writes nothing but those files.
//
//   kestrel_service_icons OUTDIR
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fx/effects/kit/Picture.h"
#include "platform/services/PngFiles.h"
#include "services/PromotedApps.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel;

// The signed distance of an icon's emblem (negative inside), in pixels.
using Emblem = std::function<float(V2)>;

float Leaf(V2 p) {
  // Two discs overlapping in a lens, turned by 45 degrees, with its midrib cut out.
  const V2 q = Rotate(p - V2{128, 128}, Polar(1, kPi / 4));
  const float lens = std::max(Len(q - V2{0, 62}) - 100, Len(q + V2{0, 62}) - 100);
  const float rib = SdSegment(q, {-70, 0}, {64, 0}) - 3.5f;
  const float stem = SdSegment(q, {-96, 0}, {-60, 0}) - 5.0f;
  return std::min(std::max(lens, -rib), stem);
}

float Waves(V2 p) {
  // Three wavy bands across a disc, each a little further along the swell.
  float bands = 1e9f;
  for (int i = 0; i < 3; ++i) {
    const float y = 92.0f + 36.0f * static_cast<float>(i);
    const float crest =
        y + 12.0f * std::sin(p.x / 256.0f * kTau * 1.6f + 0.9f * static_cast<float>(i));
    // The slope of the curve shrinks the vertical distance to roughly the true one.
    const float slope = 12.0f * kTau * 1.6f / 256.0f;
    bands =
        std::min(bands, std::fabs(p.y - crest) / std::sqrt(1.0f + slope * slope * 0.5f) - 10.0f);
  }
  return std::max(bands, Len(p - V2{128, 128}) - 92.0f);
}

float Flame(V2 p) {
  // A drop whose tip leans and curls: the upper part is shifted sideways as it rises.
  const float lean = 26.0f * Smoothstep(175.0f, 40.0f, p.y) * Smoothstep(175.0f, 40.0f, p.y);
  const V2 q{p.x - lean, p.y};
  const float outer = SdTaper(q, {120, 172}, 54, {124, 40}, 3);
  const float inner = SdTaper(q - V2{4, 0}, {120, 186}, 24, {122, 120}, 2);
  return std::max(outer, -inner);
}

float Crescent(V2 p) {
  const float moon = std::max(Len(p - V2{118, 136}) - 80, -(Len(p - V2{156, 110}) - 66));
  const float star1 = Len(p - V2{188, 82}) - 7;
  const float star2 = Len(p - V2{206, 122}) - 4.5f;
  return std::min({moon, star1, star2});
}

float Stones(V2 p) {
  const float low = SdEllipse(p - V2{128, 186}, 78, 30);
  const float mid = SdEllipse(p - V2{122, 134}, 58, 24) + 0.0f;
  const float top = SdEllipse(p - V2{132, 90}, 38, 18);
  // A thin gap between stones keeps them apart.
  const float gap = 5.0f;
  return std::min({std::max(low, -(mid - gap)), std::max(mid, -(top - gap)), top});
}

float Star(V2 p) {
  std::array<V2, 10> points;
  for (size_t i = 0; i < points.size(); ++i) {
    const float radius = i % 2 == 0 ? 96.0f : 40.0f;
    points[i] = V2{128, 136} + Polar(radius, -kPi / 2 + static_cast<float>(i) * kPi / 5);
  }
  return SdPolygon(p, points) - 4.0f;
}

float Flower(V2 p) {
  const V2 q = p - V2{128, 128};
  float petals = 1e9f;
  for (int i = 0; i < 6; ++i) {
    const V2 turned = Rotate(q, Polar(1, static_cast<float>(i) * kTau / 6 + 0.3f));
    petals = std::min(petals, SdEllipse(turned - V2{0, -56}, 27, 50));
  }
  // The heart is a disc of its own, set off from the petals by a ring of the background.
  const float heart = Len(q) - 22;
  return std::min(std::max(petals, -(heart - 8)), heart);
}

float Orbit(V2 p) {
  const float planet = Len(p - V2{128, 128}) - 50;
  const V2 q = Rotate(p - V2{128, 128}, Polar(1, -0.45f));
  const float ring = std::fabs(SdEllipse(q, 100, 34)) - 5;
  // In front (the lower half) the ring cuts a gap into the planet; behind, the planet cuts
  // one into the ring.
  const bool front = q.y > 0;
  const float planetShown = front ? std::max(planet, -(ring - 5)) : planet;
  const float ringShown = front ? ring : std::max(ring, -(planet - 5));
  const float moon = Len(p - V2{206, 72}) - 13;
  return std::min({planetShown, ringShown, moon});
}

Emblem EmblemOf(std::string_view slug) {
  if (slug == "mossy-hollow") return Leaf;
  if (slug == "tideglass") return Waves;
  if (slug == "ember-tally") return Flame;
  if (slug == "moonquill") return Crescent;
  if (slug == "pebblestack") return Stones;
  if (slug == "starling-sketch") return Star;
  if (slug == "petalwhirl") return Flower;
  return Orbit;
}

// The app's colour as a lit background, its emblem in near-white with a soft shadow.
Picture DrawIcon(const services::PromotedApp& app) {
  const Colour base = Hex(app.colour);
  const Colour light = Mix(base, Hex(0xFFFFFF), 0.35f);
  const Colour dark = Mix(base, Hex(0x000000), 0.35f);
  const Emblem emblem = EmblemOf(app.slug);
  Picture pic;
  pic.Fill([&](V2 p, Colour& c) {
    c = Ramp(light, base, dark, Clamp01((p.x * 0.3f + p.y) / (256.0f * 1.3f)));
    Glow(c, Hex(0xFFFFFF), 0.12f * std::exp(-Dot(p - V2{70, 50}, p - V2{70, 50}) / 8000.0f));
    const float shadow = emblem(p - V2{-2, 6});
    Over(c, dark * 0.7f, 0.35f * (1.0f - Smoothstep(-4.0f, 10.0f, shadow)));
    const float d = emblem(p);
    Over(c, Mix(Hex(0xFFFDF7), Mix(Hex(0xFFFFFF), base, 0.18f), Clamp01(p.y / 256.0f)),
         Coverage(d));
  });
  return pic;
}

bool WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void AppendChunk(std::string& png, std::string_view type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(v >> shift));
  };
  be32(static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type) + data;
  png += typed;
  be32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// 20000 x 20000 one-bit grey pixels, all black: 50 MB once inflated, about 50 kB on disk.
std::string DecompressionBomb() {
  constexpr uint32_t kSide = 20000;
  std::string header;
  for (uint32_t v : {kSide, kSide})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(v >> shift));
  header += std::string{'\x01', '\x00', '\x00', '\x00', '\x00'};  // 1 bit, grey, no interlace
  std::string compressed;
  z_stream zs{};
  deflateInit(&zs, Z_BEST_COMPRESSION);
  const std::vector<Bytef> row(1 + kSide / 8, 0);  // filter byte "none", then the pixels
  std::vector<Bytef> out(64 * 1024);
  for (uint32_t y = 0; y < kSide; ++y) {
    zs.next_in = const_cast<Bytef*>(row.data());
    zs.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == kSide ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, flush);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  std::string png(kPngSignature);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", compressed);
  AppendChunk(png, "IEND", "");
  return png;
}

std::string Broken() {
  std::string png(kPngSignature);
  Dice dice(7);
  for (int i = 0; i < 512; ++i) png.push_back(static_cast<char>(dice.Below(256)));
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel_service_icons OUTDIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& app : services::kPromotedApps) {
    const platform::Sprite sprite = DrawIcon(app).Finish(0.0f);
    const fs::path file = dir / (std::string(app.slug) + ".png");
    if (auto written = platform::WritePng(file, sprite.width, sprite.height, sprite.pixels);
        !written) {
      std::fprintf(stderr, "kestrel_service_icons: %s\n", written.problem().c_str());
      return 1;
    }
  }
  if (!WriteFile(dir / "bomb.png", DecompressionBomb()) ||
      !WriteFile(dir / "broken.png", Broken())) {
    std::fprintf(stderr, "kestrel_service_icons: cannot write the fixtures in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
