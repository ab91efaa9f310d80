// JPEG through libjpeg-turbo: baseline and progressive, grey, YCbCr, CMYK and
// YCCK (Adobe's inverted CMYK included).  Data that libjpeg can only read by
// guessing (premature end, corrupt entropy data) refuses the file, as a
// truncated BMP or TGA does.
//
// libjpeg reports errors by longjmp; as for PNG, everything a jump could
// leave half-done lives in a context reached through a pointer.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "platform/qel/image_codec.h"

namespace qel {
namespace {

using codec::Fail;

// libjpeg knows only the address of base. It must stay the first member, because the callbacks
// cast that address back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned = false;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp of whichever
// function below set up this manager, and that branch destroys the libjpeg object.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// Warnings that mean pixels were made up; others (stray bytes between
// markers, odd density units) leave the picture whole.
void OnMessage(j_common_ptr info, int level) {
  // Negative levels are warnings; zero and above are trace messages.
  if (level >= 0) return;
  int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC)
    reinterpret_cast<ErrorManager*>(info->err)->warned = true;
}

// Stands in for the default output_message, which would print to stderr.
void Silent(j_common_ptr) {}

// The initial error text is what the caller sees after any libjpeg jump; the checks in ReadJpeg
// replace it when they know a better reason.
struct JpegReadContext {
  std::span<const u8> data;
  DecodeLimits limits;
  std::vector<u32> pixels;
  std::vector<u8> row;  // CMYK scanline
  i32 width = 0, height = 0;
  const char* error = "corrupt JPEG data";
};

// Rounded a * b / 255 without a division, for a and b in 0..255. For 255 * 255: t is 65153, t >> 8
// is 254, and 65407 >> 8 gives 255, so full times full stays full.
u32 Mul255(u32 a, u32 b) {
  u32 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

bool ReadJpeg(JpegReadContext* ctx) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnMessage;
  err.base.output_message = Silent;
  // The jump target must be set before the first libjpeg call that can fail; a jump through an
  // unset buffer is undefined.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, ctx->data.data(), static_cast<unsigned long>(ctx->data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Checked between the header and jpeg_start_decompress, so an oversized picture is refused
  // before libjpeg sets up its decoding buffers and before ours are allocated.
  if (!codec::SizeAllowed(info.image_width, info.image_height, ctx->limits)) {
    ctx->error = "picture too large";
    jpeg_destroy_decompress(&info);
    return false;
  }
  // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so those two are converted by
  // hand in the loop below. Everything else is requested as B, G, R, A bytes, which read as
  // 0xAARRGGBB words on a little-endian machine, with alpha filled as 255.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  const std::size_t w = info.output_width, h = info.output_height;
  // Both requested layouts have four bytes per pixel. The row pointers below depend on it, since a
  // scanline is written straight into w 32-bit words.
  bool allocated = info.output_components == 4;
  if (allocated) {
    try {
      // An exception must not leave this function: DecodeJpeg is noexcept, so the process would
      // end, and the libjpeg object would not be destroyed.
      ctx->pixels.assign(w * h, 0);
      if (cmyk) ctx->row.resize(w * 4);
    } catch (...) {
      ctx->error = "out of memory";
      allocated = false;
    }
  }
  if (!allocated) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Adobe writes CMYK inverted (0 = full ink); others store it plainly.
  const bool inverted = info.saw_Adobe_marker != 0;
  while (info.output_scanline < h) {
    std::size_t y = info.output_scanline;
    u32* dst = ctx->pixels.data() + y * w;
    JSAMPROW row = cmyk ? ctx->row.data() : reinterpret_cast<JSAMPROW>(dst);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    if (!cmyk) continue;
    for (std::size_t x = 0; x < w; ++x) {
      const u8* p = ctx->row.data() + 4 * x;
      u32 c = p[0], m = p[1], ye = p[2], k = p[3];
      // Plain values are flipped to the inverted form, where 255 means no ink and a channel is
      // simply ink times black. Plain black ink (0, 0, 0, 255) becomes (255, 255, 255, 0), and
      // every product is 0: opaque black.
      if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
      dst[x] = 0xFF000000u | Mul255(c, k) << 16 | Mul255(m, k) << 8 | Mul255(ye, k);
    }
  }
  bool complete = info.output_scanline == h;
  // Finishing before all scanlines are read is itself a libjpeg error, hence the condition. It
  // also reads on to the end marker and can still raise a warning, so err.warned is examined only
  // afterwards.
  if (complete) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (!complete || err.warned) {
    ctx->error = "truncated or corrupt JPEG data";
    return false;
  }
  ctx->width = static_cast<i32>(w);
  ctx->height = static_cast<i32>(h);
  return true;
}

// jpeg_mem_dest allocates the output with malloc because buffer starts as null. EncodeJpeg owns it
// afterwards and releases it with std::free, not delete.
struct JpegWriteContext {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool WriteJpeg(JpegWriteContext* ctx, const u32* pixels, i32 width, i32 height, int quality) {
  jpeg_compress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = Silent;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &ctx->buffer, &ctx->size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  // Must be set before jpeg_set_defaults, which chooses the colour space of the file from it.
  // Quality follows the defaults, as they would overwrite its tables.
  info.in_color_space = JCS_EXT_BGRA;  // texture bytes are B, G, R, A
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg does not write through the row pointer.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<u32*>(pixels) +
                                              static_cast<std::size_t>(info.next_scanline) * width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Stops after the header, so a file whose pixel data is damaged can still report its size.
// DecodeLimits are not applied here, unlike in ReadJpeg.
bool ReadJpegSize(std::span<const u8> data, i32* width, i32* height) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = Silent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0;
  if (ok) {
    *width = static_cast<i32>(info.image_width);
    *height = static_cast<i32>(info.image_height);
  }
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

namespace codec {
bool JpegSize(std::span<const u8> data, i32& width, i32& height) noexcept {
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
  return ReadJpegSize(data, &width, &height);
}
}  // namespace codec

// The result is built in ctx and moved to out at the end, so a refused file leaves the caller's
// image as it was.
bool DecodeJpeg(std::span<const u8> data, Image& out, std::string* why, const DecodeLimits& limits) noexcept {
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return Fail(why, "not a JPEG file");
  JpegReadContext ctx;
  ctx.data = data;
  ctx.limits = limits;
  if (!ReadJpeg(&ctx)) return Fail(why, ctx.error);
  out.width = ctx.width;
  out.height = ctx.height;
  out.pixels = std::move(ctx.pixels);
  return true;
}

bool EncodeJpeg(const u32* pixels, i32 width, i32 height, std::vector<u8>& out, int quality) noexcept {
  // 65500 is the largest side libjpeg accepts.
  if (pixels == nullptr || width <= 0 || height <= 0 || width > 65500 || height > 65500) return false;
  JpegWriteContext ctx;
  bool ok = WriteJpeg(&ctx, pixels, width, height, quality < 1 ? 1 : quality > 100 ? 100 : quality);
  if (ok) {
    try {
      out.assign(ctx.buffer, ctx.buffer + ctx.size);
    } catch (...) {
      ok = false;
    }
  }
  // Reached after success and failure alike; freeing a null buffer does nothing.
  std::free(ctx.buffer);
  return ok;
}

}  // namespace qel
