// Small Ogg Vorbis files made at test time with oggenc (vorbis-tools), and the edits that
// make one lie about itself: an edited page is resealed with its checksum, so that the lie
// is the only thing wrong with the file.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace kestrel::test_ogg {

inline bool HaveOggenc() {
  return std::system("command -v oggenc >/dev/null 2>&1") == 0;
}

// `frames` of a 440 Hz sine at half scale, mono at `rate`, encoded in `dir`; empty when
// oggenc fails.
inline std::vector<unsigned char> EncodeOgg(const std::filesystem::path& dir, uint32_t rate,
                                            uint32_t frames) {
  std::vector<unsigned char> wav;
  auto put = [&wav](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) wav.push_back(static_cast<unsigned char>(v >> (8 * k)));
  };
  auto tag = [&wav](const char* t) { wav.insert(wav.end(), t, t + 4); };
  tag("RIFF");
  put(36 + frames * 2, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(frames * 2, 4);
  for (uint32_t k = 0; k < frames; ++k) {
    const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * k / rate);
    put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))), 2);
  }
  const auto source = dir / "fixture-source.wav";
  const auto encoded = dir / "fixture.ogg";
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  const std::string command =
      "oggenc -Q -o '" + encoded.string() + "' '" + source.string() + "' 2>/dev/null";
  std::vector<unsigned char> ogg;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(encoded, std::ios::binary);
    ogg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(source);
  std::filesystem::remove(encoded);
  return ogg;
}

// Where each page of an Ogg stream begins.
inline std::vector<size_t> OggPages(const std::vector<unsigned char>& ogg) {
  std::vector<size_t> pages;
  for (size_t at = 0;
       at + 27 <= ogg.size() && std::equal(ogg.begin() + static_cast<long>(at),
                                           ogg.begin() + static_cast<long>(at) + 4, "OggS");) {
    const size_t segments = ogg[at + 26];
    size_t body = 0;
    for (size_t s = 0; s < segments; ++s) body += ogg[at + 27 + s];
    pages.push_back(at);
    at += 27 + segments + body;
  }
  return pages;
}

// Recomputes the checksum of the page at `at` (CRC-32, polynomial 0x04C11DB7, over the page
// with its checksum field zeroed).
inline void ResealOggPage(std::vector<unsigned char>& ogg, size_t at) {
  const size_t segments = ogg[at + 26];
  size_t size = 27 + segments;
  for (size_t s = 0; s < segments; ++s) size += ogg[at + 27 + s];
  for (int k = 22; k < 26; ++k) ogg[at + static_cast<size_t>(k)] = 0;
  uint32_t crc = 0;
  for (size_t i = at; i < at + size; ++i) {
    crc ^= static_cast<uint32_t>(ogg[i]) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int k = 0; k < 4; ++k)
    ogg[at + 22 + static_cast<size_t>(k)] = static_cast<unsigned char>(crc >> (8 * k));
}

// Makes the last page claim that the stream lasts `granule` frames.
inline void SetLastGranule(std::vector<unsigned char>& ogg, uint64_t granule) {
  const size_t last = OggPages(ogg).back();
  for (int k = 0; k < 8; ++k)
    ogg[last + 6 + static_cast<size_t>(k)] = static_cast<unsigned char>(granule >> (8 * k));
  ResealOggPage(ogg, last);
}

// Rewrites the channel count and the rate of the identification header, the first page's
// packet: "\x01vorbis", a 4-byte version, then the channels (1 byte) and the rate (4 bytes).
inline void SetIdentification(std::vector<unsigned char>& ogg, uint8_t channels, uint32_t rate) {
  const size_t packet = 27 + ogg[26];
  ogg[packet + 11] = channels;
  for (int k = 0; k < 4; ++k)
    ogg[packet + 12 + static_cast<size_t>(k)] = static_cast<unsigned char>(rate >> (8 * k));
  ResealOggPage(ogg, 0);
}

}  // namespace kestrel::test_ogg
