// Picture files for tests, written and read with libpng and libjpeg directly
// (not through the engine's codecs), so decoders meet files they did not make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace advtest {

// PNG of straight 0xAARRGGBB pixels, top row first: RGBA, or RGB (alpha
// dropped) when withAlpha is false.
std::string PngBytes(const std::vector<std::uint32_t>& argb, int width, int height, bool withAlpha = true,
                     bool interlaced = false);
// Baseline JPEG of the same pixels (alpha dropped); grey: one channel, the
// pixels' green.
std::string JpegBytes(const std::vector<std::uint32_t>& argb, int width, int height, int quality = 95,
                      bool grey = false);

// Our picture container: the 46-byte header (kind '1'..'3', position, cell
// size, a base picture's name for kind '3'), then the PNG.
std::string PgdBytes(char kind, std::int16_t x, std::int16_t y, std::uint16_t cellW, std::uint16_t cellH,
                     const char* base, const std::string& png);

// A PNG file as 8-bit R, G, B, A (grey, palettes and tRNS expanded, 16-bit
// samples rounded to 8 bits).  False when it cannot be read.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool sixteenBit = false;  // the file had 16-bit samples
};
bool ReadPngFile(const std::string& realPath, RgbaImage& out);
bool ReadPngMemory(const std::string& bytes, RgbaImage& out);

// The pixel at (x, y) as 0xAARRGGBB.
std::uint32_t ArgbAt(const RgbaImage& image, int x, int y);

}  // namespace advtest
