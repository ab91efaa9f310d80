/*
 * Turns pixel arrays into PNG, JPEG and PGD byte strings, and PNG bytes back into RGBA pixels, all
 * in memory. libpng reaches the strings through the Sink and Source callbacks, while libjpeg fills
 * a malloc buffer that is then copied. Both libraries report fatal errors by longjmp to a setjmp
 * in the calling function, which frees the library objects and returns an empty string or false.
 * The file reader only loads the bytes and hands them to the memory reader.
 */
#include "support/picture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/byte_io.h"

namespace advtest {
namespace {

// Handed to libpng as its io pointer; the string belongs to the caller and must outlive the write
// struct.
struct Sink {
  std::string* out;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Sink*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(data), n);
}
// Nothing to flush for a string, but a null callback would make libpng fall back to its stdio
// flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

struct Source {
  const std::string* bytes;
  std::size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap. png_error does not return, so a
  // short input never reaches the memcpy.
  if (n > s->bytes->size() - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->bytes->data() + s->pos, n);
  s->pos += n;
}

// base must stay the first member: JpegFail gets a pointer to it and casts that back to the whole
// struct to find jump.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// An error_exit handler must not return to libjpeg, and the library's default one would end the
// test process.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

}  // namespace

std::string PngBytes(const std::vector<std::uint32_t>& argb, int width, int height, bool withAlpha,
                     bool interlaced) {
  std::string out;
  Sink sink{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Four bytes a pixel is enough for both layouts; RGB rows use only the first three quarters.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = withAlpha ? 4 : 3;
  // Seven passes for Adam7, otherwise one. The full image is offered in every pass and libpng
  // picks the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = argb[static_cast<std::size_t>(y) * width + x];
        png_byte* o = row.data() + x * channels;
        // PNG wants R, G, B, A in byte order: 0x80FF4020 is written as FF 40 20 80.
        o[0] = static_cast<png_byte>(p >> 16);
        o[1] = static_cast<png_byte>(p >> 8);
        o[2] = static_cast<png_byte>(p);
        if (withAlpha) o[3] = static_cast<png_byte>(p >> 24);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string JpegBytes(const std::vector<std::uint32_t>& argb, int width, int height, int quality, bool grey) {
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.base);
  // Set after jpeg_std_error, which fills in the whole struct and would overwrite the handler.
  err.base.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it has to be set first.
  jpeg_set_defaults(&info);
  // TRUE limits the quantisation tables to 8-bit values, which keeps low qualities baseline.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = argb[static_cast<std::size_t>(info.next_scanline) * width + x];
      if (grey) {
        // Bits 8 to 15 are the green: 0xFF804020 gives 0x40.
        row[x] = static_cast<unsigned char>(p >> 8);
        continue;
      }
      row[3 * x] = static_cast<unsigned char>(p >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer and size are final only after jpeg_finish_compress. libjpeg leaves the buffer to
  // the caller, so it is copied and then freed here.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

bool ReadPngMemory(const std::string& bytes, RgbaImage& out) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return false;
  // Reading starts at 0 again, since libpng has not been told that the signature was already
  // checked.
  Source source{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  // Clears an earlier picture; after a later failure out may still hold a size and partly decoded
  // pixels.
  out = RgbaImage{};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  out.sixteenBit = depth == 16;
  png_set_expand(png);
  // Scaling rounds where stripping would cut: the sample 0x00FF becomes 1, not 0.
  if (depth == 16) png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Files with alpha or tRNS get their fourth channel from the file. The others get an opaque
  // filler, so each pixel takes the four bytes that the buffer size below counts on.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow all the transformations, as it fixes the output row layout.
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  rows.resize(static_cast<std::size_t>(out.height));
  // libpng writes straight into rgba, so the vector must not be resized once these pointers are
  // taken.
  for (int y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool ReadPngFile(const std::string& realPath, RgbaImage& out) {
  std::ifstream in(realPath, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadPngMemory(bytes, out);
}

// Does no range check: x and y must lie inside the image. The bytes FF 40 20 80 give 0x80FF4020.
std::uint32_t ArgbAt(const RgbaImage& image, int x, int y) {
  const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

std::string PgdBytes(char kind, std::int16_t x, std::int16_t y, std::uint16_t cellW, std::uint16_t cellH,
                     const char* base, const std::string& png) {
  adv::ByteWriter w;
  w.text("PGD");
  w.u8(static_cast<std::uint8_t>(kind));
  // Negative positions keep their two's complement bits: -1 is written as 0xFFFF.
  w.u16(static_cast<std::uint16_t>(x));
  w.u16(static_cast<std::uint16_t>(y));
  w.u16(cellW);
  w.u16(cellH);
  w.u16(0);
  char name[32] = {};
  // A name of 32 characters or more fills the field with no terminator; a shorter one is padded
  // with zeros, and a null base leaves it all zero.
  if (base != nullptr) std::memcpy(name, base, std::min(std::strlen(base), sizeof name));
  w.bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name), 32));
  w.text(png);
  const std::vector<std::uint8_t> bytes = w.take();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace advtest
