/*
 * Collects sprite handles one by one and, on request, records them as drawn over the active
 * render's back buffer. Adding appends to renderList; drawing first drops handles whose sprites
 * are gone, then copies the rest to drawnOnTarget, where they stay until ForgetTargetDraws empties
 * it. The functions share the sprite store and hold its mutex throughout.
 */
#include "platform/qel/qel_render_list.h"

#include <mutex>
#include <vector>

#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite_store.h"

namespace {

using qel::sprites::S;
using qel::sprites::Store;

// Draws since the last presented frame: the list drawn again and again in
// one frame stays bounded.
constexpr std::size_t kMaxDrawnOnTarget = 4 * kQelTargetRenderListCapacity;

}  // namespace

void QelTargetRenderListClear() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  s.renderList.clear();
}

BOOL QelTargetRenderListAdd(u32 sprite) noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  if (qel::sprites::Find(s, sprite, "QelTargetRenderListAdd") == nullptr) return FALSE;
  if (s.renderList.size() >= kQelTargetRenderListCapacity) {
    QelDebugPrintf(0, 0, "QelTargetRenderListAdd: the list is full (%u sprites)", kQelTargetRenderListCapacity);
    return FALSE;
  }
  try {
    s.renderList.push_back(sprite);
  } catch (...) {
    QelDebugPrintf(0, 0, "QelTargetRenderListAdd: out of memory");
    return FALSE;
  }
  return TRUE;
}

BOOL QelTargetRenderListDraw() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  if (s.active == 0) {
    QelDebugPrintf(0, 0, "QelTargetRenderListDraw: no active render");
    return FALSE;
  }
  // Sprites released since they were added are forgotten here.
  std::erase_if(s.renderList, [&s](u32 handle) { return s.sprites.find(handle) == s.sprites.end(); });
  // Recorded draws belong to one render, so those of the previously active one are dropped.
  if (s.drawnRender != s.active) {
    s.drawnOnTarget.clear();
    s.drawnRender = s.active;
  }
  // The list is taken whole or not at all: with 900 sprites recorded, a list of 200 would pass the
  // limit of 1024 and is refused.
  if (s.drawnOnTarget.size() + s.renderList.size() > kMaxDrawnOnTarget) {
    QelDebugPrintf(0, 0, "QelTargetRenderListDraw: the back buffer already holds %u drawn sprites",
                   static_cast<u32>(s.drawnOnTarget.size()));
    return FALSE;
  }
  // The list itself is kept, so drawing it twice records its handles twice.
  try {
    s.drawnOnTarget.insert(s.drawnOnTarget.end(), s.renderList.begin(), s.renderList.end());
  } catch (...) {
    QelDebugPrintf(0, 0, "QelTargetRenderListDraw: out of memory");
    return FALSE;
  }
  return TRUE;
}

u32 qel::TargetRenderListSize() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  return static_cast<u32>(s.renderList.size());
}

void qel::ForgetTargetDraws() noexcept {
  Store& s = S();
  std::lock_guard lk(s.m);
  s.drawnOnTarget.clear();
}
