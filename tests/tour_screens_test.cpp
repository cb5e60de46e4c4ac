// A headless tour as a person would take it, by coordinates: the gallery, a tap on the
// first card, the tutorial, Start, the FX playing; its screenshots must decode at the
// logical size and differ where the screens differ, and the gallery's pictures round off
// with their cards.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "process.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

struct Picture {
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface{nullptr, SDL_FreeSurface};
  int width() const { return surface->w; }
  int height() const { return surface->h; }
  // Mean absolute difference per channel, 0 to 255, over a rectangle (y down).
  static double Difference(const Picture& a, const Picture& b, int x, int y, int w, int h) {
    double sum = 0;
    for (int row = y; row < y + h; ++row) {
      const auto* pa = static_cast<const uint8_t*>(a.surface->pixels) + row * a.surface->pitch;
      const auto* pb = static_cast<const uint8_t*>(b.surface->pixels) + row * b.surface->pitch;
      for (int col = x * 4; col < (x + w) * 4; ++col) sum += std::abs(pa[col] - pb[col]);
    }
    return sum / (static_cast<double>(w) * h * 4);
  }
  // Mean of the red, green and blue channels, 0 to 255, over a rectangle (y down).
  double Brightness(int x, int y, int w, int h) const {
    double sum = 0;
    for (int row = y; row < y + h; ++row) {
      const auto* p = static_cast<const uint8_t*>(surface->pixels) + row * surface->pitch;
      for (int col = x; col < x + w; ++col) sum += p[col * 4] + p[col * 4 + 1] + p[col * 4 + 2];
    }
    return sum / (static_cast<double>(w) * h * 3);
  }
};

Picture Load(const fs::path& file) {
  Picture p;
  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (loaded) {
    p.surface.reset(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0));
    SDL_FreeSurface(loaded);
  }
  return p;
}

TEST(TourScreensTest, TheMainLoopByCoordinatesGivesThreeDifferentScreens) {
  std::string pattern = (fs::temp_directory_path() / "kestrel-tour-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  // The first card of the gallery sits under the top bar, its "Level 1" heading and the
  // gaps: centred at (200, 512). The tutorial's Start button is centred at (540, 1080).
  std::ofstream(dir / "tour.kes") << "wait 6.5\nscreenshot " << (dir / "gallery.png").string()
                                  << "\ntap 200 512\nwait 0.5\nscreenshot "
                                  << (dir / "tutorial.png").string()
                                  << "\ntap 540 1080\nwait 2\nscreenshot "
                                  << (dir / "playing.png").string() << "\n";
  const auto run =
      testing::RunProcess({KESTREL_BINARY, "--headless", "--script", (dir / "tour.kes").string(),
                           "--prefs", (dir / "prefs.json").string()},
                          dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const Picture gallery = Load(dir / "gallery.png");
  const Picture tutorial = Load(dir / "tutorial.png");
  const Picture playing = Load(dir / "playing.png");
  for (const Picture* p : {&gallery, &tutorial, &playing}) {
    ASSERT_TRUE(p->surface) << IMG_GetError();
    EXPECT_EQ(p->width(), 1080);
    EXPECT_EQ(p->height(), 1920);
  }
  // The first card's picture rounds off with the card: its top corners show the black
  // background, while its top edge further in shows the picture.
  EXPECT_LT(gallery.Brightness(50, 336, 4, 4), 8) << "top-left corner";
  EXPECT_LT(gallery.Brightness(346, 336, 4, 4), 8) << "top-right corner";
  EXPECT_GT(gallery.Brightness(180, 336, 40, 4), 40) << "top edge";
  // The first card is a picture in the gallery and under the tutorial's scrim after.
  EXPECT_GT(Picture::Difference(gallery, tutorial, 50, 336, 300, 300), 8);
  // The tutorial's Start button is gone once the FX plays.
  EXPECT_GT(Picture::Difference(tutorial, playing, 290, 1010, 500, 140), 8);
  // The countdown shows top-right only while playing.
  EXPECT_GT(Picture::Difference(tutorial, playing, 800, 40, 240, 120), 8);
  // The option buttons at the bottom are on both: inside the speed button's circle, beside
  // its value, the two screens agree.
  EXPECT_LT(Picture::Difference(tutorial, playing, 238, 1646, 16, 16), 1);
  // Behind the buttons the FX screen is black in the tutorial and the FX while playing.
  EXPECT_GT(Picture::Difference(tutorial, playing, 0, 400, 1080, 400), 8);

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace kestrel
