// Voice lists: a ".mix" file names up to eight voices that play together.
// The file is a run of 32-byte NUL-padded voice names without extension and
// has no header.
#pragma once

#include <cstddef>

#include "platform/qel/qel_types.h"
#include "sound/sound_state.h"

inline constexpr u32 kVoiceListMembers = 8;
inline constexpr u32 kVoiceListFieldBytes = 32;

struct VoiceList {
  u32 count;  // members read, 0..8
  char names[kVoiceListMembers][kSoundNameSize];  // byte 31 always NUL
};

// Reads up to toRead bytes into buf and gives the bytes read; fewer means the
// data ended (or failed).
using VoiceListRead = u32 (*)(void* source, void* buf, u32 toRead) noexcept;

// Takes whole 32-byte fields from the source until eight are read, a read
// comes back short, or memberSize bytes have been read.  A short field is not
// a member.
void AdvVoiceListTake(VoiceListRead read, void* source, u32 memberSize, VoiceList& out) noexcept;

// Opens "<name>.mix" through the archives and reads it.  False when there is
// no such list (or the name does not fit a path).
bool AdvVoiceListLoad(const char* name, VoiceList& out) noexcept;
