// Pictures from PNG and JPEG files and memory, decoded with libpng and libjpeg. The format
// and the size come from the header first (PngFiles.cpp), so that a picture over its limit
// is refused before a pixel is decoded, and the rows are decoded straight into the sprite.
// Neither library may end the process or print: their error handlers jump back here with
// the message, which comes back as a problem naming the picture; warnings are dropped.
#include <cstddef>
#include <cstdio>

// libjpeg's headers need size_t and FILE declared first, and jerror.h needs jpeglib.h.
#include <jpeglib.h>

#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/services/FileLimits.h"
#include "platform/services/PngFiles.h"
#include "platform/services/RegularFile.h"

namespace kestrel::platform {

namespace {

// The bytes of a picture as its decoder asks for them: from memory, or from a regular file
// a piece at a time.
class PictureBytes {
 public:
  explicit PictureBytes(std::string_view memory) : memory_(memory), size_(memory.size()) {}
  explicit PictureBytes(const RegularFile& file)
      : file_(&file), size_(file.size()), piece_(kPiece) {}

  // Fills `into` with the next `count` bytes: false when fewer are left, or when the file
  // cannot be read (`problem()` then says why).
  bool Read(uint8_t* into, size_t count) {
    if (size_ - at_ < count) return false;
    if (!file_) {
      std::memcpy(into, memory_.data() + at_, count);
      at_ += count;
      return true;
    }
    const Result<size_t> got = file_->ReadAt(at_, std::as_writable_bytes(std::span(into, count)));
    if (!got) {
      problem_ = got.problem();
      return false;
    }
    at_ += *got;
    return *got == count;
  }

  // The next bytes, as many as come at once (from memory, all that are left); empty at the
  // end or when the file cannot be read.
  std::span<const uint8_t> Next() {
    const auto count =
        static_cast<size_t>(std::min<uint64_t>(size_ - at_, file_ ? kPiece : SIZE_MAX));
    if (!file_) {
      const std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(memory_.data()) + at_,
                                          count);
      at_ += count;
      return rest;
    }
    if (count == 0 || !Read(piece_.data(), count)) return {};
    return {piece_.data(), count};
  }

  void Skip(uint64_t count) { at_ += std::min(count, size_ - at_); }

  const std::string& problem() const { return problem_; }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  std::string_view memory_;
  const RegularFile* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t at_ = 0;
  // Made before decoding starts: nothing may throw inside a decoder's callback.
  std::vector<uint8_t> piece_;
  std::string problem_;
};

// What a decoder reads and writes, and why it stopped.
struct Decoding {
  PictureBytes& bytes;
  ImageHeader header;
  uint8_t* pixels = nullptr;  // header.width x header.height pixels, bytes R, G, B, A
  std::string problem{};
  bool otherSize = false;  // the decoder found another size than the header gave
};

size_t RowBytes(const Decoding& d) {
  return static_cast<size_t>(d.header.width) * 4;
}

// --- PNG ----------------------------------------------------------------------------------

void PngFailed(png_structp png, png_const_charp message) {
  static_cast<Decoding*>(png_get_error_ptr(png))->problem = message;
  png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep into, size_t count) {
  const Decoding& d = *static_cast<const Decoding*>(png_get_io_ptr(png));
  if (!d.bytes.Read(into, count))
    png_error(png,
              d.bytes.problem().empty() ? "the PNG data is cut short" : d.bytes.problem().c_str());
}

// libpng's error handler jumps back to the setjmp here: nothing in this frame, or in the
// callbacks it skips, may need a destructor.
bool ReadPngRows(png_structp png, png_infop info, Decoding& d) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &d, PngRead);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(d.header.width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(d.header.height)) {
    d.otherSize = true;
    return false;
  }
  // Every colour type as 8-bit R, G, B, A: 16-bit samples keep their high byte, a palette
  // and grey of 1, 2 or 4 bits are expanded, a tRNS chunk becomes alpha, opaque pictures
  // get an alpha of 255. No gamma is applied: the samples are shown as stored.
  png_set_strip_16(png);
  png_set_expand(png);
  if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != RowBytes(d)) {
    d.problem = "its pixels do not come out as 4 bytes each";
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < d.header.height; ++y)
      png_read_row(png, d.pixels + static_cast<size_t>(y) * RowBytes(d), nullptr);
  }
  // Nothing after the last row is read: the chunks were found whole up to IEND before
  // decoding, and a bad CRC in a chunk after the pixels costs no pixel.
  return true;
}

bool DecodePng(Decoding& d) {
  struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  } reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, PngFailed, PngWarned);
  if (reader.png) reader.info = png_create_info_struct(reader.png);
  if (!reader.info) {
    d.problem = "out of memory";
    return false;
  }
  return ReadPngRows(reader.png, reader.info, d);
}

// --- JPEG ---------------------------------------------------------------------------------

// Encoders write at most a few dozen scans, each refining the last. libjpeg reads every
// scan over the whole picture, however few bytes it has: a 2 MB icon of tiny repeated scans
// would keep the decoder busy for minutes.
constexpr int kMaxJpegScans = 100;
constexpr const char* kTooManyScans = "the JPEG has more than 100 scans";

// libjpeg's error handler, progress monitor and source, reached from the decompressor's
// client_data.
struct JpegDecoding {
  Decoding& d;
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  jpeg_source_mgr source{};
  std::jmp_buf jump{};
  // The bytes ran out before libjpeg met the end-of-image marker, and it was given one.
  bool endedEarly = false;
};

JpegDecoding& JpegOf(j_common_ptr cinfo) {
  return *static_cast<JpegDecoding*>(cinfo->client_data);
}
JpegDecoding& JpegOf(j_decompress_ptr cinfo) {
  return *static_cast<JpegDecoding*>(cinfo->client_data);
}

constexpr const char* kJpegCutShort = "the JPEG data is cut short";

[[noreturn]] void JpegStop(JpegDecoding& jd, const char* why) {
  jd.d.problem = why;
  std::longjmp(jd.jump, 1);
}

// An error once the bytes ran out comes of the cut, whatever libjpeg makes of the end-of-image
// marker it was given.
[[noreturn]] void JpegFailed(j_common_ptr cinfo) {
  std::array<char, JMSG_LENGTH_MAX> message{};
  (*cinfo->err->format_message)(cinfo, message.data());
  JpegDecoding& jd = JpegOf(cinfo);
  JpegStop(jd, jd.endedEarly ? kJpegCutShort : message.data());
}

// Warnings are dropped, as the pixels libjpeg makes of slightly broken data are shown; but
// where the bytes ran out before a scan's data did, the picture lacks pixels.
void JpegWarned(j_common_ptr cinfo, int level) {
  JpegDecoding& jd = JpegOf(cinfo);
  if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER && jd.endedEarly)
    JpegStop(jd, kJpegCutShort);
}

void JpegProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    JpegStop(JpegOf(cinfo), kTooManyScans);
}

void JpegStart(j_decompress_ptr) {}

// At the end of the bytes libjpeg is given an end-of-image marker, as often as it asks: a
// file that ends with its last scan, without the marker, is whole, and libjpeg's decoder of
// a scan reads a few bytes ahead of what it needs.
boolean JpegFill(j_decompress_ptr cinfo) {
  JpegDecoding& jd = JpegOf(cinfo);
  const std::span<const uint8_t> next = jd.d.bytes.Next();
  if (!jd.d.bytes.problem().empty()) JpegStop(jd, jd.d.bytes.problem().c_str());
  if (next.empty()) {
    static constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
    jd.endedEarly = true;
    jd.source.next_input_byte = kEndOfImage;
    jd.source.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  jd.source.next_input_byte = next.data();
  jd.source.bytes_in_buffer = next.size();
  return TRUE;
}

void JpegSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& source = *cinfo->src;
  if (static_cast<unsigned long>(count) <= source.bytes_in_buffer) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  JpegOf(cinfo).d.bytes.Skip(static_cast<unsigned long>(count) - source.bytes_in_buffer);
  source.bytes_in_buffer = 0;
  JpegFill(cinfo);
}

void JpegEnd(j_decompress_ptr) {}

// A CMYK JPEG's inks are stored inverted, as Adobe's programs write them (255 is no ink):
// each colour is its ink's value times the black's.
void InksToColours(uint8_t* row, int width) {
  for (uint8_t* pixel = row; pixel < row + static_cast<size_t>(width) * 4; pixel += 4) {
    const unsigned black = pixel[3];
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((pixel[c] * black + 127) / 255);
    pixel[3] = 255;
  }
}

// libjpeg's error handler jumps back to the setjmp here: nothing in this frame, or in the
// callbacks it skips, may need a destructor.
bool ReadJpegRows(jpeg_decompress_struct& cinfo, JpegDecoding& jd) {
  if (setjmp(jd.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.src = &jd.source;
  cinfo.progress = &jd.progress;
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg's default decoding (the accurate integer DCT, smooth upsampling of chroma), as
  // R, G, B, A; four inks come out as stored and are turned into colours row by row.
  const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_width != static_cast<JDIMENSION>(jd.d.header.width) ||
      cinfo.output_height != static_cast<JDIMENSION>(jd.d.header.height)) {
    jd.d.otherSize = true;
    return false;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = jd.d.pixels + static_cast<size_t>(cinfo.output_scanline) * RowBytes(jd.d);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
      JpegStop(jd, "libjpeg stopped before the last row");
    if (inks) InksToColours(row, jd.d.header.width);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool DecodeJpeg(Decoding& d) {
  JpegDecoding jd{.d = d};
  jpeg_std_error(&jd.errors);
  jd.errors.error_exit = JpegFailed;
  jd.errors.emit_message = JpegWarned;
  jd.progress.progress_monitor = JpegProgress;
  jd.source.init_source = JpegStart;
  jd.source.fill_input_buffer = JpegFill;
  jd.source.skip_input_data = JpegSkip;
  jd.source.resync_to_restart = jpeg_resync_to_restart;
  jd.source.term_source = JpegEnd;
  struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  } decompressor;
  decompressor.cinfo.err = &jd.errors;
  decompressor.cinfo.client_data = &jd;
  return ReadJpegRows(decompressor.cinfo, jd);
}

// --- Both ---------------------------------------------------------------------------------

// "<what>: the image is W x H pixels, over the limit of S x S" when it is.
std::optional<Problem> Oversized(const ImageHeader& header, int maxSide, const std::string& what) {
  if (header.width <= maxSide && header.height <= maxSide) return std::nullopt;
  return Problem{what + ": the image is " + std::to_string(header.width) + " x " +
                 std::to_string(header.height) + " pixels, over the limit of " +
                 std::to_string(maxSide) + " x " + std::to_string(maxSide)};
}

// Decodes `bytes` with the decoder of the format the header gave, so that no other decoder
// reads them, into a sprite of the header's size.
Result<Sprite> DecodeFrom(PictureBytes& bytes, const ImageHeader& header, std::string name,
                          const std::string& what) {
  Sprite sprite;
  sprite.name = std::move(name);
  sprite.width = header.width;
  sprite.height = header.height;
  sprite.pixels.resize(static_cast<size_t>(header.width) * static_cast<size_t>(header.height));
  Decoding d{
      .bytes = bytes, .header = header, .pixels = reinterpret_cast<uint8_t*>(sprite.pixels.data())};
  const bool decoded = header.format == ImageFormat::Png ? DecodePng(d) : DecodeJpeg(d);
  if (d.otherSize)
    return Problem{what + ": the image decoded to another size than its header gives"};
  if (!decoded) return Problem{what + ": the image could not be decoded: " + d.problem};
  return sprite;
}

// Enough of a file's start to hold its header: a PNG's is in its first 33 bytes, a JPEG's
// frame header follows its metadata.
constexpr size_t kHeaderBytes = 1 << 20;

// Every chunk of a PNG must be whole, up to the IEND chunk that ends the picture, before
// any of it is decoded: a cut picture costs no decoding, and the problem names the chunk
// that runs past the end. `readAt(at, out)` fills the 8 bytes of a chunk's length and type
// from offset `at` of the `size` bytes.
template <class ReadAt>
Result<void> PngChunksComplete(uint64_t size, ReadAt readAt, const std::string& what) {
  const std::string cutShort = what + ": the image could not be decoded: the PNG data is cut short";
  constexpr uint64_t kSignature = 8, kLengthAndType = 8, kFrame = 12;  // kFrame adds the CRC
  for (uint64_t at = kSignature;;) {
    std::array<uint8_t, kLengthAndType> head{};
    if (size - at < kLengthAndType || !readAt(at, head))
      return Problem{cutShort + ": it has no IEND chunk"};
    const uint32_t length = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 |
                            uint32_t{head[2]} << 8 | uint32_t{head[3]};
    const std::string type(head.begin() + 4, head.end());
    if (size - at < kFrame || length > size - at - kFrame) {
      // A chunk type is four ASCII letters; anything else is not shown in the problem.
      const bool named = std::ranges::all_of(
          type, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
      return Problem{cutShort + ": " + (named ? "its " + type : std::string("a")) +
                     " chunk runs past the end"};
    }
    if (type == "IEND") return {};
    at += kFrame + length;
  }
}

}  // namespace

Result<Sprite> ReadPng(const std::filesystem::path& file, std::string name) {
  const std::string what = "the picture " + file.string();
  const Result<RegularFile> opened = RegularFile::Open(file);
  if (!opened) return Problem{what + ": " + opened.problem()};
  std::string start(static_cast<size_t>(std::min<uint64_t>(opened->size(), kHeaderBytes)), '\0');
  const Result<size_t> got = opened->ReadAt(0, std::as_writable_bytes(std::span(start)));
  if (!got) return Problem{what + ": " + got.problem()};
  start.resize(*got);
  const Result<ImageHeader> header = ReadImageHeader(start, what);
  if (!header) return Problem{header.problem()};
  if (std::optional<Problem> over = Oversized(*header, kMaxSpriteSide, what)) return *over;
  if (header->format == ImageFormat::Png) {
    const auto readAt = [&](uint64_t at, std::array<uint8_t, 8>& out) {
      const Result<size_t> read = opened->ReadAt(at, std::as_writable_bytes(std::span(out)));
      return read && *read == out.size();
    };
    if (Result<void> whole = PngChunksComplete(opened->size(), readAt, what); !whole)
      return Problem{whole.problem()};
  }
  PictureBytes bytes(*opened);
  return DecodeFrom(bytes, *header, std::move(name), what);
}

Result<Sprite> DecodeImage(std::string_view bytes, std::string name, int maxSide) {
  const Result<ImageHeader> header = ReadImageHeader(bytes, name);
  if (!header) return Problem{header.problem()};
  if (std::optional<Problem> over = Oversized(*header, maxSide, name)) return *over;
  if (bytes.size() > INT_MAX) return Problem{name + ": the image is larger than 2 GB"};
  if (header->format == ImageFormat::Png) {
    const auto readAt = [&](uint64_t at, std::array<uint8_t, 8>& out) {
      std::memcpy(out.data(), bytes.data() + at, out.size());
      return true;
    };
    if (Result<void> whole = PngChunksComplete(bytes.size(), readAt, name); !whole)
      return Problem{whole.problem()};
  }
  PictureBytes source(bytes);
  const std::string what = name;
  return DecodeFrom(source, *header, std::move(name), what);
}

}  // namespace kestrel::platform
