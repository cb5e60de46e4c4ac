// The PNG encoder: fast compression for screenshots taken on the frame loop.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/services/FileReplace.h"
#include "platform/services/PngFiles.h"

namespace kestrel::platform {

namespace {

void PutBigEndian(std::string& out, uint32_t value) {
  const std::array<char, 4> bytes = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                     static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes.data(), bytes.size());
}

void PutChunk(std::string& out, const char (&type)[5], std::string_view data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.append(type, 4);
  out.append(data);
  // Over the type and the data together: zlib's crc32 given no bytes (IEND's empty data)
  // returns its starting value, not the running one.
  const uLong crc =
      crc32_z(0, reinterpret_cast<const Bytef*>(out.data() + typeAt), out.size() - typeAt);
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

// One horizontal band of the picture, filtered and deflated on its own (raw deflate, no
// zlib header), ending on a byte boundary so that the bands can be joined into one stream.
struct Band {
  int firstRow = 0;
  int rows = 0;
  bool last = false;
  // Room for the worst case, left uninitialized: only the pages written are ever touched.
  std::unique_ptr<uint8_t[]> deflated;
  size_t deflatedSize = 0;
  uLong adler = 0;
  bool ok = false;
};

void DeflateBand(const PngRows& image, int channels, Band& band) {
  const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
  z_stream z{};
  // Run-length matching at the fastest level: the filtered rows of a screen are mostly runs.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
  const size_t room = deflateBound(&z, static_cast<uLong>((rowBytes + 1) * band.rows)) + 16;
  band.deflated.reset(new (std::nothrow) uint8_t[room]);
  if (!band.deflated) {
    deflateEnd(&z);
    return;
  }
  z.next_out = band.deflated.get();
  z.avail_out = static_cast<uInt>(room);
  band.adler = adler32(0, nullptr, 0);
  std::vector<uint8_t> row(rowBytes + 1);
  // Each row is filtered with "Sub" (each byte less the one a pixel to its left): flat areas
  // and horizontal gradients become runs of zeros.
  row[0] = 1;
  const size_t step = static_cast<size_t>(channels);
  int status = Z_OK;
  for (int y = band.firstRow; y < band.firstRow + band.rows && status == Z_OK; ++y) {
    const uint8_t* in = image.pixels + static_cast<size_t>(y) * image.pitch;
    std::memcpy(row.data() + 1, in, step);
    for (size_t i = step; i < rowBytes; ++i)
      row[i + 1] = static_cast<uint8_t>(in[i] - in[i - step]);
    band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row.size()));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const bool end = y + 1 == band.firstRow + band.rows;
    status = deflate(&z, !end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH);
  }
  band.ok = band.last ? status == Z_STREAM_END : status == Z_OK;
  band.deflatedSize = room - z.avail_out;
  deflateEnd(&z);
}

}  // namespace

Result<std::string> EncodePng(const PngRows& image) {
  const int channels = image.colour == PngColour::Rgb ? 3 : 4;
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
      image.pitch < static_cast<size_t>(image.width) * channels) {
    return Problem{"a picture of " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " pixels cannot be encoded"};
  }

  // A screenshot is taken on the frame loop: its bands are compressed side by side (as
  // pigz does), a few hundred rows each, which makes the same pixels as one stream would.
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int bandCount = pixels < 256 * 1024 ? 1 : static_cast<int>(std::min<unsigned>(cores, 8));
  std::vector<Band> bands(static_cast<size_t>(bandCount));
  for (int i = 0; i < bandCount; ++i) {
    Band& band = bands[static_cast<size_t>(i)];
    band.firstRow = image.height * i / bandCount;
    band.rows = image.height * (i + 1) / bandCount - band.firstRow;
    band.last = i + 1 == bandCount;
  }
  {
    std::vector<std::jthread> workers;
    for (size_t i = 1; i < bands.size(); ++i) {
      workers.emplace_back(
          [&image, channels, &band = bands[i]] { DeflateBand(image, channels, band); });
    }
    DeflateBand(image, channels, bands[0]);
  }
  uLong adler = adler32(0, nullptr, 0);
  size_t deflatedSize = 0;
  for (const Band& band : bands) {
    if (!band.ok) return Problem{"the PNG compressor failed"};
    deflatedSize += band.deflatedSize;
    adler =
        adler32_combine(adler, band.adler,
                        static_cast<z_off_t>(band.rows) *
                            static_cast<z_off_t>(static_cast<size_t>(image.width) * channels + 1));
  }

  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header, static_cast<uint32_t>(image.height));
  header += '\x08';                                            // bits per channel
  header += image.colour == PngColour::Rgb ? '\x02' : '\x06';  // colour type
  header.append("\x00\x00\x00", 3);                            // deflate, filters, no interlace

  // The bands go straight into the file's one IDAT chunk: a screenshot's compressed bytes
  // are held once, not joined into a stream first and copied into the file after.
  constexpr std::string_view kZlibHeader("\x78\x01", 2);  // deflate, 32 KiB window, fastest
  const size_t idatSize = kZlibHeader.size() + deflatedSize + 4;
  std::string png;
  png.reserve(8 + (12 + header.size()) + (12 + idatSize) + 12);
  png.append("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutBigEndian(png, static_cast<uint32_t>(idatSize));
  const size_t typeAt = png.size();
  png.append("IDAT", 4);
  png.append(kZlibHeader);
  for (const Band& band : bands)
    png.append(reinterpret_cast<const char*>(band.deflated.get()), band.deflatedSize);
  PutBigEndian(png, static_cast<uint32_t>(adler));
  const uLong crc =
      crc32_z(0, reinterpret_cast<const Bytef*>(png.data() + typeAt), png.size() - typeAt);
  PutBigEndian(png, static_cast<uint32_t>(crc));
  PutChunk(png, "IEND", {});
  return png;
}

Result<void> WritePngFile(const std::filesystem::path& file, const PngRows& image) {
  Result<std::string> png = EncodePng(image);
  if (!png)
    return Problem{"the picture " + file.string() + " could not be written: " + png.problem()};
  if (auto written = ReplaceFile(file, *png); !written) {
    return Problem{"the picture " + file.string() + " could not be written: " + written.problem()};
  }
  return {};
}

Result<void> WritePng(const std::filesystem::path& file, int width, int height,
                      std::span<const uint32_t> rgba) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return Problem{"the picture for " + file.string() + " has " + std::to_string(rgba.size()) +
                   " pixels for " + std::to_string(width) + " x " + std::to_string(height)};
  }
  // Written opaque, as the pictures it keeps are shown on an opaque card.
  std::vector<uint8_t> rgb(rgba.size() * 3);
  for (size_t i = 0; i < rgba.size(); ++i) {
    const uint32_t p = rgba[i];
    rgb[i * 3] = static_cast<uint8_t>(p);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p >> 16);
  }
  return WritePngFile(file, {.width = width,
                             .height = height,
                             .colour = PngColour::Rgb,
                             .pixels = rgb.data(),
                             .pitch = static_cast<size_t>(width) * 3});
}

}  // namespace kestrel::platform
