/*
 * Encodes a generated sine wave through OggEncode, and cuts or re-labels the resulting byte
 * strings by reading Ogg page headers directly; the page functions keep no state and work on plain
 * bytes.
 */
#include "support/ogg_files.h"

#include <ogg/ogg.h>

#include <cmath>
#include <numbers>

#include "oggenc/ogg_encode.h"

namespace advtest {

std::string OggBytes(const OggSpec& spec) {
  // The product is taken in 64 bits since 48000 * 100000 ms already overflows 32; the division
  // rounds down, so 44100 Hz for 15 ms gives 661 frames.
  const unsigned long long frames = u64{spec.rate} * spec.ms / 1000;
  return advtools::OggEncode(spec.channels, spec.rate, spec.quality, frames, [&spec](unsigned long long i, unsigned) {
    if (spec.hz == 0) return 0.0f;
    const double t = static_cast<double>(i) / spec.rate;
    return static_cast<float>(spec.amplitude * std::sin(2.0 * std::numbers::pi * spec.hz * t));
  });
}

std::vector<std::string> OggPages(std::string_view bytes) {
  // A page: 27 header bytes, a segment table of byte 26's count, then the
  // body, whose length is the sum of the table.
  std::vector<std::string> pages;
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && bytes.substr(at, 4) == "OggS") {
    const std::size_t segments = static_cast<u8>(bytes[at + 26]);
    // The segment table must lie inside the input before the loop below reads it.
    if (at + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += static_cast<u8>(bytes[at + 27 + i]);
    // One segment of 30 bytes gives 27 + 1 + 30 = 58.
    const std::size_t size = 27 + segments + body;
    if (at + size > bytes.size()) break;
    pages.emplace_back(bytes.substr(at, size));
    at += size;
  }
  return pages;
}

std::string OggPageWithSerial(std::string_view page, u32 serial) {
  std::string out(page);
  if (out.size() < 27) return out;
  // The serial is stored low byte first in bytes 14 to 17: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[14 + i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
  const std::size_t headerLen = 27 + static_cast<u8>(out[26]);
  if (headerLen > out.size()) return out;
  ogg_page p{};
  // The header points into the copy, because libogg writes the new checksum there.
  p.header = reinterpret_cast<unsigned char*>(out.data());
  p.header_len = static_cast<long>(headerLen);
  p.body = reinterpret_cast<unsigned char*>(out.data()) + headerLen;
  p.body_len = static_cast<long>(out.size() - headerLen);
  ogg_page_checksum_set(&p);
  return out;
}

}  // namespace advtest
