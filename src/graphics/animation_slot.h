// The record of one animation program, shared by the player and its nodes.
#pragma once

#include "graphics/animation_nodes.h"

constexpr u32 kAnimeSlotCount = 128;
constexpr u32 kAnimeSubCount = 8;
constexpr u32 kAnimePathMax = 260;

struct AnimeSlot {
  u32 inUse;
  u32 discard;  // 1: the result is dropped at the end; op 19 clears it
  u32 state;    // 0 sub not yet run, 1 initial section, 2 running, 3 waiting, 4 parked
  GraphicSlot* owner;
  u8* code;
  u32 size;
  u32 pc;
  AnimeNode* nodes;  // newest first
  AnimeSlot* subs[kAnimeSubCount];
  AnimeSlot* prev;
  AnimeSlot* next;
  // Ours: an ended program answers the end again until it is freed, a
  // sub-program starts no further ones, and a runaway loop is logged once.
  u32 ended;
  u32 isSub;
  u32 capLogged;
  char path[kAnimePathMax + 1];
};

constexpr u32 kAnimeStateSub = 0;
constexpr u32 kAnimeStateInitial = 1;
constexpr u32 kAnimeStateWaiting = 3;
