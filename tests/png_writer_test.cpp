// Pictures written by the app (screenshots, thumbnails) read back as the same pixels, and a
// write that fails leaves no file behind, neither the picture nor its temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/services/FileReplace.h"
#include "platform/services/PngFiles.h"

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// Each test writes into a fresh folder of its own, so counting the folder's entries shows whether
// a write left anything besides its result.
class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-png-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A picture with runs, gradients and noise, so that every filter byte and match matters.
std::vector<uint32_t> Pattern(int width, int height) {
  // One 32-bit value per pixel, row after row. The sides are widened before the multiplication so
  // that the product is not computed in int.
  std::vector<uint32_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same noise on each
      // run, so a failure can be repeated.
      noise = noise * 1664525u + 1013904223u;
      // Red alternates every 40 rows: rows 0 to 39 hold a gradient across the width, rows 40 to 79
      // the constant F0, and so on. At width 256 the last column gives 255 * 255 / 256 = 254.
      const uint32_t r = (y / 40) % 2 ? 0xF0 : static_cast<uint32_t>(x * 255 / width);
      const uint32_t g = static_cast<uint32_t>(y * 255 / height);
      // The right half takes the top byte of the noise, because the low bits of such a generator
      // repeat after short periods. The left half stays constant and compresses well.
      const uint32_t b = x > width / 2 ? (noise >> 24) : 0x32;
      // Red sits in the lowest byte and alpha in the highest. The first pixel has red 0, green 0
      // and blue 32 hex, which gives 0xFF320000.
      rgba[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xFF000000u | b << 16 | g << 8 | r;
    }
  }
  return rgba;
}

// The chunks of a PNG file whose CRC does not match their type and data, by name ("" when
// every one does); "cut short" when the chunks do not fill the file.
std::string ChunksWithBadCrc(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), {}};
  // PNG stores its numbers with the highest byte first. The step through uint8_t matters where
  // char is signed: a byte of 80 hex or more would otherwise spread ones over the higher bits.
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
  };
  std::string bad;
  // The first chunk follows the 8-byte signature, which is skipped without being checked.
  size_t at = 8;
  // A chunk is 12 bytes plus its data: length, type and CRC of 4 bytes each. A header chunk with
  // 13 bytes of data moves the position from 8 to 33.
  while (at + 12 <= png.size()) {
    const size_t length = word(at);
    if (at + 12 + length > png.size()) return "cut short";
    // The CRC covers the type and the data but not the length field, so it starts 4 bytes into the
    // chunk and spans length + 4 bytes.
    const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    if (crc != word(at + 8 + length)) bad += png.substr(at + 4, 4) + " ";
    at += 12 + length;
  }
  // Fewer than 12 leftover bytes end the loop short of the file's size. An empty or missing file
  // ends here too, with the position still at 8.
  return at == png.size() ? bad : "cut short";
}

TEST_F(PngWriterTest, ReadsBackTheSamePixels) {
  struct Case {
    const char* what;
    int width, height;
  };
  // The large ones are compressed in bands side by side and joined into one stream.
  const Case cases[] = {
      {"one pixel", 1, 1},
      {"a thumbnail", 256, 256},
      {"a screen, compressed in bands", 1080, 1920},
      {"a tall strip of odd width, in bands of unequal rows", 333, 2001},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> rgba = Pattern(c.width, c.height);
    // The same name serves all cases, so each later picture also has to replace the one before it;
    // a stale file would fail the size checks.
    const fs::path file = dir_ / "picture.png";
    const Result<void> written = WritePng(file, c.width, c.height, rgba);
    ASSERT_TRUE(written) << c.what << ": " << written.problem();
    const Result<Sprite> read = ReadPng(file, "picture");
    ASSERT_TRUE(read) << c.what << ": " << read.problem();
    EXPECT_EQ(read->width, c.width) << c.what;
    EXPECT_EQ(read->height, c.height) << c.what;
    EXPECT_TRUE(read->pixels == rgba) << c.what;
    // Checked apart from ReadPng, so the result does not depend on how strict the reader is about
    // checksums.
    EXPECT_EQ(ChunksWithBadCrc(file), "") << c.what;
  }
}

TEST_F(PngWriterTest, KeepsAlphaWhenAskedTo) {
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 1};
  const fs::path file = dir_ / "alpha.png";
  ASSERT_TRUE(WritePngFile(
      file,
      {.width = 2, .height = 2, .colour = PngColour::Rgba, .pixels = rgba.data(), .pitch = 8}));
  const Result<Sprite> read = ReadPng(file, "alpha");
  ASSERT_TRUE(read) << read.problem();
  // The third pixel is fully transparent yet keeps its blue, and the fourth keeps 9, 9, 9 at alpha
  // 1. Multiplying colours by alpha on the way would lose both.
  EXPECT_EQ(read->pixels, (std::vector<uint32_t>{0xFF0000FF, 0x8000FF00, 0x00FF0000, 0x01090909}));
}

TEST_F(PngWriterTest, AFailedWriteLeavesNothingAndSaysWhy) {
  // The folder to write into is a file.
  std::ofstream(dir_ / "taken").put('x');
  const std::vector<uint32_t> rgba = Pattern(4, 4);
  const Result<void> written = WritePng(dir_ / "taken" / "shot.png", 4, 4, rgba);
  ASSERT_FALSE(written);
  EXPECT_NE(written.problem().find("shot.png"), std::string::npos) << written.problem();

  const Result<void> empty = WritePng(dir_ / "empty.png", 0, 0, {});
  EXPECT_FALSE(empty);
  EXPECT_FALSE(fs::exists(dir_ / "empty.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "only the file made by the test is left";
}

TEST_F(PngWriterTest, ReplacingAFileLeavesTheNewContentWithItsAccess) {
  // The folder "out" does not exist yet, so the first ReplaceFile has to create it.
  const fs::path file = dir_ / "out" / "dump.json";
  ASSERT_TRUE(ReplaceFile(file, "old", {}));
  ASSERT_TRUE(ReplaceFile(file, "new", {.durability = Durability::Synced}));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left";

  struct stat shared {};
  ASSERT_EQ(::stat(file.c_str(), &shared), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process: a file made in between would get wider access.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0644, with 027 it expects 0640.
  EXPECT_EQ(shared.st_mode & 0777, 0644u & ~mask) << "as an ordinary new file";
  const fs::path secret = dir_ / "prefs.json";
  ASSERT_TRUE(ReplaceFile(secret, "{}", {.access = Access::Private}));
  struct stat own {};
  ASSERT_EQ(::stat(secret.c_str(), &own), 0);
  EXPECT_EQ(own.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kestrel::platform
