// What the save screen reads from the slot files and how it draws: the
// save-text font, bounded reads of a slot's header, thumbnail and words, and
// the thumbnail taken from the screen on demand.
#pragma once

#include "core/game_context.h"
#include "save/snapshot.h"

// Keeps QEL's current font (colours, size, type, effect) aside and applies
// the save-text font; AdvSaveFontEnd puts the kept font back.  With sizeOnly
// only the size is applied (titles); the whole font is still restored.
void AdvSaveFontBegin(const SaveState& s, bool sizeOnly = false) noexcept;
void AdvSaveFontEnd() noexcept;

// The thumbnail made from the screen now (a mosaic of 6 when the save state
// or the all-mosaic setting asks for one); false when none could be made.
bool AdvSaveThumbnailFromScreen(SaveState& s) noexcept;

enum class SlotOpen { Ok, Missing, Unopenable };

// A slot's file read in parts, never past its end.  Missing: the slot names
// no existing file (or no slot at all); Unopenable: it exists but cannot be
// opened or its header cannot be read whole.
struct SlotFile {
  SlotOpen status = SlotOpen::Missing;
  SaveFileHeader header{};  // as read, unchecked; the text NUL-terminated
  u32 fileSize = 0;
};
// The slot's header and the file's size.
SlotFile AdvSlotFileOpen(i32 slot) noexcept;
// n bytes at offset of the slot's file; false when they lie beyond its end
// or cannot be read.
bool AdvSlotFileReadAt(i32 slot, u32 offset, void* out, u32 n) noexcept;
// Logs the save screen's trace lines for a slot that could not be read:
// "No SaveData. Therefore disregards" when missing, then "open error
// SaveFileNo(%d)" (channel 10).
void AdvSlotFileLogError(SlotOpen status, i32 slot) noexcept;
