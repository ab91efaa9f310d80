// The save subsystem's region of the game context: the buffers a snapshot
// is written to and read from, and the save screen's text settings.
#pragma once

#include "platform/qel/qel_types.h"

constexpr u32 kSaveBufferSize = 0x200000;  // the save buffer and the previous-state buffer, each

// What the save subsystem keeps beside its buffers.
struct SaveState {
  u32 thumbnailOn;
  u32 thumbnailWidth;   // ScreenWidth / 10
  u32 thumbnailHeight;  // ScreenHeight / 10
  u32 thumbnailSize;    // width x height x 4 bytes
  u8* saveBuffer;       // kSaveBufferSize bytes: the snapshot a save writes
  u8* previousBuffer;   // kSaveBufferSize bytes: the state before the last snapshot
  u8* thumbnail;        // thumbnailSize bytes
  u8* thumbnailWork;    // made when a thumbnail is taken; freed with the others
  u32 resumePc;        // script position at which a loaded snapshot resumes
  i32 afterLoadLabel;  // code offset of the routine run after a load; -1 none
  u32 snapshotValid;
  u32 savePointLock;   // non-zero: no snapshot at messages and save points
  u32 position;        // write and read position in the save buffer
  u32 size;            // valid bytes when the buffer is read
  u32 previousRawSize;  // 0: no previous state
  u32 previousPackedSize;  // bytes used in the previous-state buffer
  u32 title;           // save_set_title's value
  u32 mosaic;          // thumbnails are made with a mosaic
  u32 overflow;        // a piece of the snapshot being written did not fit
  u32 snapshotLength;  // length of the last valid snapshot; file reads leave it alone
  // The last snapshot's thumbnail is kept as a scene, not made yet: its
  // pixels in `thumbnail` and at thumbnailHeldAt in the save buffer are
  // written when anything reads either (AdvThumbnailSettle).
  u32 thumbnailHeld;
  u32 thumbnailHeldAt;
  i32 thumbnailHeldBlock;  // the mosaic's block, 1 for none
  // The save screen: save texts are wrapped to textWidth x textHeight and
  // drawn in this font.
  i32 textWidth, textHeight;
  u16 fontSize, fontType, fontEffect;
  u32 fontColour, fontEdgeColour;
};
