// Textures and picture files.
#include "platform/qel/qel_texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/byte_io.h"
#include "platform/qel/compositor.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite_store.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"

namespace qel {
namespace {

using sprites::Find;
using sprites::S;
using sprites::Sprite;
using sprites::Store;

// Larger files are not pictures a game shows.
constexpr u32 kMaxPictureFile = 256u << 20;
// PGD3 pictures naming each other must not recurse without end.
constexpr int kMaxBaseDepth = 8;

// Four tag bytes, four 16-bit fields (bytes 4 to 11), two bytes that are not read, and a 32-byte
// base name at 14: 14 + 32 = 46, where the PNG starts.
constexpr std::size_t kPgdHeader = 46;

// Straight-alpha "over" of a patch onto a picture, both straight.
u32 Over(u32 dst, u32 src) {
  u32 sa = src >> 24;
  // An opaque patch texel replaces the picture's, and a fully transparent one leaves it exactly as
  // it was, whatever colour it carries, so neither case suffers rounding.
  if (sa == 255) return src;
  if (sa == 0) return dst;
  u32 da = dst >> 24;
  // A patch of alpha 128 over an opaque texel gives 128 + 127 = 255, so an opaque picture stays
  // opaque.
  u32 outA = sa + compose::Mul255(da, 255 - sa);
  if (outA == 0) return 0;
  auto channel = [&](int shift) {
    u32 s = (src >> shift) & 255, d = (dst >> shift) & 255;
    u32 num = s * sa * 255 + d * da * (255 - sa);  // premultiplied sum, times 255
    return (num + outA * 255 / 2) / (outA * 255);
  };
  return outA << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// Declared early because LoadPgd and LoadPictureAt call each other. depth is 0 for the picture
// asked for and grows by one with each base picture below it.
bool LoadPictureAt(const char* path, LoadedPicture& out, bool headerOnly, int depth);

// A PGD container: header, then a PNG; PGD3 draws it over its base picture.
bool LoadPgd(const char* path, std::span<const u8> data, LoadedPicture& out, bool headerOnly, int depth) {
  // The fixed offsets below, and the subspan for the PNG, rely on this check.
  if (data.size() < kPgdHeader) {
    QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": truncated PGD header", path);
    return false;
  }
  adv::ByteReader r(data);
  r.skip(4);
  // Position is signed, cell size is not: a stored 0xFFF0 means x = -16, so a patch may start left
  // of or above its base.
  i32 x = static_cast<i16>(r.u16());
  i32 y = static_cast<i16>(r.u16());
  i32 cellW = r.u16();
  i32 cellH = r.u16();
  std::span<const u8> png = data.subspan(kPgdHeader);
  // With '1' the fields are the picture's own placement. With any other digit x and y say where
  // the patch lies on the base, and the cell size read here goes unused.
  if (data[3] == '1') {
    out.x = static_cast<float>(x);
    out.y = static_cast<float>(y);
    out.cellW = cellW;
    out.cellH = cellH;
    std::string why;
    bool ok = headerOnly ? ProbePicture(png, out.image.width, out.image.height) : DecodePng(png, out.image, &why);
    if (!ok) QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": %s", path, headerOnly ? "bad PGD picture" : why.c_str());
    return ok;
  }
  // One byte more than the stored field, so a name that fills all 32 bytes still ends in a zero.
  char base[33] = {};
  std::memcpy(base, data.data() + 14, 32);
  // Depths 0 to 7 may name a base and depth 8 may not, so a container that names itself is opened
  // nine times and then fails.
  if (depth >= kMaxBaseDepth) {
    QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": base pictures nest too deep", path);
    return false;
  }
  LoadedPicture under;
  bool found = LoadPictureAt(base, under, headerOnly, depth + 1);
  // The name is tried as written first. One that contains a dot is taken as complete; otherwise
  // the first extension that loads wins, in the order listed.
  if (!found && std::strchr(base, '.') == nullptr) {
    for (const char* ext : {".pgd", ".tga", ".bmp", ".png", ".jpg"}) {
      std::string name = std::string(base) + ext;
      if ((found = LoadPictureAt(name.c_str(), under, headerOnly, depth + 1))) break;
    }
  }
  if (!found) return false;
  // The result has the base's size, so a header-only load is done once the base's header is read;
  // the patch is not even looked at.
  if (!headerOnly) {
    Image patch;
    std::string why;
    if (!DecodePng(png, patch, &why)) {
      QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": %s", path, why.c_str());
      return false;
    }
    Image& img = under.image;
    for (i32 py = 0; py < patch.height; ++py) {
      i32 ty = y + py;
      // Patch rows and texels outside the base are dropped, so the patch never enlarges the
      // picture.
      if (ty < 0 || ty >= img.height) continue;
      for (i32 px = 0; px < patch.width; ++px) {
        i32 tx = x + px;
        if (tx < 0 || tx >= img.width) continue;
        u32& dst = img.pixels[static_cast<std::size_t>(ty) * img.width + tx];
        dst = Over(dst, patch.pixels[static_cast<std::size_t>(py) * patch.width + px]);
      }
    }
  }
  // Position and cell size come from the base too, along with the composed pixels.
  out = std::move(under);
  return true;
}

// The whole of an opened file of the file layer; closes it.
bool ReadOpened(HANDLE h, const QelFileInfo& info, std::vector<u8>& out) noexcept {
  // Reads from where the handle stands, without seeking to info.offset, so the opener must have
  // placed it. The single CloseHandle below serves success and failure alike. An empty file
  // succeeds with no bytes, while a short read fails.
  bool ok = info.size <= kMaxPictureFile;
  if (ok) {
    try {
      out.resize(info.size);
    } catch (...) {
      ok = false;
    }
  }
  DWORD got = 0;
  if (ok && info.size > 0) ok = ReadFile(h, out.data(), info.size, &got, nullptr) && got == info.size;
  CloseHandle(h);
  return ok;
}

// Decoded pictures by name and file stamp: a picture loaded for many sprites
// (snow's particles) is decoded once.  A file that changes gets another
// stamp, so an edited picture is decoded anew.  Our containers are not kept:
// their base pictures have stamps of their own.
struct PictureStamp {
  std::string path;
  u32 archiveId = 0, offset = 0, size = 0;
  // The file's last write time as one 64-bit number, 0 if it could not be had.
  u64 written = 0;
  bool operator==(const PictureStamp&) const = default;
};
struct CachedPicture {
  PictureStamp stamp;
  LoadedPicture picture;
  std::vector<u8> head;  // the first bytes of the file, for QelGetlpPool
  // PictureCache::clock at the last use; the entry with the smallest value is dropped first.
  u64 used = 0;
};
constexpr std::size_t kCacheEntries = 16;
constexpr std::size_t kCacheBytes = 32u << 20;
// 4 MiB is 1024 x 1024 texels. Eight pictures of that size already fill kCacheBytes, so the byte
// limit can bite well before the entry limit.
constexpr std::size_t kCachedPictureBytes = 4u << 20;
constexpr std::size_t kHeadBytes = 256;

struct PictureCache {
  std::mutex m;
  std::vector<CachedPicture> entries;
  // Counts uses, not time: every hit and every insertion takes the next value.
  u64 clock = 0;
  bool enabled = true;
  u64 decodes = 0;
};
PictureCache& Cache() {
  static PictureCache& cache = *new PictureCache;  // loads may run while the process ends
  return cache;
}

std::size_t BytesOf(const LoadedPicture& p) { return p.image.pixels.size() * sizeof(u32); }

bool CacheFind(const PictureStamp& stamp, LoadedPicture& out) {
  PictureCache& c = Cache();
  std::lock_guard lk(c.m);
  if (!c.enabled) return false;
  for (CachedPicture& e : c.entries) {
    if (!(e.stamp == stamp)) continue;
    out = e.picture;  // may throw: the caller's out-of-memory path
    // A hit reads no file, so the stored head stands in for the bytes a real read would have
    // reported. This happens under the lock because another thread could otherwise drop the entry
    // that owns them.
    SetLastReadBytes(e.head.data(), e.head.size());
    e.used = ++c.clock;
    return true;
  }
  return false;
}

void CacheKeep(PictureStamp&& stamp, const LoadedPicture& picture, std::span<const u8> data) noexcept {
  if (BytesOf(picture) > kCachedPictureBytes) return;
  PictureCache& c = Cache();
  std::lock_guard lk(c.m);
  // Checked again here, as the cache may have been switched off while the picture was being
  // decoded without the lock.
  if (!c.enabled) return;
  try {
    CachedPicture fresh{
        std::move(stamp), picture, {data.begin(), data.begin() + std::min(data.size(), kHeadBytes)}, ++c.clock};
    // At most one entry per path: the picture of a changed file replaces the old one, whose stamp
    // would no longer match.
    std::erase_if(c.entries, [&](const CachedPicture& e) { return e.stamp.path == fresh.stamp.path; });
    std::size_t bytes = BytesOf(fresh.picture);
    for (const CachedPicture& e : c.entries) bytes += BytesOf(e.picture);
    // bytes already includes the new picture. With 16 entries one is dropped and the insertion
    // makes 16 again. The loop can always succeed, since a single picture is at most 4 MiB.
    while (!c.entries.empty() && (c.entries.size() >= kCacheEntries || bytes > kCacheBytes)) {
      auto oldest = std::min_element(c.entries.begin(), c.entries.end(),
                                     [](const CachedPicture& a, const CachedPicture& b) { return a.used < b.used; });
      bytes -= BytesOf(oldest->picture);
      c.entries.erase(oldest);
    }
    c.entries.push_back(std::move(fresh));
  } catch (...) {
    // Not kept: the next load decodes again.
  }
}

bool LoadPictureAt(const char* path, LoadedPicture& out, bool headerOnly, int depth) {
  if (path == nullptr || *path == '\0') return false;
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  PictureStamp stamp;
  // Header probes stay out because they carry no pixels, and an entry made from one would later be
  // served as a full picture. Base pictures, at depth 1 and more, are neither looked up nor kept.
  const bool cached = depth == 0 && !headerOnly;
  if (cached) {
    FILETIME written{};
    GetFileTime(h, nullptr, nullptr, &written);
    // The stamp is taken from the opened handle, so even a cache hit opens the file, but it skips
    // the reading and decoding.
    stamp = {path, info.archiveId, info.offset, info.size, u64{written.dwHighDateTime} << 32 | written.dwLowDateTime};
    if (CacheFind(stamp, out)) {
      CloseHandle(h);
      return true;
    }
  }
  std::vector<u8> data;
  if (!ReadOpened(h, info, data)) return false;
  SetLastReadBytes(data.data(), data.size());
  // Clears what an earlier attempt left behind: LoadPgd passes the same object again for each
  // extension it tries.
  out = LoadedPicture{};
  // Leaves before CacheKeep, which is what keeps containers out of the cache.
  if (SniffPicture(data) == PictureFormat::Pgd) return LoadPgd(path, data, out, headerOnly, depth);
  if (headerOnly) {
    if (ProbePicture(data, out.image.width, out.image.height)) return true;
    QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": not a picture we can read", path);
    return false;
  }
  std::string why;
  {
    // The block ends the lock before decoding, so other loads are not held up and CacheKeep can
    // take the same non-recursive mutex. Failed decodes count as well; a container's own PNG does
    // not, as LoadPgd decodes it directly.
    PictureCache& c = Cache();
    std::lock_guard lk(c.m);
    ++c.decodes;
  }
  if (DecodePicture(data, out.image, &why)) {
    if (cached) CacheKeep(std::move(stamp), out, data);
    return true;
  }
  QelDebugPrintf(0, 0, "QelSpriteLoad: \"%s\": %s", path, why.c_str());
  return false;
}

// The texture's pixels, copied out under the lock.
bool CopyTexture(u32 sprite, const char* caller, std::vector<u32>& pixels, i32& w, i32& h) {
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, caller);
  if (sp == nullptr || sp->pixels.empty()) return false;
  try {
    pixels = sp->pixels;
  } catch (...) {
    return false;
  }
  w = static_cast<i32>(sp->info.textureW);
  h = static_cast<i32>(sp->info.textureH);
  return true;
}

// Encoding and writing work on a copy, so the store's mutex is not held during slow work and the
// sprite may change or go meanwhile.
BOOL SaveTexture(u32 sprite, const char* path, bool png, const char* caller) {
  if (path == nullptr) return FALSE;
  std::vector<u32> pixels;
  i32 w = 0, h = 0;
  if (!CopyTexture(sprite, caller, pixels, w, h)) return FALSE;
  std::vector<u8> bytes;
  bool encoded = png ? EncodePng(pixels.data(), w, h, bytes) : EncodeJpeg(pixels.data(), w, h, bytes);
  if (!encoded) {
    QelDebugPrintf(0, 0, "%s: cannot encode the texture of sprite 0x%08X", caller, sprite);
    return FALSE;
  }
  if (!win32::AtomicWriteFile(path, bytes.data(), bytes.size())) {
    QelDebugPrintf(0, 0, "%s: cannot write \"%s\" (error %u)", caller, path, GetLastError());
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Shares the picture loader's size limit: a file above 256 MiB fails. Unlike a picture load, it
// does not report its bytes through SetLastReadBytes.
bool ReadWholeFile(const char* path, std::vector<u8>& out) noexcept {
  if (path == nullptr || *path == '\0') return false;
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) return false;
  return ReadOpened(h, info, out);
}

// Switching off also stops loads already under way from adding their pictures, as CacheKeep tests
// the flag under the same lock.
void PictureCacheEnable(bool on) noexcept {
  PictureCache& c = Cache();
  std::lock_guard lk(c.m);
  c.enabled = on;
  if (!on) c.entries.clear();
}

// A load that is still decoding may add its picture after this returns.
void PictureCacheClear() noexcept {
  PictureCache& c = Cache();
  std::lock_guard lk(c.m);
  c.entries.clear();
}

// Neither clearing nor disabling the cache resets the count, so compare the values before and
// after a load.
u64 PictureDecodeCount() noexcept {
  PictureCache& c = Cache();
  std::lock_guard lk(c.m);
  return c.decodes;
}

// Exceptions from the loaders, such as a failed allocation, end here as false. After a failure out
// may be partly filled and must not be used.
bool LoadPicture(const char* path, LoadedPicture& out, bool headerOnly) noexcept {
  try {
    return LoadPictureAt(path, out, headerOnly, 0);
  } catch (...) {
    QelDebugPrintf(0, 0, "QelSpriteLoad: out of memory loading \"%s\"", path);
    return false;
  }
}

}  // namespace qel

using qel::sprites::Find;
using qel::sprites::S;
using qel::sprites::Sprite;
using qel::sprites::Store;

// The pitch counts texels, not bytes: texel (x, y) is at p[y * pitch + x]. The store's mutex is
// not held after the return, so the caller must keep the sprite from being released while it uses
// the pointer.
u32* QelSpriteLock(u32 sprite, i32* pitch, i32* rows) noexcept {
  if (pitch != nullptr) *pitch = 0;
  if (rows != nullptr) *rows = 0;
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSpriteLock");
  if (sp == nullptr || sp->pixels.empty()) return nullptr;
  if (pitch != nullptr) *pitch = static_cast<i32>(sp->info.textureW);
  if (rows != nullptr) *rows = static_cast<i32>(sp->info.textureH);
  qel::sprites::BeforeTextureChange(s, *sp);
  ++sp->version;  // the caller may write through the pointer
  // A flag, not a count: one unlock ends any number of locks.
  sp->locked = true;
  return sp->pixels.data();
}

// Compositions read the texture directly, so edits through the lock are
// visible at once; pictures derived from the texture are made again.
void QelSpriteUnlock(u32 sprite) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  if (Sprite* sp = Find(s, sprite, "QelSpriteUnlock")) {
    // Bumped a second time because a blur made while the texture was locked carries the version
    // set by the lock, and may lack later writes.
    ++sp->version;
    sp->locked = false;
  }
}

void QelSpritePaint(u32 sprite, const QelRect* rect, u32 argb) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSpritePaint");
  if (sp == nullptr || sp->pixels.empty()) return;
  i32 w = static_cast<i32>(sp->info.textureW), h = static_cast<i32>(sp->info.textureH);
  QelRect r = rect ? *rect : QelRect{0, 0, w, h};
  // The right and bottom edges are clamped from the clamped left and top, so a reversed or outside
  // rectangle becomes empty. On a texture 100 wide, l = 120 gives l = rr = 100 and nothing is
  // filled.
  i32 l = std::clamp(r.l, 0, w), t = std::clamp(r.t, 0, h);
  i32 rr = std::clamp(r.r, l, w), b = std::clamp(r.b, t, h);
  qel::sprites::BeforeTextureChange(s, *sp);
  ++sp->version;
  for (i32 y = t; y < b; ++y) {
    u32* row = sp->pixels.data() + static_cast<std::size_t>(y) * w;
    // Overwrites the texels, alpha included, without blending.
    std::fill(row + l, row + rr, argb);
  }
}

// 0 is also the value of a fully transparent black texel, so it does not tell a failed call from a
// real one.
u32 QelGetPixel(u32 sprite, i32 x, i32 y) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelGetPixel");
  if (sp == nullptr || sp->pixels.empty()) return 0;
  if (x < 0 || y < 0 || static_cast<u32>(x) >= sp->info.textureW || static_cast<u32>(y) >= sp->info.textureH) return 0;
  return sp->pixels[static_cast<std::size_t>(y) * sp->info.textureW + static_cast<u32>(x)];
}

void QelSetPixel(u32 sprite, i32 x, i32 y, u32 argb) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSetPixel");
  if (sp == nullptr || sp->pixels.empty()) return;
  if (x < 0 || y < 0 || static_cast<u32>(x) >= sp->info.textureW || static_cast<u32>(y) >= sp->info.textureH) return;
  // Comes after the range check, so an ignored write does not make a held scene copy the texture.
  qel::sprites::BeforeTextureChange(s, *sp);
  sp->pixels[static_cast<std::size_t>(y) * sp->info.textureW + static_cast<u32>(x)] = argb;
  ++sp->version;
}

void QelSpriteBackBafferCopy(u32 sprite) noexcept {
  // Tested first to spare a dead handle the cost of composing. The sprite is looked up again
  // afterwards, since it may be released while the frame is composed without the lock.
  if (!qel::SpriteAlive(sprite)) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "QelSpriteBackBafferCopy: no sprite 0x%08X", sprite);
    return;
  }
  qel::Frame frame;
  if (!qel::ComposeInto(frame)) return;
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSpriteBackBafferCopy");
  if (sp == nullptr || sp->pixels.empty()) return;
  // The shared top-left part is copied unscaled; texels beyond the frame keep their old values.
  i32 w = std::min<i32>(static_cast<i32>(sp->info.textureW), frame.width);
  i32 h = std::min<i32>(static_cast<i32>(sp->info.textureH), frame.height);
  qel::sprites::BeforeTextureChange(s, *sp);
  ++sp->version;
  for (i32 y = 0; y < h; ++y) {
    const u8* src = frame.rgba.data() + static_cast<std::size_t>(y) * frame.width * 4;
    u32* dst = sp->pixels.data() + static_cast<std::size_t>(y) * sp->info.textureW;
    // The frame holds bytes in R, G, B, A order and the texture ARGB words: bytes 10 20 30 (hex)
    // become 0xFF102030, with the frame's alpha ignored.
    for (i32 x = 0; x < w; ++x)
      dst[x] = 0xFF000000u | u32{src[4 * x]} << 16 | u32{src[4 * x + 1]} << 8 | src[4 * x + 2];
  }
}

// Writes JPEG whatever extension the path has.
BOOL QelSpriteSaveTextureToFile(u32 sprite, const char* path) noexcept {
  return qel::SaveTexture(sprite, path, false, "QelSpriteSaveTextureToFile");
}

BOOL QelSpriteSaveTextureToPngFile(u32 sprite, const char* path) noexcept {
  return qel::SaveTexture(sprite, path, true, "QelSpriteSaveTextureToPngFile");
}

// Reads the file into the texture, despite the name. Loading happens before the lock is taken, so
// the sprite has to be found again. The picture's stored position and cell size are not applied.
BOOL QelSpriteLoadTextureToFile(u32 sprite, const char* path) noexcept {
  if (!qel::SpriteAlive(sprite)) {
    if (QelDebugIs()) QelDebugPrintf(0, 0, "QelSpriteLoadTextureToFile: no sprite 0x%08X", sprite);
    return FALSE;
  }
  qel::LoadedPicture picture;
  if (!qel::LoadPicture(path, picture, false)) return FALSE;
  const qel::Image& img = picture.image;
  Store& s = S();
  std::lock_guard lk(s.m);
  Sprite* sp = Find(s, sprite, "QelSpriteLoadTextureToFile");
  if (sp == nullptr || sp->pixels.empty()) return FALSE;
  // The texture keeps its size: a 100 x 40 picture on a 64 x 64 texture fills 64 x 40 texels, and
  // rows 40 to 63 stay as they were.
  i32 w = std::min<i32>(static_cast<i32>(sp->info.textureW), img.width);
  i32 h = std::min<i32>(static_cast<i32>(sp->info.textureH), img.height);
  qel::sprites::BeforeTextureChange(s, *sp);
  ++sp->version;
  // Copied row by row because the two widths may differ.
  for (i32 y = 0; y < h; ++y)
    std::memcpy(sp->pixels.data() + static_cast<std::size_t>(y) * sp->info.textureW,
                img.pixels.data() + static_cast<std::size_t>(y) * img.width, static_cast<std::size_t>(w) * 4);
  return TRUE;
}
