// FreeType faces for the font types and the rendered-glyph cache.
//
// Glyphs load unhinted with embedded bitmaps off: the output then depends only
// on the outline and the rasteriser, the same on every machine.  Headless runs
// never ask fontconfig: without pinned files they use the IPA files at their
// Debian paths, so a frame does not depend on what else is installed.
#include "platform/qel/qel_font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"

namespace qel::font {
namespace {

// Opens the font faces and turns code points into coverage masks, which it keeps in a cache.
// GetGlyph leads the way: OpenFace picks a face and opens it on first use, a cache hit returns at
// once, and otherwise SetSize and Render build the glyph and store it. All of this shares one
// Faces object that has no lock of its own, so callers must serialise their calls. A returned
// glyph belongs to the cache and is gone once ClearCache runs, which a later GetGlyph can trigger.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr const char* kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr const char* kIpaMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
// Rendered glyphs kept before the cache starts over (a 512-pixel glyph with
// its edge is about half a megabyte).
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;

// The recorded size and ascent must match what is set on the FreeType face, because SetSize skips
// its work when the size is equal.
struct Face {
  FT_Face face = nullptr;
  bool tried = false;  // opening failed: do not retry until the files change
  u32 size = 0;        // pixel size set on the face
  i32 ascent = 0;      // line top to baseline at `size`
};

// loadedBytes must outlive faces[2], and cacheBytes must follow each change to the cache.
struct Faces {
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::string pinned[2];
  Face faces[3];  // gothic, mincho, the loaded file
  std::vector<u8> loadedBytes;  // FreeType reads the loaded face from here
  std::unordered_map<u64, Glyph> cache;
  std::size_t cacheBytes = 0;
};

Faces& F() {
  static Faces f;
  return f;
}

void CloseFace(Face& face) noexcept {
  if (face.face != nullptr) FT_Done_Face(face.face);
  // Also clears the failure mark, so the next OpenFace tries again. Glyphs already cached from
  // this face are not removed here.
  face = Face{};
}

bool Library(Faces& f) noexcept {
  // Starts FreeType on first use. A failure is remembered, so it is neither retried nor logged
  // again.
  if (f.library == nullptr && !f.libraryFailed && FT_Init_FreeType(&f.library) != 0) {
    f.library = nullptr;
    f.libraryFailed = true;
    QelDebugPrintf(0, 0, "font: FreeType cannot start");
  }
  return f.library != nullptr;
}

bool Headless() noexcept {
  QelStartParams p;
  QelGetSystemParameters(&p);
  return p.backend == QelBackendKind::Headless;
}

// Needs face.size to be set already. The descender is normally negative, so asc - desc is the full
// height: 880 and -120 at size 24 give 21.12, rounded to 21.
void SetAscent(Face& face) noexcept {
  const FT_Face f = face.face;
  const i64 asc = f->ascender, desc = f->descender;
  const i64 size = face.size;
  // A font whose vertical metrics make no sense gets the usual 7/8 of the size.
  face.ascent = asc > 0 && asc - desc > 0 ? static_cast<i32>((size * asc * 2 + (asc - desc)) / ((asc - desc) * 2))
                                          : static_cast<i32>(size * 7 / 8);
  face.ascent = std::clamp<i32>(face.ascent, 0, static_cast<i32>(size));
}

Face* OpenFace(Faces& f, u32 type) noexcept {
  // Type 2 counts only while a file is loaded; without one, and for unknown types, the gothic slot
  // is used.
  const u32 slot = type == 2 && f.faces[2].face != nullptr ? 2 : type == 1 ? 1 : 0;
  Face& face = f.faces[slot];
  if (face.face != nullptr) return &face;
  if (slot == 2 || face.tried || !Library(f)) return nullptr;
  // Set before the attempt, so a failure of any kind, exceptions included, is not repeated for
  // each glyph. Only CloseFace clears it.
  face.tried = true;
  try {
    std::string file = f.pinned[slot];
    int index = 0;
    if (file.empty()) {
      if (Headless()) {
        file = slot == 1 ? kIpaMincho : kIpaGothic;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) file.clear();
      } else if (!LookUpFamily(slot == 1, file, index)) {
        file.clear();
      }
    }
    if (file.empty() || FT_New_Face(f.library, file.c_str(), index, &face.face) != 0) {
      face.face = nullptr;
      QelDebugPrintf(0, 0, "font: no %s face%s%s", slot == 1 ? "mincho" : "gothic", file.empty() ? "" : " in ",
                     file.c_str());
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  return &face;
}

bool SetSize(Face& face, u32 size) noexcept {
  if (face.size == size) return true;
  // On failure the old size and ascent stay recorded.
  if (FT_Set_Pixel_Sizes(face.face, 0, size) != 0) return false;
  face.size = size;
  SetAscent(face);
  return true;
}

// The maximum of the coverage within the radius: the edge mask.
void Dilate(const std::vector<u8>& src, std::vector<u8>& dst, i32 w, i32 h, i32 r) {
  dst.assign(src.size(), 0);
  for (i32 y = 0; y < h; ++y)
    for (i32 x = 0; x < w; ++x) {
      u8 m = 0;
      for (i32 dy = -r; dy <= r; ++dy)
        for (i32 dx = -r; dx <= r; ++dx) {
          // The extra 1 rounds the disc. Radius 1 takes in the diagonals, a full 3 x 3 block;
          // radius 2 keeps (2, 1) with 5 but drops the corner (2, 2) with 8.
          if (dx * dx + dy * dy > r * r + 1) continue;
          const i32 sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
          m = std::max(m, src[static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)]);
        }
      dst[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = m;
    }
}

// Fills g, which must arrive fresh. An early return leaves a valid glyph without ink, and GetGlyph
// caches that too, so a missing character is not looked up again.
void Render(Face& face, u32 effect, u32 codepoint, Glyph& g) {
  const FT_UInt index = FT_Get_Char_Index(face.face, codepoint);
  if (index == 0 || FT_Load_Glyph(face.face, index, kLoadFlags) != 0) return;
  const FT_GlyphSlot slot = face.face->glyph;
  g.mapped = true;
  // The advance is in 1/64 pixels and rounds to the nearest: 864 is 13.5 and becomes 14. It is set
  // before rasterising, so a space keeps its width although it has no bitmap.
  g.advance = static_cast<i32>(std::clamp<FT_Pos>((slot->advance.x + 32) >> 6, 0, 4 * static_cast<FT_Pos>(face.size)));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  const i32 bw = static_cast<i32>(bm.width), bh = static_cast<i32>(bm.rows);
  // A lying font can claim any bounding box: keep glyphs near their cell.
  const i32 limit = 4 * static_cast<i32>(face.size) + 16;
  if (bw <= 0 || bh <= 0 || bw > limit || bh > limit || bm.buffer == nullptr) return;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) return;
  if (std::abs(slot->bitmap_left) > limit || std::abs(slot->bitmap_top) > limit) return;
  const i32 r = EdgeRadius(effect);
  const i32 shadow = HasShadow(effect) ? 1 : 0;
  const i32 pad = r;
  // The padding makes room for the edge on both sides, the shadow for one more column and row: a
  // bitmap 10 wide with radius 2 becomes 14.
  g.w = bw + 2 * pad + shadow;
  g.h = bh + 2 * pad + shadow;
  g.left = slot->bitmap_left - pad;
  // Turns the baseline-relative top into an offset from the line top: ascent 21, bitmap top 18 and
  // padding 1 give 2.
  g.top = face.ascent - slot->bitmap_top - pad;
  const std::size_t n = static_cast<std::size_t>(g.w) * static_cast<std::size_t>(g.h);
  g.body.assign(n, 0);
  const i32 gray = bm.num_grays > 1 ? static_cast<i32>(bm.num_grays) - 1 : 255;
  for (i32 y = 0; y < bh; ++y) {
    // With a negative pitch the rows are taken from the end of the buffer, so y 0 reads stored row
    // bh - 1.
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch
                                             : bm.buffer + static_cast<std::ptrdiff_t>(bh - 1 - y) * -bm.pitch;
    for (i32 x = 0; x < bw; ++x) {
      u32 v;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit per pixel, the leftmost in the highest bit of its byte.
        v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      } else {
        v = gray == 255 ? row[x] : std::min<u32>(255, row[x] * 255u / static_cast<u32>(gray));
      }
      g.body[static_cast<std::size_t>(y + pad) * static_cast<std::size_t>(g.w) + static_cast<std::size_t>(x + pad)] =
          static_cast<u8>(v);
    }
  }
  if (r > 0) {
    Dilate(g.body, g.under, g.w, g.h, r);
  } else if (shadow != 0) {
    g.under.assign(n, 0);
    // Copies each body row one down and one right. The column and row left out are the empty ones
    // added for the shadow, so no ink is lost.
    for (i32 y = 0; y + 1 < g.h; ++y)
      std::memcpy(&g.under[static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(g.w) + 1],
                  &g.body[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.w)], static_cast<std::size_t>(g.w - 1));
  }
}

}  // namespace

void SetFaceFiles(const std::string& gothic, const std::string& mincho) noexcept {
  Faces& f = F();
  try {
    f.pinned[0] = gothic;
    f.pinned[1] = mincho;
  } catch (...) {
  }
  // Both faces are closed so that the next use opens the new files. The cache must go too, because
  // its key names the slot and not the file.
  CloseFace(f.faces[0]);
  CloseFace(f.faces[1]);
  ClearCache();
}

bool LoadFontBytes(std::vector<u8> bytes) noexcept {
  Faces& f = F();
  if (bytes.empty() || !Library(f)) return false;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(f.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return false;
  // The new face is tested before the old one is touched, so a refused file leaves the earlier
  // font working.
  if ((face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 || FT_Set_Pixel_Sizes(face, 0, 24) != 0) {
    FT_Done_Face(face);
    return false;
  }
  // Must come before the move below, since it frees the old loadedBytes.
  UnloadFont();
  f.loadedBytes = std::move(bytes);  // a vector's move keeps its buffer
  f.faces[2].face = face;
  f.faces[2].size = 24;
  SetAscent(f.faces[2]);
  return true;
}

void UnloadFont() noexcept {
  Faces& f = F();
  // Without a loaded face the cache holds no glyphs for its slot, so nothing needs clearing.
  if (f.faces[2].face == nullptr) return;
  // The face is closed before its bytes are freed, because FreeType still refers to them until
  // then.
  CloseFace(f.faces[2]);
  f.loadedBytes.clear();
  f.loadedBytes.shrink_to_fit();
  ClearCache();
}

bool Prepare(u32 type, u32 size) noexcept {
  Faces& f = F();
  Face* face = OpenFace(f, type);
  return face != nullptr && SetSize(*face, size);
}

const Glyph* GetGlyph(u32 type, u32 size, u32 effect, u32 codepoint) noexcept {
  Faces& f = F();
  Face* face = OpenFace(f, type);
  if (face == nullptr) return nullptr;
  // The slot actually used goes into the key, not the type asked for, so type 2 without a loaded
  // file shares the gothic glyphs.
  const u64 slot = face == &f.faces[2] ? 2 : face == &f.faces[1] ? 1 : 0;
  // The slot takes bits 62 and 63, the size 50 to 59, the effect 48 and 49, and the code point the
  // low 21. The fields do not overlap, so different glyphs cannot share a key.
  const u64 key = slot << 62 | u64{size & 0x3FF} << 50 | u64{effect & 3} << 48 | (codepoint & 0x1FFFFF);
  try {
    if (auto it = f.cache.find(key); it != f.cache.end()) return &it->second;
    if (!SetSize(*face, size)) return nullptr;
    Glyph g;
    Render(*face, effect, codepoint, g);
    const std::size_t bytes = g.body.size() + g.under.size() + sizeof(Glyph);
    // Runs before the insert, so the glyph returned now survives, while pointers from earlier
    // calls become invalid.
    if (f.cacheBytes + bytes > kCacheBytes) ClearCache();
    f.cacheBytes += bytes;
    return &f.cache.emplace(key, std::move(g)).first->second;
  } catch (...) {
    return nullptr;
  }
}

void ClearCache() noexcept {
  Faces& f = F();
  f.cache.clear();
  f.cacheBytes = 0;
}

}  // namespace qel::font
