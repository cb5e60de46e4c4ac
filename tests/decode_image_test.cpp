// Pictures decoded from memory and files: the header decides the format and the size before
// any pixel is decoded, everything that is not a whole PNG or JPEG is a problem naming it,
// and every kind of PNG and JPEG comes out as the pixels it holds.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>  // after <cstddef> and <cstdio>: it uses size_t and FILE
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// `png` with a new CRC for its chunk at `at` (where its length is).
std::string WithCrc(std::string png, size_t at) {
  uint32_t length = 0;
  for (size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(png[at + i]);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
  for (size_t i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A PNG whose chunks are whole but whose header claims more rows than its pixel data holds.
std::string PngWithRowsMissing() {
  std::string png = PngBytes(4, 3);
  png[23] = 6;  // the height's low byte
  return WithCrc(png, 8);
}

// A PNG whose chunks are whole but whose pixel data is not a zlib stream.
std::string PngWithCorruptPixels() {
  std::string png = PngBytes(4, 3);
  const size_t at = png.find("IDAT") - 4;
  png[at + 8] = 0;  // the zlib header's first byte
  return WithCrc(png, at);
}

// The segments of a JPEG before its scan, each as the offset of its marker.
std::vector<size_t> JpegSegments(const std::string& jpeg) {
  std::vector<size_t> segments;
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    segments.push_back(at);
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xDA) break;
    at += 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
               static_cast<uint8_t>(jpeg[at + 3]));
  }
  return segments;
}

// A JPEG cut right after its scan's header, before any of its pixel data.
std::string JpegCutAtItsScan() {
  const std::string jpeg = JpegBytes(16, 8);
  const size_t scan = JpegSegments(jpeg).back();
  const size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[scan + 2])) << 8 |
                        static_cast<uint8_t>(jpeg[scan + 3]);
  return jpeg.substr(0, scan + 2 + length);
}

// A JPEG whose quantization tables are made comments: its frame names tables it lacks.
std::string JpegWithoutQuantizationTables() {
  std::string jpeg = JpegBytes(16, 8);
  for (size_t at : JpegSegments(jpeg)) {
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xDB) jpeg[at + 1] = static_cast<char>(0xFE);
  }
  return jpeg;
}

struct JpegKind {
  J_COLOR_SPACE input = JCS_RGB;
  int lumaSampling = 2;  // horizontal and vertical factors of the first component
  bool progressive = false;
  bool arithmetic = false;
  int restartRows = 0;
  int quality = 90;
};

// A JPEG of that kind written by libjpeg; `sample(x, y, c)` gives its input.
template <class SampleAt>
std::string JpegOf(const JpegKind& kind, int width, int height, SampleAt sample) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = kind.input == JCS_GRAYSCALE ? 1 : kind.input == JCS_CMYK ? 4 : 3;
  cinfo.in_color_space = kind.input;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kind.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = kind.lumaSampling;
  if (kind.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = kind.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = kind.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width * cinfo.input_components));
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < cinfo.input_components; ++c) {
        row[static_cast<size_t>(x * cinfo.input_components + c)] =
            static_cast<JSAMPLE>(sample(x, static_cast<int>(cinfo.next_scanline), c));
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

// A progressive JPEG whose last scan comes again and again.
std::string JpegOfScans(int scans) {
  std::string jpeg = JpegOf({.progressive = true}, 16, 8, [](int, int, int) { return 128; });
  const size_t last = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::string repeated = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 10; i < scans; ++i) repeated += scan;  // libjpeg's progression has 10 scans
  return repeated + "\xFF\xD9";
}

// A JPEG without its end-of-image marker: all its pixel data is there.
std::string JpegWithoutItsEnd() {
  const std::string jpeg = JpegBytes(16, 8);
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  return jpeg.substr(0, jpeg.size() - 2);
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
      // Refused from its chunks alone: libpng never sees it.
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
      {"a PNG whose pixel data holds fewer rows than its header gives", PngWithRowsMissing(), 1024,
       "the image could not be decoded: Not enough image data"},
      {"a PNG whose pixel data is corrupt", PngWithCorruptPixels(), 1024,
       "the image could not be decoded: IDAT: incorrect header check"},
      {"a JPEG cut short in its scan is refused, not shown in part", JpegCutAtItsScan(), 1024,
       "the image could not be decoded: the JPEG data is cut short"},
      {"a JPEG whose frame names quantization tables it lacks", JpegWithoutQuantizationTables(),
       1024, "the image could not be decoded: Quantization table 0x00 was not defined"},
      {"a JPEG whose end marker is missing has all its pixels", JpegWithoutItsEnd(), 1024, "",
       false, 16, 8},
      {"a JPEG of 100 scans decodes", JpegOfScans(100), 1024, "", false, 16, 8},
      {"a JPEG of 101 scans is refused", JpegOfScans(101), 1024,
       "the image could not be decoded: the JPEG has more than 100 scans"},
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
      // Refused from its chunks alone, as in memory.
      {"a PNG chunk claiming more bytes than the file holds",
       write("cut.png", PngBytes(4, 3).substr(0, 33) + std::string("\0\0\0\x64tEXtabc", 11)),
       "the image could not be decoded: the PNG data is cut short: its tEXt chunk runs past the "
       "end"},
      {"a PNG whose pixel data holds fewer rows than its header gives",
       write("rows.png", PngWithRowsMissing()),
       "the image could not be decoded: Not enough image data"},
      {"a JPEG cut short in its scan", write("cut.jpg", JpegCutAtItsScan()),
       "the image could not be decoded: the JPEG data is cut short"},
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

// --- Pictures of every kind ----------------------------------------------------------------

// A sample for pixel (x, y), channel c, of `bits` bits: gradients and noise, so that every
// value and filter turns up.
uint32_t Sample(int x, int y, int c, int bits) {
  uint32_t n = static_cast<uint32_t>(x * 73856093 ^ y * 19349663 ^ c * 83492791);
  n = (n ^ (n >> 13)) * 0x5bd1e995u;
  const uint32_t gradient = static_cast<uint32_t>(x * 37 + y * 11 + c * 97);
  const uint32_t value = (x + y) % 3 == 0 ? n >> 8 : gradient;
  return value & ((1u << bits) - 1);
}

enum class Transparency { None, OneColour, Alpha };
// SDL_image keys a 16-bit transparent colour by its low bytes and mixes up the channels of
// grey with a transparent grey: those pictures are checked against what they hold alone.
enum class SdlImage { Agrees, Errs };

struct PngKind {
  const char* what;
  int colour;  // PNG_COLOR_TYPE_...
  int depth;
  Transparency transparency = Transparency::None;
  bool interlaced = false;
  SdlImage sdlImage = SdlImage::Agrees;
};

struct Picture {
  std::string what;
  std::string bytes{};
  std::vector<uint32_t> holds{};  // its pixels as bytes R, G, B, A, when known exactly
  SdlImage sdlImage = SdlImage::Agrees;
};

void AppendTo(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// A 19 x 13 PNG of that kind written by libpng, and the pixels it holds.
Picture PngOfKind(const PngKind& kind) {
  constexpr int kWidth = 19, kHeight = 13;
  Picture picture{.what = kind.what, .sdlImage = kind.sdlImage};
  // Without a setjmp, an error of libpng's aborts the tests.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &picture.bytes, AppendTo, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = kind.colour == PNG_COLOR_TYPE_PALETTE ? 1 << kind.depth : 0;
  std::vector<png_color> palette;
  for (int i = 0; i < entries; ++i) {
    palette.push_back({static_cast<png_byte>(Sample(i, 1, 0, 8)),
                       static_cast<png_byte>(Sample(i, 2, 1, 8)),
                       static_cast<png_byte>(Sample(i, 3, 2, 8))});
  }
  if (entries) png_set_PLTE(png, info, palette.data(), entries);
  // Entry 1, or the colour at (1, 0), is transparent.
  std::vector<png_byte> alphas;
  std::array<uint32_t, 3> key{};
  if (kind.transparency != Transparency::None && entries) {
    for (int i = 0; i < entries; ++i) {
      const bool partial = kind.transparency == Transparency::Alpha;
      alphas.push_back(i == 1 ? 0 : partial ? static_cast<png_byte>(i * 40) : 255);
    }
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  } else if (kind.transparency != Transparency::None) {
    for (int c = 0; c < 3; ++c) key[static_cast<size_t>(c)] = Sample(1, 0, c, kind.depth);
    png_color_16 colour{};
    colour.gray = colour.red = static_cast<png_uint_16>(key[0]);
    colour.green = static_cast<png_uint_16>(key[1]);
    colour.blue = static_cast<png_uint_16>(key[2]);
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const auto to8 = [&](uint32_t v) {
    return kind.depth == 16 ? v >> 8 : v * 255 / ((1u << kind.depth) - 1);
  };
  std::vector<std::vector<png_byte>> rows(kHeight,
                                          std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::array<uint32_t, 4> v{};
      for (int c = 0; c < channels; ++c) {
        const uint32_t value = entries ? Sample(x, y, 0, 8) % static_cast<uint32_t>(entries)
                                       : Sample(x, y, c, kind.depth);
        v[static_cast<size_t>(c)] = value;
        const size_t sample = static_cast<size_t>(x * channels + c);
        if (kind.depth == 16) {
          rows[y][sample * 2] = static_cast<png_byte>(value >> 8);
          rows[y][sample * 2 + 1] = static_cast<png_byte>(value);
        } else {
          const size_t bit = sample * static_cast<size_t>(kind.depth);
          rows[y][bit / 8] |= static_cast<png_byte>(value << (8 - kind.depth - bit % 8));
        }
      }
      const bool grey = (kind.colour & PNG_COLOR_MASK_COLOR) == 0;
      const bool keyed =
          kind.transparency != Transparency::None && !entries &&
          (grey ? v[0] == key[0] : v[0] == key[0] && v[1] == key[1] && v[2] == key[2]);
      uint32_t pixel = 0;
      if (entries) {
        const png_color& p = palette[v[0]];
        pixel = Rgba(p.red, p.green, p.blue, v[0] < alphas.size() ? alphas[v[0]] : 255);
      } else if (grey) {
        pixel = Rgba(to8(v[0]), to8(v[0]), to8(v[0]), channels == 2 ? to8(v[1]) : 255);
      } else {
        pixel = Rgba(to8(v[0]), to8(v[1]), to8(v[2]), channels == 4 ? to8(v[3]) : 255);
      }
      picture.holds.push_back(keyed ? pixel & 0x00FFFFFFu : pixel);
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return picture;
}

// A 37 x 23 JPEG of that kind, of blocks of gradients and noise.
std::string JpegOfKind(const JpegKind& kind) {
  return JpegOf(kind, 37, 23, [](int x, int y, int c) { return Sample(x / 3, y / 3, c, 8); });
}

// The pixels SDL_image gives, as bytes R, G, B, A.
std::vector<uint32_t> SdlImagePixels(const std::string& bytes) {
  SDL_Surface* loaded =
      IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
  if (!loaded) return {};
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  std::vector<uint32_t> pixels(static_cast<size_t>(rgba->w) * static_cast<size_t>(rgba->h));
  for (int y = 0; y < rgba->h; ++y) {
    std::memcpy(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rgba->w),
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  }
  SDL_FreeSurface(rgba);
  return pixels;
}

// Every kind of PNG and JPEG, the app's own pictures and the tests': the pixels a PNG holds,
// and to the byte what SDL_image, which the tests keep linking, makes of each, from memory
// and from a file.
TEST(DecodeImage, GivesThePixelsEveryKindOfPictureHolds) {
  std::vector<Picture> pictures;
  const PngKind pngs[] = {
      {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8},
      {"8-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16},
      {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1},
      {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2},
      {"4-bit grey", PNG_COLOR_TYPE_GRAY, 4},
      {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8},
      {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16},
      {"8-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"1-bit palette", PNG_COLOR_TYPE_PALETTE, 1},
      {"2-bit palette", PNG_COLOR_TYPE_PALETTE, 2},
      {"4-bit palette", PNG_COLOR_TYPE_PALETTE, 4},
      {"8-bit palette", PNG_COLOR_TYPE_PALETTE, 8},
      {"a palette with one transparent entry", PNG_COLOR_TYPE_PALETTE, 8, Transparency::OneColour},
      {"a palette with translucent entries", PNG_COLOR_TYPE_PALETTE, 4, Transparency::Alpha},
      {"8-bit RGB with a transparent colour", PNG_COLOR_TYPE_RGB, 8, Transparency::OneColour},
      {"16-bit RGB with a transparent colour", PNG_COLOR_TYPE_RGB, 16, Transparency::OneColour,
       false, SdlImage::Errs},
      {"8-bit grey with a transparent grey", PNG_COLOR_TYPE_GRAY, 8, Transparency::OneColour, false,
       SdlImage::Errs},
      {"interlaced 8-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, Transparency::None, true},
      {"interlaced 2-bit palette", PNG_COLOR_TYPE_PALETTE, 2, Transparency::None, true},
  };
  for (const PngKind& kind : pngs) pictures.push_back(PngOfKind(kind));
  const std::pair<const char*, JpegKind> jpegs[] = {
      {"a JPEG, chroma halved both ways", {}},
      {"a JPEG, chroma at full size", {.lumaSampling = 1}},
      {"a JPEG of low quality", {.quality = 20}},
      {"a progressive JPEG", {.progressive = true}},
      {"an arithmetic-coded JPEG", {.arithmetic = true}},
      {"a JPEG with restart markers", {.restartRows = 1}},
      {"a grey JPEG", {.input = JCS_GRAYSCALE, .lumaSampling = 1}},
  };
  for (const auto& [what, kind] : jpegs) pictures.push_back({what, JpegOfKind(kind)});
  pictures.push_back({"a PNG as the app writes it", PngBytes(33, 17)});
  pictures.push_back({"a JPEG as SDL_image writes it", JpegBytes(40, 24)});
  for (const char* folder : {KESTREL_THUMBNAILS_DIR, KESTREL_SERVICES_DIR "/icons"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // bomb.png claims 20000 x 20000 pixels and broken.png is no picture.
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".png" && name != "bomb.png" && name != "broken.png")
        pictures.push_back({entry.path().string(), ReadBytes(entry.path())});
    }
  }

  const auto file =
      std::filesystem::temp_directory_path() / ("kestrel-pixels-" + std::to_string(getpid()));
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.what);
    std::vector<std::vector<uint32_t>> expected;
    if (!picture.holds.empty()) expected.push_back(picture.holds);
    if (picture.sdlImage == SdlImage::Agrees) {
      expected.push_back(SdlImagePixels(picture.bytes));
      ASSERT_FALSE(expected.back().empty()) << IMG_GetError();
    }
    const Result<Sprite> decoded = DecodeImage(picture.bytes, "picture", kMaxSpriteSide);
    ASSERT_TRUE(decoded.ok()) << decoded.problem();
    std::ofstream(file, std::ios::binary) << picture.bytes;
    const Result<Sprite> read = ReadPng(file, "picture");
    ASSERT_TRUE(read.ok()) << read.problem();
    for (const std::vector<uint32_t>& pixels : expected) {
      EXPECT_TRUE(decoded->pixels == pixels);
      EXPECT_TRUE(read->pixels == pixels);
    }
  }
  std::filesystem::remove(file);
}

// A CMYK JPEG's inks are stored inverted, as Adobe's programs write them: 255 is no ink.
TEST(DecodeImage, ShowsTheColoursOfACmykJpeg) {
  struct Inks {
    const char* what;
    std::array<int, 4> inks;  // C, M, Y, K as stored
    std::array<int, 3> colour;
  };
  const Inks cases[] = {
      {"no ink is white", {255, 255, 255, 255}, {255, 255, 255}},
      {"full magenta", {255, 0, 255, 255}, {255, 0, 255}},
      {"half black", {255, 255, 255, 128}, {128, 128, 128}},
      {"cyan under half black", {0, 255, 255, 128}, {0, 128, 128}},
  };
  for (const Inks& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string jpeg =
        JpegOf({.input = JCS_CMYK, .lumaSampling = 1}, 16, 8,
               [&](int, int, int k) { return c.inks[static_cast<size_t>(k)]; });
    const Result<Sprite> decoded = DecodeImage(jpeg, "icon", 1024);
    ASSERT_TRUE(decoded.ok()) << decoded.problem();
    const uint32_t pixel = decoded->pixels[decoded->pixels.size() / 2];
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(static_cast<int>(pixel >> (8 * k) & 0xFF), c.colour[static_cast<size_t>(k)], 3);
    EXPECT_EQ(pixel >> 24, 0xFFu);
  }
}

}  // namespace
}  // namespace kestrel::platform
