// The mouse cursor the script chooses: the system arrow or a picture with
// its hot spot.  The choice is kept here; the window shows it from its next
// frame on (headless runs keep the record only, for tests).
#pragma once

#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

// The pointer value that asks for the system arrow instead of a file name.
inline constexpr std::uintptr_t kQelCursorArrow = 0x7F00;

// A picture file read through the file layer (a ".tga" as the script names
// it; any picture the decoders read), or the system arrow when nameOrId is
// the pointer value 0x7F00.  A file that is missing or not a picture, or a
// hot spot outside it, is refused on channel 0 and the cursor stays.
BOOL QelSetCursor(const char* nameOrId, i32 hx, i32 hy) noexcept;

namespace qel {

struct CursorPicture {
  bool arrow = true;      // the system arrow; the fields below are unused
  std::string name;       // the file as asked for
  i32 width = 0, height = 0;
  i32 hotX = 0, hotY = 0;
  std::vector<u32> pixels;  // 0xAARRGGBB, top row first
  u32 generation = 0;       // grows with every change
};

// The cursor as last set.
CursorPicture CursorRead();
// Its generation alone: a window checks it every frame without copying.
u32 CursorGeneration() noexcept;
// QelInit and QelUninit: back to the system arrow.
void CursorReset() noexcept;

}  // namespace qel
