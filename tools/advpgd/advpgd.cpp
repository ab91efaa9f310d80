// advpgd: wraps a picture (PNG, BMP, TGA or JPEG) into the engine's ".pgd"
// container with a stored position and a cell size, so that a strip of
// button looks or choice items shows one cell at a time.
//
//   advpgd IN OUT CELL_W CELL_H [X Y]
//
// CELL_W and CELL_H of 0 mean the whole picture; X and Y (default 0) are the
// position the picture shows at.  The pixels are stored as PNG.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/image_codec.h"

namespace {

bool ParseInt(std::string_view s, long min, long max, long& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc{} && p == end && out >= min && out <= max;
}

void Put16(std::vector<u8>& b, long v) {
  b.push_back(static_cast<u8>(v & 0xFF));
  b.push_back(static_cast<u8>((v >> 8) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::fprintf(stderr, "usage: advpgd IN OUT CELL_W CELL_H [X Y]\n");
    return 2;
  }
  long cellW = 0, cellH = 0, x = 0, y = 0;
  if (!ParseInt(argv[3], 0, 65535, cellW) || !ParseInt(argv[4], 0, 65535, cellH) ||
      (argc == 7 && (!ParseInt(argv[5], -32768, 32767, x) || !ParseInt(argv[6], -32768, 32767, y)))) {
    std::fprintf(stderr, "advpgd: cell sizes are 0..65535, positions -32768..32767\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<u8> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qel::Image image;
  std::string why;
  if (!in.good() && !in.eof()) why = "cannot be read";
  if (!why.empty() || !qel::DecodePicture(data, image, &why)) {
    std::fprintf(stderr, "advpgd: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  if ((cellW != 0 && image.width % cellW != 0) || (cellH != 0 && image.height % cellH != 0)) {
    std::fprintf(stderr, "advpgd: %s: %d x %d is not a whole number of %ld x %ld cells\n", argv[1], image.width,
                 image.height, cellW, cellH);
    return 1;
  }
  std::vector<u8> png;
  if (!qel::EncodePng(image.pixels.data(), image.width, image.height, png, 9)) {
    std::fprintf(stderr, "advpgd: %s: PNG encoding failed\n", argv[1]);
    return 1;
  }
  std::vector<u8> out = {'P', 'G', 'D', '1'};
  Put16(out, x);
  Put16(out, y);
  Put16(out, cellW);
  Put16(out, cellH);
  Put16(out, 0);
  out.resize(out.size() + 32, 0);
  out.insert(out.end(), png.begin(), png.end());
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::fprintf(stderr, "advpgd: %s cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
