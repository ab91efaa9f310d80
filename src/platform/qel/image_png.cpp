// PNG through libpng: every colour type and bit depth, tRNS, interlacing;
// 16-bit samples are rounded to 8 bits.  Gamma and colour-space chunks are
// not applied: game pictures are shown with the sample values they hold.
//
// libpng reports errors by longjmp.  Everything a jump could leave half-done
// lives in a context the caller owns and the reading functions reach through
// a pointer, so no C++ object is left mid-update in a register.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/qel/image_codec.h"

namespace qel {
namespace {

using codec::Fail;

// One context serves as both the I/O pointer and the error pointer of libpng. The initial error
// text doubles as a marker: OnError replaces it only while it is still unchanged.
struct PngReadContext {
  std::span<const u8> data;
  std::size_t pos = 0;
  DecodeLimits limits;
  std::vector<u32> pixels;
  std::vector<png_bytep> rows;
  i32 width = 0, height = 0;
  const char* error = "not a PNG file";
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* ctx = static_cast<PngReadContext*>(png_get_io_ptr(png));
  // pos never passes the end, so the subtraction cannot wrap, whereas pos + n could. With 100
  // bytes and pos at 90, a request for 16 exceeds the 10 left and is refused before anything is
  // copied.
  if (n > ctx->data.size() - ctx->pos) {
    ctx->error = "truncated PNG data";
    png_error(png, "truncated");
  }
  std::memcpy(out, ctx->data.data() + ctx->pos, n);
  ctx->pos += n;
}

void OnError(png_structp png, png_const_charp) {
  auto* ctx = static_cast<PngReadContext*>(png_get_error_ptr(png));
  // A more exact reason set before png_error, such as truncation or size, is kept; only the
  // default is replaced. The handler must not return to libpng, so it ends in a jump.
  if (ctx != nullptr && std::strcmp(ctx->error, "not a PNG file") == 0) ctx->error = "corrupt PNG data";
  png_longjmp(png, 1);
}

// Our size limits reach libpng as its user limits, which it reports with a
// warning just before the error.
void OnReadWarning(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngReadContext*>(png_get_error_ptr(png));
  if (ctx != nullptr && message != nullptr && std::strstr(message, "exceeds user limit") != nullptr)
    ctx->error = "picture too large";
}

void OnWarning(png_structp, png_const_charp) {}

bool ReadPng(PngReadContext* ctx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, OnError, OnReadWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // After a jump only png and info are used here, and neither is changed between this setjmp and
  // the jump, so their values are still defined.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, ctx, ReadBytes);
  // These limits bound each side while the header is read. The area is checked separately below:
  // 16384 x 16384 passes here but holds 2^28 pixels, above the default maximum of 2^26.
  png_set_user_limits(png, static_cast<png_uint_32>(ctx->limits.maxSide),
                      static_cast<png_uint_32>(ctx->limits.maxSide));
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!codec::SizeAllowed(w, h, ctx->limits)) {
    ctx->error = "picture too large";
    png_error(png, "too large");
  }
  // The transforms below bring every colour type to four 8-bit samples in B, G, R, A order. A
  // palette picture becomes RGB, low-depth grey widens to 8 bits and is then tripled, and whatever
  // still lacks alpha gets 0xFF.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  // Transparency from tRNS becomes a real alpha channel, so hasAlpha must be set to keep the
  // opaque filler from being requested as well.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    hasAlpha = true;
  }
  if (depth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Must be requested before png_read_update_info, which fixes the transforms and the row size.
  // png_read_image then runs all interlace passes over the same rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers are spaced w words apart, so a longer row would overwrite the next one and,
  // at the bottom, the end of the buffer. A width of 640 must give 2560 bytes.
  if (png_get_rowbytes(png, info) != std::size_t{w} * 4) {
    ctx->error = "unexpected PNG row layout";
    png_error(png, "layout");
  }
  bool allocated = true;
  try {
    ctx->pixels.assign(std::size_t{w} * h, 0);
    ctx->rows.resize(h);
  } catch (...) {
    // The failure is only noted here. png_error jumps, and jumping out of a catch block would
    // leave the exception unfinished.
    allocated = false;
  }
  if (!allocated) {
    ctx->error = "out of memory";
    png_error(png, "memory");
  }
  for (png_uint_32 y = 0; y < h; ++y)
    ctx->rows[y] = reinterpret_cast<png_bytep>(ctx->pixels.data() + std::size_t{y} * w);
  // From here a failure concerns the pixel data, so any reason left by the header stage is
  // dropped. ReadBytes can still replace it with truncation.
  ctx->error = "corrupt PNG data";
  png_read_image(png, ctx->rows.data());
  ctx->width = static_cast<i32>(w);
  ctx->height = static_cast<i32>(h);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct PngWriteContext {
  std::vector<u8>* out = nullptr;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* ctx = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    ctx->out->insert(ctx->out->end(), data, data + n);
  } catch (...) {
    stored = false;
  }
  if (!stored) png_error(png, "memory");
}

// The vector needs no flushing, but a function must be given: with a null one libpng falls back to
// flushing the I/O pointer as a stdio FILE.
void Flush(png_structp) {}

// No error pointer is registered for writing, so the encoders report only false, without a reason.
void OnWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// rows: width * 4 bytes each, B, G, R, A when bgr, else R, G, B, A.
bool WritePng(PngWriteContext* ctx, const u8* rows, i32 width, i32 height, int level, bool bgr) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnWriteError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, ctx, WriteBytes, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_write_info(png, info);
  // The file is declared as RGBA in either case; this makes libpng swap red and blue in each row
  // as it is written, without touching the caller's pixels.
  if (bgr) png_set_bgr(png);
  // The cast makes the whole offset size_t arithmetic. At 30000 x 30000 the last row starts near
  // 3.6 billion bytes, past what an i32 holds.
  for (i32 y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool DecodePng(std::span<const u8> data, Image& out, std::string* why, const DecodeLimits& limits) noexcept {
  // The signature is only looked at, not consumed: pos stays 0 and libpng reads the same eight
  // bytes again.
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return Fail(why, "not a PNG file");
  PngReadContext ctx;
  ctx.data = data;
  ctx.limits = limits;
  if (!ReadPng(&ctx)) return Fail(why, ctx.error);
  out.width = ctx.width;
  out.height = ctx.height;
  out.pixels = std::move(ctx.pixels);
  return true;
}

bool EncodePng(const u32* pixels, i32 width, i32 height, std::vector<u8>& out, int level) noexcept {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  // Output is appended as libpng produces it, so after a false result the vector can hold the
  // start of a file. The level is clamped, not refused: -1 becomes 0 and 12 becomes 9.
  out.clear();
  PngWriteContext ctx{&out};
  // Texture words are B, G, R, A in memory.
  return WritePng(&ctx, reinterpret_cast<const u8*>(pixels), width, height, level < 0 ? 0 : level > 9 ? 9 : level,
                  true);
}

bool EncodePngRgba(const u8* rgba, i32 width, i32 height, std::vector<u8>& out, int level) noexcept {
  if (rgba == nullptr || width <= 0 || height <= 0) return false;
  out.clear();
  PngWriteContext ctx{&out};
  return WritePng(&ctx, rgba, width, height, level < 0 ? 0 : level > 9 ? 9 : level, false);
}

}  // namespace qel
