// The interaction flags of the game context: the input the frame collected,
// the skip and auto modes, the save point and the pending run request.
#pragma once

#include "core/begin_skip_record.h"
#include "platform/qel/qel_types.h"

struct SavePoint {
  u32 pc;
  u32 words[2];
};

struct RunRequest {
  u32 collecting;
  u32 mode;
  u32 no;
  u32 time;
  u32 param;
};

// The interaction flags, in their documented order.
struct InteractionFlags {
  u32 keyCancelMask2;
  u32 pushedKeys;
  u8 skipMode;
  u32 autoMode;
  u32 sceneSkip;
  u32 sceneSkipTarget;
  u32 historySkip;
  u32 historySkipTarget;
  u32 returnDropCount;  // frame pairs the next op_ret pops (lpop)
  SavePoint savePoint;
  u32 loadWords[2];
  u32 backlogRows[4];
  RunRequest runRequest;
  u32 reservedWord;
  AdvBeginSkip beginSkip;  // begin_skip's on word and key state
};
