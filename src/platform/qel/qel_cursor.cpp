/*
 * Keeps one process-wide cursor record behind a mutex and replaces it whole. QelSetCursor loads
 * and checks the picture first and calls Store only when nothing is left to refuse, so a refused
 * call leaves the earlier record as it was. Store also publishes the record's generation in an
 * atomic, which lets a reader poll CursorGeneration without the lock and call CursorRead for a
 * copy once the number has moved.
 */
#include "platform/qel/qel_cursor.h"

#include <atomic>
#include <mutex>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_texture.h"

namespace qel {
namespace {

// Larger pictures are refused: no desktop shows a cursor of this size.
constexpr i32 kMaxCursorSide = 256;

struct CursorState {
  std::mutex m;
  CursorPicture picture;
  std::atomic<u32> generation{0};
};

CursorState& State() {
  static CursorState& s = *new CursorState;  // outlives static destructors of other modules
  return s;
}

// The generation continues from the record being replaced, not from p: a reset after generation 4
// stores 5, so a reader that holds 4 notices it. The lock spans reading the old number and writing
// the new one, or two callers could hand out the same number.
void Store(CursorPicture&& p) {
  CursorState& s = State();
  std::lock_guard lk(s.m);
  p.generation = s.picture.generation + 1;
  s.picture = std::move(p);
  s.generation.store(s.picture.generation, std::memory_order_release);
}

}  // namespace

CursorPicture CursorRead() {
  CursorState& s = State();
  std::lock_guard lk(s.m);
  return s.picture;
}

u32 CursorGeneration() noexcept { return State().generation.load(std::memory_order_acquire); }

void CursorReset() noexcept {
  try {
    Store(CursorPicture{});
  } catch (...) {
    // Out of memory copying an empty record cannot happen; nothing to undo.
  }
}

}  // namespace qel

BOOL QelSetCursor(const char* nameOrId, i32 hx, i32 hy) noexcept {
  // Compared before the string is read, because 0x7F00 is a marker and not an address to
  // dereference.
  if (reinterpret_cast<std::uintptr_t>(nameOrId) == kQelCursorArrow) {
    qel::CursorReset();
    return TRUE;
  }
  if (nameOrId == nullptr || *nameOrId == '\0') {
    QelDebugPrintf(0, 0, "QelSetCursor: no picture named");
    return FALSE;
  }
  try {
    qel::LoadedPicture loaded;
    if (!qel::LoadPicture(nameOrId, loaded, false)) {
      QelDebugPrintf(0, 0, "QelSetCursor: cannot load \"%s\"; the cursor stays", nameOrId);
      return FALSE;
    }
    const qel::Image& img = loaded.image;
    if (img.width <= 0 || img.height <= 0 || img.width > qel::kMaxCursorSide || img.height > qel::kMaxCursorSide) {
      QelDebugPrintf(0, 0, "QelSetCursor: \"%s\" is %dx%d, larger than a cursor can be; the cursor stays", nameOrId,
                     img.width, img.height);
      return FALSE;
    }
    // Offsets count from 0, so a 32x32 picture takes hot spots 0 to 31 on either axis.
    if (hx < 0 || hy < 0 || hx >= img.width || hy >= img.height) {
      QelDebugPrintf(0, 0, "QelSetCursor: hot spot %d, %d lies outside \"%s\" (%dx%d); the cursor stays", hx, hy,
                     nameOrId, img.width, img.height);
      return FALSE;
    }
    qel::CursorPicture p;
    p.arrow = false;
    p.name = nameOrId;
    p.width = img.width;
    p.height = img.height;
    p.hotX = hx;
    p.hotY = hy;
    p.pixels = img.pixels;
    qel::Store(std::move(p));
    return TRUE;
  } catch (...) {
    QelDebugPrintf(0, 0, "QelSetCursor: out of memory loading \"%s\"; the cursor stays", nameOrId);
    return FALSE;
  }
}
