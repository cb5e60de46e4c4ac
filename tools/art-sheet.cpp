// art-sheet: draws every generated sprite onto one contact-sheet PNG so a person can look at
// the app's art, and prints how long drawing all of it takes. It only reads the art through
// scenes/Art.h and writes nothing but the PNG it is asked for. The FX pictures are drawn by
// the FX's own files, so it links the scene set-up, which links them.
//
// Build (the build builds it too) and run from the repository root:
//   cmake -G Ninja -S . -B build >/dev/null && cmake --build build -j 4 --target kestrel_art_sheet
//   build/kestrel_art_sheet /tmp/art-sheet.png
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scenes/Art.h"

namespace {

using kestrel::platform::Sprite;

// Channels run from 0 to 1 and colour is not multiplied by alpha. Code that adds up samples has to
// weight them by alpha itself.
struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};
// Takes red from the top byte of 0xRRGGBB and blue from the bottom one: 0xF07A32 gives about 0.94,
// 0.48 and 0.20. Alpha is a separate argument because the number has no room for it.
Colour Hex(uint32_t rgb, float alpha = 1) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

// An opaque canvas of float colours, stored row by row from the top left. Drawing goes straight
// into the pixels, so later calls cover earlier ones, and WritePng turns the result into bytes at
// the end.
class Sheet {
 public:
  Sheet(int width, int height, Colour background)
      : width_(width), height_(height), px_(static_cast<size_t>(width * height), background) {}

  // Trims the rectangle to the canvas before looping: x = -10 with a width of 30 fills columns 0
  // to 19. An empty or fully outside rectangle draws nothing.
  void Rect(int x, int y, int w, int h, Colour c) {
    for (int j = std::max(0, y); j < std::min(height_, y + h); ++j)
      for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) Blend(i, j, c, c.a);
  }

  // Draws `s` into the box, nine-sliced when it has borders, tinted by `tint` the way the
  // renderer tints an image; each output pixel averages several bilinear samples so shrunk
  // sprites look as they would on screen.
  void Draw(const Sprite& s, int x, int y, int w, int h, Colour tint = {1, 1, 1, 1}) {
    // Samples per side for one output pixel: the larger shrink factor rounded up, held between 1
    // and 4. A 256-pixel sprite drawn at 150 gives 1.7 and so 2, or four samples a pixel; at 48 it
    // gives 5.3, which is cut to 4. Enlarged sprites use one. The box must have a width and a
    // height above zero, since both are divisors.
    const int n = std::clamp(
        static_cast<int>(std::ceil(std::max(float(s.width) / w, float(s.height) / h))), 1, 4);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        float r = 0, g = 0, b = 0, a = 0;
        for (int sj = 0; sj < n; ++sj) {
          for (int si = 0; si < n; ++si) {
            // Samples sit in the middles of equal parts of the pixel: with n = 2 they are at i +
            // 0.25 and i + 0.75.
            const float u = Slice(i + (si + 0.5f) / n, w, s.width, s.border.left, s.border.right);
            const float v = Slice(j + (sj + 0.5f) / n, h, s.height, s.border.top, s.border.bottom);
            const Colour c = Sample(s, u, v);
            // Weighting by alpha keeps the hidden colour of clear texels out of the average, which
            // would otherwise fringe the edges of a shape.
            r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
          }
        }
        // A fully clear pixel has nothing to draw, and the next line divides by this sum.
        if (a <= 0) continue;
        // Dividing by the summed alpha restores the plain colour, and the coverage goes into the
        // blend instead. With four samples, two opaque white and two clear, the colour is white
        // and the alpha 2 / 4 = 0.5.
        const Colour c{r / a * tint.r, g / a * tint.g, b / a * tint.b, 1};
        Blend(x + i, y + j, c, a / (n * n) * tint.a);
      }
    }
  }

  // Paints each set bit of a 5 x 7 glyph as a square of `scale` pixels, with (x, y) as the
  // top-left corner of the first letter. There is no line wrapping.
  void Text(int x, int y, const std::string& text, Colour c, int scale = 2) {
    for (char ch : text) {
      const auto& glyph = Glyph(ch);
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (glyph[static_cast<size_t>(row)][static_cast<size_t>(col)] == '1')
            Rect(x + col * scale, y + row * scale, scale, scale, c);
      // Five columns and one blank one, so a letter takes 12 pixels across at scale 2.
      x += 6 * scale;
    }
  }

  // Builds and compresses the whole image in memory before opening the file, so a failed
  // compression leaves an existing file at `path` untouched. Returns false when compressing,
  // opening or closing fails.
  bool WritePng(const char* path) const {
    std::vector<unsigned char> raw;
    // Three bytes a pixel and one extra byte for each row: a sheet of 1660 x 2620 needs 2620 *
    // 4981 = 13,050,220 bytes.
    raw.reserve(static_cast<size_t>(height_ * (width_ * 3 + 1)));
    for (int y = 0; y < height_; ++y) {
      // PNG wants a filter type in front of each row; 0 means the bytes follow unfiltered.
      raw.push_back(0);
      for (int x = 0; x < width_; ++x) {
        const Colour& c = px_[static_cast<size_t>(y * width_ + x)];
        for (float v : {c.r, c.g, c.b})
          raw.push_back(static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
      }
    }
    // The size goes in as the room available, which compressBound makes enough for the worst case,
    // and comes back as the length actually used. The buffer is cut to that length before it is
    // written.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
      return false;
    packed.resize(packedSize);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::fwrite(kSignature, 1, 8, f);
    std::vector<unsigned char> header;
    // Width, height and the five bytes after them make up the 13 bytes that an IHDR chunk must
    // have, in this order.
    Put32(header, static_cast<uint32_t>(width_));
    Put32(header, static_cast<uint32_t>(height_));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    // A PNG reader expects the signature, then IHDR first and IEND last, with the pixel data
    // between them.
    Chunk(f, "IHDR", header);
    Chunk(f, "IDAT", packed);
    Chunk(f, "IEND", {});
    // Closing flushes what is still buffered, so a write error can first appear here.
    return std::fclose(f) == 0;
  }

 private:
  // Moves the canvas colour towards `c` by `alpha`: 0.2 under 1.0 at one half becomes 0.6. The
  // canvas stays opaque, so its own alpha is neither read nor changed.
  void Blend(int x, int y, Colour c, float alpha) {
    // Draw does not trim its box, so this test is what keeps a sprite hanging over the edge from
    // writing outside the pixel array.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Colour& d = px_[static_cast<size_t>(y * width_ + x)];
    d.r += (c.r - d.r) * alpha, d.g += (c.g - d.g) * alpha, d.b += (c.b - d.b) * alpha;
  }

  // Maps a position in an output box `size` long onto the sprite, keeping the borders.
  static float Slice(float pos, int size, int spriteSize, int lo, int hi) {
    // Without borders the whole length is scaled evenly.
    if (lo == 0 && hi == 0) return pos * spriteSize / size;
    if (pos < lo) return pos;
    // Borders keep their size in pixels, the far one being measured back from the end of the box.
    // In a box shorter than both borders the near one wins, as it is tested first.
    if (pos >= size - hi) return spriteSize - (size - pos);
    const float middle = float(spriteSize - lo - hi);
    // Spreads the middle of the sprite over what the borders leave. For a sprite 100 long with
    // borders of 40 in a box of 300, position 150 maps to 40 + 110 * 20 / 220 = 50. The max avoids
    // a division by zero when the borders fill the box.
    return lo + (pos - lo) * middle / std::max(1, size - lo - hi);
  }

  // Bilinear sampling at a position in texels, returning plain colour and alpha. Texel centres lie
  // at halves, so u = 10.5 reads texel 10 alone and u = 11 mixes texels 10 and 11 equally. The
  // clamps repeat the edge texels beyond the sprite.
  static Colour Sample(const Sprite& s, float u, float v) {
    const float fx = std::clamp(u - 0.5f, 0.0f, s.width - 1.0f),
                fy = std::clamp(v - 0.5f, 0.0f, s.height - 1.0f);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    // On the last column or row there is no neighbour, so the same texel is used twice.
    const int x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
    const float tx = fx - x0, ty = fy - y0;
    Colour out{0, 0, 0, 0};
    auto add = [&](int x, int y, float wt) {
      const uint32_t p = s.pixels[static_cast<size_t>(y * s.width + x)];
      // Weight times alpha, so the colour sums below favour the more opaque texels. Red is in the
      // lowest byte of a sprite pixel and alpha in the highest.
      const float a = (p >> 24) / 255.0f * wt;
      out.r += (p & 255) / 255.0f * a, out.g += ((p >> 8) & 255) / 255.0f * a,
          out.b += ((p >> 16) & 255) / 255.0f * a;
      out.a += a;
    };
    add(x0, y0, (1 - tx) * (1 - ty)), add(x1, y0, tx * (1 - ty)), add(x0, y1, (1 - tx) * ty),
        add(x1, y1, tx * ty);
    // Turns the weighted sums back into plain colour; where all four texels are clear the result
    // stays zero.
    if (out.a > 0) out.r /= out.a, out.g /= out.a, out.b /= out.a;
    return out;
  }

  // Most significant byte first, as PNG stores its numbers, whatever the machine's own order: 1660
  // is written as 00 00 06 7C.
  static void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(v >> shift));
  }
  // Writes length, type, data and checksum. The length counts the data alone, while the checksum
  // covers the type and the data, which is why those two are joined first. `type` must have four
  // characters.
  static void Chunk(FILE* f, const char* type, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    std::vector<unsigned char> length;
    Put32(length, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> crc;
    Put32(crc, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    std::fwrite(length.data(), 1, 4, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fwrite(crc.data(), 1, 4, f);
  }

  // Returns a reference into tables that last as long as the program, so callers need not copy.
  // Rows run from top to bottom and '1' marks a painted cell.
  static const std::array<std::string, 7>& Glyph(char ch) {
    static const std::map<char, std::array<std::string, 7>> kFont{
        {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
        {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
        {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
        {'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
        {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
        {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
        {'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
        {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
        {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
        {'J', {"00111", "00010", "00010", "00010", "00010", "10010", "01100"}},
        {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
        {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
        {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
        {'N', {"10001", "10001", "11001", "10101", "10011", "10001", "10001"}},
        {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
        {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
        {'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
        {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
        {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
        {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
        {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
        {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
        {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
        {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
        {'Y', {"10001", "10001", "10001", "01010", "00100", "00100", "00100"}},
        {'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
        {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
        {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
        {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
        {'3', {"11111", "00010", "00100", "00010", "00001", "10001", "01110"}},
        {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
        {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
        {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
        {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
        {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
        {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
        {'_', {"00000", "00000", "00000", "00000", "00000", "00000", "11111"}},
        {'/', {"00001", "00001", "00010", "00100", "01000", "10000", "10000"}},
        {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
        {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
        {':', {"00000", "01100", "01100", "00000", "01100", "01100", "00000"}},
        {'(', {"00010", "00100", "01000", "01000", "01000", "00100", "00010"}},
        {')', {"01000", "00100", "00010", "00010", "00010", "00100", "01000"}},
    };
    static const std::array<std::string, 7> kBlank{"00000", "00000", "00000", "00000",
                                                   "00000", "00000", "00000"};
    // The font has capitals only, so lower-case names are raised first. A character without a
    // glyph, such as the comma in the headings, is drawn as a blank of normal width.
    const char up = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    auto it = kFont.find(up);
    return it == kFont.end() ? kBlank : it->second;
  }

  int width_, height_;
  std::vector<Colour> px_;
};

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// Times the drawing, prints the figures, then lays out the sheet from top to bottom and writes it.
// A sheet that cannot be written makes the exit code 1, after the timings have been printed.
int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "/tmp/art-sheet.png";
  const std::vector<std::string> names = kestrel::KestrelArtNames();

  // Timing: everything drawn, several rounds, on this one thread.
  std::vector<double> rounds;
  // The shortest time seen for each sprite over the rounds, which is least disturbed by whatever
  // else the machine is doing.
  std::map<std::string, double> fastest;
  for (int round = 0; round < 15; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
      const auto t0 = std::chrono::steady_clock::now();
      (void)kestrel::MakeKestrelSprite(name);
      const double ms = Milliseconds(std::chrono::steady_clock::now() - t0);
      // The first round inserts the time; in later rounds the entry exists, emplace leaves it
      // alone, and the smaller value is kept by hand.
      auto [it, fresh] = fastest.emplace(name, ms);
      if (!fresh) it->second = std::min(it->second, ms);
    }
    rounds.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
  }
  // Once sorted, the front is the fastest round and index 15 / 2 = 7 is the median.
  std::sort(rounds.begin(), rounds.end());
  kestrel::platform::AssetStore store;
  const auto addStart = std::chrono::steady_clock::now();
  kestrel::AddKestrelArt(store);
  const double addMs = Milliseconds(std::chrono::steady_clock::now() - addStart);
  std::printf(
      "%zu sprites: all drawn in %.1f ms (fastest of %zu rounds), %.1f ms median; AddKestrelArt "
      "%.1f ms\n",
      names.size(), rounds.front(), rounds.size(), rounds[rounds.size() / 2], addMs);
  for (const std::string& name : names)
    std::printf("  %-20s %6.2f ms\n", name.c_str(), fastest[name]);

  std::map<std::string, Sprite> art;
  // Draws each sprite once more and keeps a copy, so the references handed out below stay valid
  // until the end of main.
  for (const std::string& name : names) art.emplace(name, *kestrel::MakeKestrelSprite(name));
  // A name that is not in KestrelArtNames makes at() throw, so the names written out below have to
  // match that list.
  auto sprite = [&](const std::string& name) -> const Sprite& { return art.at(name); };

  const Colour ink = Hex(0xF5F6F8), muted = Hex(0xA3A7B1), darkGrey = Hex(0x24262D);
  const Colour lightBg = Hex(0xF2F3F5), accent = Hex(0xF07A32), textDark = Hex(0x16181D);
  // The size is fixed while the sections move down with `y`. Whatever falls past the bottom is
  // dropped without a message, so more rows of sprites may need a taller sheet.
  Sheet sheet(1660, 2620, Hex(0x101114));
  int y = 24;
  char title[128];
  std::snprintf(title, sizeof title, "KESTREL ART  %zu SPRITES  %.1f MS", names.size(),
                rounds.front());
  sheet.Text(40, y, title, ink, 3);
  y += 50;

  // Shapes at their own size, white on dark grey, with their names.
  sheet.Text(40, y, "SHAPES (OWN SIZE)", muted);
  y += 26;
  int x = 40;
  for (const char* name :
       {"card", "button", "pill", "circle", "ring", "sheet", "slider_track", "shadow"}) {
    const Sprite& s = sprite(name);
    if (std::string(name) == "shadow")
      sheet.Rect(x - 8, y - 8, s.width + 16, s.height + 16, lightBg);
    sheet.Draw(s, x, y, s.width, s.height);
    sheet.Text(x, y + 192, name, muted);
    // A narrow sprite still takes 150 pixels, because its label can be wider than itself:
    // "slider_track" is 12 letters of 12 pixels, or 144.
    x += std::max(s.width, 150) + 30;
  }
  y += 226;

  // The shapes stretched and tinted as the screens use them.
  sheet.Text(40, y, "IN USE (NINE-SLICED AND TINTED)", muted);
  y += 26;
  sheet.Rect(40, y, 1320, 420, lightBg);
  const int spread = kestrel::kCardShadowSpread;
  // The shadow's box is the card's 300-pixel box grown by the spread on every side and moved 6
  // pixels down. Shadow, card and picture have to be drawn in that order, each over the last.
  sheet.Draw(sprite("shadow"), 80 - spread, y + 40 - spread + 6, 300 + 2 * spread,
             300 + 2 * spread);
  sheet.Draw(sprite("card"), 80, y + 40, 300, 300, Hex(0xFFFFFF));
  sheet.Draw(sprite("fx/aurora"), 80, y + 40, 300, 300);
  sheet.Draw(sprite("button"), 440, y + 40, 400, 120, accent);
  sheet.Text(560, y + 90, "RATE US", Hex(0xFFFFFF), 3);
  sheet.Draw(sprite("pill"), 440, y + 200, 360, 64, Hex(0x16181D, 0.85f));
  sheet.Text(470, y + 225, "SOUND IS ON", Hex(0xFFFFFF), 2);
  sheet.Draw(sprite("slider_track"), 440, y + 320, 600, 8, Hex(0xD8DAE0));
  sheet.Draw(sprite("slider_track"), 440, y + 320, 380, 8, accent);
  // The filled part ends at 440 + 380 = 820, which is also the middle of the 40-pixel knob;
  // vertically both centre on y + 324.
  sheet.Draw(sprite("circle"), 800, y + 304, 40, 40, Hex(0xFFFFFF));
  sheet.Draw(sprite("circle"), 900, y + 190, 140, 140, darkGrey);
  sheet.Draw(sprite("ring"), 900, y + 190, 140, 140, accent);
  // Centred in the 140-pixel circle by a margin of (140 - 96) / 2 = 22.
  sheet.Draw(sprite("icon_speed"), 922, y + 212, 96, 96, Hex(0xFFFFFF));
  sheet.Draw(sprite("sheet"), 1080, y + 40, 260, 380, darkGrey);
  sheet.Draw(sprite("circle"), 1100, y + 60, 28, 28, Hex(0xFF3B30));
  sheet.Draw(sprite("icon_sound_on"), 1110, y + 120, 64, 64, ink);
  sheet.Draw(sprite("icon_light"), 1110, y + 200, 64, 64, ink);
  sheet.Draw(sprite("icon_privacy"), 1110, y + 280, 64, 64, ink);
  y += 450;

  // Icons: white on dark grey, tinted on the light background, and small.
  sheet.Text(40, y, "ICONS 96 PX: WHITE ON DARK, TINTED ON LIGHT, AND AT 48 PX", muted);
  y += 26;
  std::vector<std::string> icons;
  // Finding the prefix at position 0 means the name starts with it, so new icons appear on the
  // sheet without a change here.
  for (const std::string& name : names)
    if (name.rfind("icon_", 0) == 0) icons.push_back(name);
  for (size_t i = 0; i < icons.size(); ++i) {
    // Six to a row: icon 7 goes to column 1 of row 1, at x = 260 and 170 pixels down.
    const int cx = 40 + static_cast<int>(i % 6) * 220, cy = y + static_cast<int>(i / 6) * 170;
    sheet.Rect(cx, cy, 112, 112, darkGrey);
    sheet.Draw(sprite(icons[i]), cx + 8, cy + 8, 96, 96);
    sheet.Rect(cx + 112, cy, 56, 112, lightBg);
    sheet.Draw(sprite(icons[i]), cx + 116, cy + 8, 48, 48, textDark);
    sheet.Draw(sprite(icons[i]), cx + 116, cy + 60, 48, 48, accent);
    // Drops the five characters of "icon_" from the label.
    sheet.Text(cx, cy + 122, icons[i].substr(5), muted);
  }
  // Adding 5 before dividing rounds up to whole rows, so 13 icons take 3 rows and 12 take 2.
  y += static_cast<int>((icons.size() + 5) / 6) * 170 + 10;

  // The app icon at its own size, the loading screen's 240 px, and small.
  sheet.Text(40, y, "APP ICON: 256, 120, 60 PX", muted);
  y += 26;
  sheet.Draw(sprite("kestrel_icon"), 40, y, 256, 256);
  sheet.Draw(sprite("kestrel_icon"), 330, y, 120, 120);
  sheet.Rect(330, y + 136, 120, 120, lightBg);
  sheet.Draw(sprite("kestrel_icon"), 360, y + 166, 60, 60);

  // A gallery corner at half size: three columns of 300 px cards with 40 px gutters.
  sheet.Text(500, y - 26, "GALLERY AT HALF SIZE", muted);
  sheet.Rect(500, y, 860, 256 + 0, Hex(0x000000));
  const std::array<const char*, 3> row{"fx/plasma", "fx/starfield", "fx/tunnel"};
  for (size_t i = 0; i < row.size(); ++i) {
    // A step of 170 leaves 20 pixels between cards of 150, half of the real gutter. The card goes
    // first, so it shows wherever the picture is clear.
    sheet.Draw(sprite("card"), 520 + static_cast<int>(i) * 170, y + 20, 150, 150, darkGrey);
    sheet.Draw(sprite(row[i]), 520 + static_cast<int>(i) * 170, y + 20, 150, 150);
    sheet.Text(520 + static_cast<int>(i) * 170, y + 182, std::string(row[i]).substr(3), muted);
  }
  y += 290;

  sheet.Text(40, y, "FX THUMBNAILS (OWN SIZE)", muted);
  y += 26;
  std::vector<std::string> thumbs;
  for (const std::string& name : names)
    if (name.rfind("fx/", 0) == 0) thumbs.push_back(name);
  for (size_t i = 0; i < thumbs.size(); ++i) {
    // The sixth column ends at 40 + 5 * 270 + 256 = 1646, just inside the sheet's 1660, so neither
    // the step nor the column count can grow without widening the sheet.
    const int cx = 40 + static_cast<int>(i % 6) * 270, cy = y + static_cast<int>(i / 6) * 296;
    sheet.Draw(sprite(thumbs[i]), cx, cy, 256, 256);
    sheet.Text(cx, cy + 264, thumbs[i].substr(3), muted);
  }
  if (!sheet.WritePng(out)) {
    std::fprintf(stderr, "art-sheet: could not write %s\n", out);
    return 1;
  }
  std::printf("contact sheet: %s\n", out);
  return 0;
}
