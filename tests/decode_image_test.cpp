// Pictures decoded from memory: the header decides the format and the size before any
// pixel is decoded, and everything that is not a whole PNG or JPEG is a problem naming it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services/FileLimits.h"
#include "platform/services/PngFiles.h"

namespace kestrel::platform {
namespace {

constexpr uint32_t kTeal = 0xFF808000;  // bytes R 0, G 128, B 128, A 255

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A real PNG of one colour, as WritePng makes it.
std::string PngBytes(int width, int height) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("kestrel-decode-" + std::to_string(getpid()) + ".png");
  std::vector<uint32_t> pixels(static_cast<size_t>(width * height), kTeal);
  EXPECT_TRUE(WritePng(file, width, height, pixels).ok());
  std::string bytes = ReadBytes(file);
  std::filesystem::remove(file);
  return bytes;
}

// A real JPEG of one colour, as SDL_image writes it.
std::string JpegBytes(int width, int height) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 128, 128));
  std::vector<char> buffer(64 * 1024);
  SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_EQ(IMG_SaveJPG_RW(surface, out, 0, 90), 0) << IMG_GetError();
  const auto length = static_cast<size_t>(SDL_RWtell(out));
  SDL_RWclose(out);
  SDL_FreeSurface(surface);
  return std::string(buffer.data(), length);
}

// A PNG signature and IHDR chunk claiming a size, with nothing after.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  bytes += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA, then the CRC would follow
  return bytes;
}

// A JPEG start, an APP0 segment, then a baseline frame header claiming a size.
std::string JpegFrameOnly(uint16_t width, uint16_t height) {
  std::string bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
  bytes += std::string("\xFF\xC0\0\x0B\x08", 5);
  bytes += static_cast<char>(height >> 8);
  bytes += static_cast<char>(height & 0xFF);
  bytes += static_cast<char>(width >> 8);
  bytes += static_cast<char>(width & 0xFF);
  bytes += std::string("\x01\x01\x11\0", 4);
  return bytes;
}

struct Case {
  const char* what;
  std::string bytes;
  int maxSide;
  // The problem after "icon: ", or its start when `prefixOnly`; empty: it decodes.
  std::string problem;
  bool prefixOnly = false;
  int width = 0, height = 0;
};

TEST(DecodeImage, ReadsTheHeaderFirstAndRefusesWhatItCannotTake) {
  const std::string png = PngBytes(4, 3);
  const Case cases[] = {
      {"a PNG decodes to its pixels", png, 1024, "", false, 4, 3},
      {"a PNG as wide as the limit decodes", png, 4, "", false, 4, 3},
      {"a JPEG decodes", JpegBytes(16, 8), 1024, "", false, 16, 8},
      {"a PNG one pixel wider than the limit is refused", png, 3,
       "the image is 4 x 3 pixels, over the limit of 3 x 3"},
      {"a decompression bomb is refused from its header", PngHeaderOnly(20000, 20000), 1024,
       "the image is 20000 x 20000 pixels, over the limit of 1024 x 1024"},
      {"a JPEG frame too wide is refused from its header", JpegFrameOnly(2000, 16), 1024,
       "the image is 2000 x 16 pixels, over the limit of 1024 x 1024"},
      {"a PNG header without its pixels does not decode", PngHeaderOnly(8, 8), 1024,
       "the image could not be decoded: ", true},
      {"a truncated PNG does not decode", png.substr(0, png.size() / 2), 1024,
       "the image could not be decoded: ", true},
      // SDL_image's reader ignores short reads: handed these bytes, libpng spins for ever.
      {"a PNG chunk claiming more bytes than follow is refused before decoding",
       png.substr(0, 33) + std::string("\0\0\0\x64tEXtabc", 11), 1024,
       "the image could not be decoded: the PNG data is cut short: its tEXt chunk runs past "
       "the end"},
      {"a PNG signature then garbage", std::string("\x89PNG\r\n\x1a\ngarbage, garbage", 24), 1024,
       "the PNG image has no valid header"},
      {"a PNG header of no width", PngHeaderOnly(0, 5), 1024,
       "the PNG image's header gives no valid size"},
      {"a JPEG whose scan comes before any frame", std::string("\xFF\xD8\xFF\xDA\0\x02", 6), 1024,
       "the JPEG image has no valid frame header"},
      {"a GIF", std::string("GIF89a\x01\0\x01\0", 10), 1024, "not a PNG or JPEG image"},
      {"nothing at all", std::string(), 1024, "not a PNG or JPEG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Sprite> decoded = DecodeImage(c.bytes, "icon", c.maxSide);
    if (c.problem.empty()) {
      ASSERT_TRUE(decoded.ok()) << decoded.problem();
      EXPECT_EQ(decoded->name, "icon");
      EXPECT_EQ(decoded->width, c.width);
      EXPECT_EQ(decoded->height, c.height);
      ASSERT_EQ(decoded->pixels.size(), static_cast<size_t>(c.width * c.height));
      // JPEG is lossy: its colour is near the one written, not exact.
      const uint32_t pixel = decoded->pixels[0];
      EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 4);
      EXPECT_EQ(pixel >> 24, 0xFFu);
    } else if (c.prefixOnly) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.problem().rfind("icon: " + c.problem, 0), 0u) << decoded.problem();
    } else {
      EXPECT_EQ(decoded.problem(), "icon: " + c.problem);
    }
  }
}

// Sprite and thumbnail files: read only when regular, and held to the sprite size limit
// from their header.
TEST(ReadPng, ReadsARegularFileWithinTheSizeLimitAndRefusesTheRest) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kestrel-readpng-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&dir](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  const auto fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir / "folder.png";
  std::filesystem::create_directory(folder);
  const int side = kMaxSpriteSide;
  const std::string limit = std::to_string(side) + " x " + std::to_string(side);

  struct FileCase {
    const char* what;
    std::filesystem::path file;
    // The problem after "the picture <file>: ", or its start when `prefixOnly`; empty: it
    // decodes.
    std::string problem;
    bool prefixOnly = false;
    int width = 0, height = 0;
  };
  const FileCase cases[] = {
      {"a PNG", write("small.png", PngBytes(4, 3)), "", false, 4, 3},
      {"a PNG as wide as the limit", write("wide.png", PngBytes(side, 1)), "", false, side, 1},
      {"a JPEG, told by its bytes", write("photo.png", JpegBytes(16, 8)), "", false, 16, 8},
      {"a PNG a pixel wider than the limit",
       write("wider.png", PngHeaderOnly(static_cast<uint32_t>(side) + 1, 1)),
       "the image is " + std::to_string(side + 1) + " x 1 pixels, over the limit of " + limit},
      {"a decompression bomb, refused from its header",
       write("bomb.png", PngHeaderOnly(20000, 20000)),
       "the image is 20000 x 20000 pixels, over the limit of " + limit},
      {"a JPEG frame too tall", write("tall.jpg", JpegFrameOnly(16, 9000)),
       "the image is 16 x 9000 pixels, over the limit of " + limit},
      {"a PNG header without its pixels", write("header.png", PngHeaderOnly(8, 8)),
       "the image could not be decoded: ", true},
      // The file's own reader ignores short reads too: libpng would spin on these for ever.
      {"a PNG chunk claiming more bytes than the file holds",
       write("cut.png", PngBytes(4, 3).substr(0, 33) + std::string("\0\0\0\x64tEXtabc", 11)),
       "the image could not be decoded: the PNG data is cut short: its tEXt chunk runs past the "
       "end"},
      {"not a picture", write("text.png", "hello"), "not a PNG or JPEG image"},
      {"a FIFO, refused without waiting for a writer", fifo, "not a regular file"},
      {"a folder", folder, "not a regular file"},
      {"no file", dir / "missing.png", "file not found"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Sprite> read = ReadPng(c.file, "sprite");
    const std::string named = "the picture " + c.file.string() + ": ";
    if (c.problem.empty()) {
      ASSERT_TRUE(read.ok()) << read.problem();
      EXPECT_EQ(read->name, "sprite");
      EXPECT_EQ(read->width, c.width);
      EXPECT_EQ(read->height, c.height);
      ASSERT_EQ(read->pixels.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
      EXPECT_NEAR(static_cast<int>((read->pixels.back() >> 8) & 0xFF), 128, 4);
    } else if (c.prefixOnly) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.problem().rfind(named + c.problem, 0), 0u) << read.problem();
    } else {
      EXPECT_EQ(read.problem(), named + c.problem);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrel::platform
