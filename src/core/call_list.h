// The call list: DataEntry returns (tag 2) and the thread-resume entry (tag 3)
// at its head, the draw queue (tag 1) at its tail, all in one QEL list.
#pragma once

#include "core/game_context.h"
#include "platform/byte_io.h"

// Pushes {pc, type} with the tag at the head.  1, or 0 after
// "[%d]memory allocate error DataEntry" on the error log when no memory.
u32 AdvDataEntryPush(GameContext& ctx, u32 tag, u32 pc, u32 type) noexcept;

// Whether a script-thread run is in progress: its return entry is on the list.
bool AdvThreadCallIs(const GameContext& ctx) noexcept;

// Pops and frees every entry, whatever its tag; the list itself stays.
void AdvCallListClear(GameContext& ctx) noexcept;

// "ret stack %08x %d/%d" on channel 10 for every tag-2 entry, newest first.
void AdvReturnListLog(GameContext& ctx) noexcept;

// Save form: u32 n, then the n tag-2 return positions from the oldest to the
// newest.  Types and tag-3 entries are not saved; the reader pushes every
// position back as a type-0 entry, so the newest ends on top.  A count larger
// than the data fails the read before anything is pushed.
void AdvCallListWrite(adv::ByteWriter& out, GameContext& ctx);
bool AdvCallListRead(adv::ByteReader& in, GameContext& ctx) noexcept;
