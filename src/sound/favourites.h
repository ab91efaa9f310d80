// Favourite voices: the process-wide store of voiced lines the player kept
// (speaker, voice, text with its markup removed), the script's fav memory,
// and the favourites text file, one line per kept record:
//   %06d,%1d,"name","voice","text" CR LF   (number, flag; quotes not escaped)
// Fields are cut on a character boundary so each keeps its terminator; the
// file is replaced whole through the atomic writer, and its reader is bounded:
// a malformed line ends the reading with the records before it kept.
#pragma once

#include <cstddef>
#include <string>

#include "platform/qel/qel_types.h"

inline constexpr i32 kFavRecords = 1024;
inline constexpr i32 kFavMemoryWords = 4096;
inline constexpr u32 kFavNameSize = 255;
inline constexpr u32 kFavTextSize = 255;
inline constexpr u32 kFavVoiceSize = 128;
inline constexpr u32 kFavFileNameSize = 4096;
inline constexpr i32 kFavDeleted = -1;

struct FavRecord {
  i32 number;  // chosen by the script or assigned; kFavDeleted once deleted
  char name[kFavNameSize];
  char text[kFavTextSize];
  char voice[kFavVoiceSize];  // the voice, or "voice|MEMBER|..." after a list's expansion
  u8 flag;
};

struct FavStore {
  i32 count;  // records in use, deleted ones included
  FavRecord records[kFavRecords];
  char fileName[kFavFileNameSize];  // as the script gave it; empty = none
  i32 memory[kFavMemoryWords];
  i32 maximum;  // adds are refused at count >= maximum (0 until set)
};

FavStore& AdvFavStore() noexcept;

// Copies at most max - 1 bytes of src, never half of a double-byte
// character, and terminates.
void AdvFavCopyField(char* dest, std::size_t max, const char* src) noexcept;
// src with every markup tag ('<' through the next '>') removed; a '<'
// without a '>' is kept with the rest, so nothing is lost.
std::string AdvFavStripTags(const char* src);

// The record's number, or -1 when the list is full, at its maximum, or a new
// number would pass INT32_MAX.  A negative number is replaced by 0 for an
// empty list, else the largest number in the list plus one.
i32 AdvFavAdd(i32 number, const char* name, const char* voice, const char* text) noexcept;
// Voice-list expansion of record i: a voice without "|" whose "<voice>.mix"
// opens becomes voice + "|" + MEMBER for each member, cut at 127 bytes.
void AdvFavExpandMix(i32 i) noexcept;
void AdvFavDelete(i32 i) noexcept;  // emptied and numbered -1; the count stays
void AdvFavSwap(i32 i, i32 j) noexcept;
i32 AdvFavFindByNumber(i32 number) noexcept;  // the first index, -1 when none
bool AdvFavIndexValid(i32 i) noexcept;        // 0 <= i < count
// The whole store cleared (records, count, fav memory, maximum), the file name
// set to `fileName` (null: none).
void AdvFavInit(const char* fileName) noexcept;
void AdvFavSetFileName(const char* fileName) noexcept;

// The file's bytes for the records numbered 0 or more, in list order.
std::string AdvFavFormat();
// Writes the file through the atomic writer: false leaves the old file whole.
bool AdvFavWrite() noexcept;

// Parses file bytes into the store from record 0: the count read (at most
// 1024).  A malformed line stops the parse: `malformed` is set and the
// records before it stay.
i32 AdvFavParse(const char* data, std::size_t size, bool& malformed) noexcept;
// Reads the file: the count, or -1 (the list as it was) when there is no
// name or the file does not open.  A malformed line is logged
// "favload error [%s]" on channel 0.
i32 AdvFavRead() noexcept;
// With a file name: write, and only after a whole write read it back
// (dropping deleted records).
void AdvFavSync() noexcept;
