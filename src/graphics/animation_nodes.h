// The running operations of animation programs: one node per timed
// operation, its parameters inline, updated each frame until it is done.
#pragma once

#include "graphics/graphic_slots.h"

struct AnimeSlot;

enum class AnimeNodeKind : u32 { Move, Scale, Alpha, Rotate, Circle, Seek, Wait };

struct AnimeMove {
  i32 d[3];
  u32 curve;  // bit 2 decelerating, else bit 1 accelerating, else bit 4 sine, else linear
  float fd[3];
};
struct AnimeScale {
  i32 percent;
};
struct AnimeAlpha {
  i32 delta;
};
struct AnimeCircle {
  i32 angle[2], radius[2], angleChange[2], radiusChange[2];  // angles in 1/512 turns
  u32 keep;
};
struct AnimeSeek {
  i32 target[2];
  float current[2];
  float step[2];
  u32 lastStep;
  float ftarget[2];
};
struct AnimeWait {
  u32 forever;  // ops 1 and 8 with 0xFFFFFFFF: only freeing ends it
};

struct AnimeNode {
  AnimeNodeKind kind;
  u32 start;
  u32 duration;  // the seek's step interval; never 0
  AnimeNode* next;
  union {
    AnimeMove move;  // also the rotation
    AnimeScale scale;
    AnimeAlpha alpha;
    AnimeCircle circle;
    AnimeSeek seek;
    AnimeWait wait;
  };
};

// A zeroed node started now, or null when there is no memory; `duration` 0
// is taken as 1.
AnimeNode* AdvAnimeNodeNew(AnimeNodeKind kind, u32 duration) noexcept;
// One frame: true while the node runs.  A finished wait or seek sets the
// program running again.
bool AdvAnimeNodeUpdate(AnimeSlot& anime, AnimeNode& node) noexcept;
// Completes the node at once (skip, free).
void AdvAnimeNodeEnd(AnimeSlot& anime, AnimeNode& node) noexcept;
