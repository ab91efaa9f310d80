// The script's data files: a text of numbers and quoted strings, separated
// by commas and line ends, with "//" comments, compiled into an image of
// little-endian u32 words (a number as i32, a string as 0x80000000 | the
// offset of its entry) followed by the string area ({u16 n, n bytes} per
// string, no NUL, no padding).  Open files live in the open-file list of the
// game context under small non-zero handles.
#pragma once

#include <cstddef>
#include <vector>

#include "core/game_context.h"

inline constexpr u32 kDataFileTokenMax = 512;   // bytes of one token
inline constexpr u32 kDataFileStringMax = 511;  // bytes of one string
inline constexpr u32 kDataFileListTag = 256;
inline constexpr u32 kDataFileStringBit = 0x80000000u;

// Compiles the raw file bytes; image gets the words then the string area and
// wordBytes the size of the words.  Never fails: every text compiles.
void AdvDataFileCompile(const u8* raw, std::size_t size, std::vector<u8>& image, u32& wordBytes);

// One open data file; the image is QEL memory owned by the record.
struct ScriptDataFile {
  u32 handle;
  u8* data;
  u32 pos;  // read position, a byte offset into data
  u32 totalBytes;
  u32 wordBytes;
};

// Copies n words from pos into temp[w..w+n) and moves pos on, when the words
// lie inside the word array and the destination inside TempMemory's first 256
// words; false (nothing copied, pos kept) otherwise.
bool AdvDataFileRead(ScriptDataFile& f, i32* temp, i32 w, i32 n) noexcept;
// Origin 0 the start, 1 the position, 2 the end of the whole image; k words.
// Any other origin changes nothing.  The position wraps as a u32; reads check it.
void AdvDataFileSeek(ScriptDataFile& f, i32 k, i32 origin) noexcept;
// The string entry a string word names, as a NUL-terminated text in dest
// (capacity bytes, cut without splitting a double-byte character).  False,
// with an empty dest, for a number word or an entry outside the string area.
bool AdvDataFileString(const ScriptDataFile& f, u32 word, char* dest, std::size_t capacity) noexcept;

// Makes a record of a compiled image in QEL memory and puts it on the list;
// its handle, or 0 when there is no memory.
u32 AdvDataFileOpen(GameContext& ctx, const std::vector<u8>& image, u32 wordBytes) noexcept;
// The record of a handle, or null for 0 and for a handle not in the list.
ScriptDataFile* AdvDataFileFind(GameContext& ctx, u32 handle) noexcept;
// Takes the record off the list and frees it with its image.
void AdvDataFileClose(GameContext& ctx, ScriptDataFile* f) noexcept;

// Frees every open file's image and record and releases the list.
void AdvOpenFileListRelease(GameContext& ctx) noexcept;
