// The argument fetchers every command uses to turn a script value into a
// text, a file name or a code offset, bound to the game context: its list
// files, its string registers and its access marks.
//
// Script values that stand for texts and file names:
//   bit 28 clear      a Text.dat offset or a File.dat record index;
//                     0x0FFFFFFF means none
//   0x10000000 | n    string register n (0..15)
//   0x1FFFFFFF        the process-wide scratch string
//
// A value that names nothing gives zeros and a line on channel 0; nothing is
// ever read outside the buffers.
#pragma once

#include "core/game_context.h"

// A TextArg is {u32 textNo; text} in a buffer the caller sizes; its size
// includes the four bytes of textNo.
constexpr u32 kTextArgHeaderSize = 4;
u32 AdvTextArgNo(const u8* textArg) noexcept;
inline const char* AdvTextArgText(const u8* textArg) noexcept {
  return reinterpret_cast<const char*>(textArg + kTextArgHeaderSize);
}

// Fills `size` bytes at `dest`:
//  - 0x0FFFFFFF: all zero;
//  - a Text.dat offset: the entry there (textNo and text), cut at the end of
//    Text.dat or of `dest`; an offset in the header or past the end gives zeros;
//  - a string register or the scratch string: textNo 0, then its text.
// The last byte of `dest` is always 0, so the text is always terminated.
void AdvTextArgFetch(GameContext& ctx, u8* dest, u32 value, u32 size) noexcept;

// Fills the 32-byte file name at `dest`:
//  - 0x0FFFFFFF and the scratch string: 32 zeros;
//  - a File.dat index: the record's bytes; with `mark`, its access state is
//    marked used; an index beyond the records gives zeros and marks nothing;
//  - a string register: its text as File.dat stores names (NUL-padded, ASCII
//    a..z upper-cased, the second byte of a double-byte character left as it
//    is).  A name beginning "http" is left exactly as written and never
//    marked.  With `mark` the name is looked up in File.dat and its record
//    marked, or, when File.dat lacks it, given an access record.  A name of
//    32 bytes or more does not fit: zeros.
void AdvFileArgFetch(GameContext& ctx, u8* dest, u32 value, u32 mark) noexcept;
// The same as a C string: the 32-byte record and the terminator a full
// record lacks.
using AdvFileName = char[33];
void AdvFileNameFetch(GameContext& ctx, u32 value, u32 mark, AdvFileName& name) noexcept;

// The string a command writes into: register 0..15 (2,047 bytes) or the
// scratch string (16 bytes).  text is null when the value names neither, so
// the command can refuse it instead of writing past the registers.
struct AdvStringRegister {
  char* text;
  u32 size;  // the buffer's size, its terminator included
};
AdvStringRegister AdvStringRegisterRef(GameContext& ctx, u32 value) noexcept;
// Copies `src` into the register, cut at 2,046 bytes (15 for the scratch
// string) without leaving half of a double-byte character; always terminated.
// A null register is left alone.
void AdvStringRegisterStore(AdvStringRegister reg, const char* src) noexcept;

// The TempMemory word a command stores a result into: index 0..4095; -1
// (do not write) and any other index give null.
i32* AdvTempMemoryRef(GameContext& ctx, i32 index) noexcept;
