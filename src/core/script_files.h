// The five files a compiled script comes in, as bytes: "Script.src" (the code)
// and the four list files "File.dat", "Text.dat", "Mem.dat" and "Point.dat".
//
// Everything here is pure: parsers and fetches over byte buffers that never
// read outside them, and writers that build the files (for advasm and tests).
// The engine's context-bound fetchers sit on top of these and do the logging;
// a fetch that cannot give what was asked gives zeros and a reason.
//
//   Script.src   "Sv20" | stamp u32 | entry u32 | code words from byte 12
//   list file    16-byte header: [0] "$" when bytes 16.. are scrambled,
//                [1..11] unused, [12..15] u32 count; then the body
//   File.dat     32-byte NUL-padded names at 16 + 32n, sorted (memcmp order)
//   Text.dat     {u32 textNo; CP932 text; NUL} entries, addressed by offset
//   Mem.dat      u32 data words from byte 16
//   Point.dat    label n >= 1 at byte size - 4n; label 0 means "none"
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qel/qel_types.h"

namespace adv {

inline constexpr u32 kScriptSrcHeaderSize = 12;  // also the base: label offsets count from here
inline constexpr u32 kListHeaderSize = 16;
inline constexpr u32 kFileRecordSize = 32;
inline constexpr u8 kScrambledMark = '$';

// Script values that stand for texts and file names.
inline constexpr u32 kValueNone = 0x0FFFFFFFu;
inline constexpr u32 kValueRegisterBit = 0x10000000u;
inline constexpr u32 kValueScratch = 0x1FFFFFFFu;

// ---- Script.src

struct ScriptSrcInfo {
  u32 stamp = 0;
  u32 entry = 0;      // absolute byte offset of the first word run
  u32 codeWords = 0;  // words from byte 12 to the end
};

// Null when the file is a script the interpreter can run: at least the
// header, "Sv20", a whole number of words, and an entry on a code word.
// Otherwise the reason; `info` is filled as far as the file goes.
const char* ParseScriptSrc(std::span<const u8> file, ScriptSrcInfo& info) noexcept;

// ---- list files

struct ListFileHeader {
  bool scrambled = false;
  u32 count = 0;  // sizes the flag arrays only; searching goes by the file size
};

// Null when the file holds a whole header.
const char* ParseListHeader(std::span<const u8> file, ListFileHeader& header) noexcept;

// Reads the header and turns a "$" body back to plain in place.  The header
// stays exactly as read, so a plain and a scrambled copy differ in byte 0 only.
const char* PrepareListFile(std::span<u8> file, ListFileHeader& header) noexcept;

enum class ListKind : u8 { kFile, kText, kMem, kPoint };
const char* ListFileName(ListKind kind) noexcept;  // "File.dat", ...

// Checks a plain (prepared) list against its format: whole records, a header
// count that agrees with them, File.dat sorted, Text.dat entries terminated.
// Empty when all is well, else one line for the log.  Nothing depends on it:
// every fetch stays in bounds whatever the file holds.
std::string CheckListFile(ListKind kind, std::span<const u8> file);

// Numbers of whole records, from the file size.
u32 FileDatRecordCount(std::span<const u8> fileDat) noexcept;
u32 MemDatWordCount(std::span<const u8> memDat) noexcept;
u32 PointDatLabelCount(std::span<const u8> pointDat) noexcept;

// ---- fetches

struct LabelOffset {
  u32 offset = 0;                // from base 12; 0 for label 0 and on failure
  const char* problem = nullptr;  // set when the label names nothing
};
// Label n >= 1 is the u32 at size - 4n; label 0 is 0 ("none").
LabelOffset ScriptLabelOffset(std::span<const u8> pointDat, u32 label) noexcept;

// Fills a TextArg ({u32 textNo; text}) for a Text.dat value: the entry at
// that offset up to its NUL, cut at the end of the file or of `dest`; the
// rest of `dest` zero and its last byte always 0.  kValueNone gives zeros.
// An offset in the header or past the end, or a register value, gives zeros
// and a reason.
const char* ScriptTextAt(std::span<const u8> textDat, u32 value, std::span<u8> dest) noexcept;

struct TextView {
  u32 textNo = 0;
  std::string_view text;    // CP932, without the NUL
  bool terminated = false;  // false when the file ends before a NUL
};
// The entry at `offset` without copying; false (and an empty view) when the
// offset is in the header or leaves no room for the text number.
bool ScriptTextView(std::span<const u8> textDat, u32 offset, TextView& view) noexcept;

// The 32 bytes of File.dat record n for a file value.  kValueNone and the
// scratch string give zeros; an index beyond the records, or a register
// value (whose name the caller fetches), gives zeros and a reason.
const char* ScriptFileRecord(std::span<const u8> fileDat, u32 value, std::span<u8, 32> dest) noexcept;

// True for names the engine leaves exactly as written: they start "http"
// (lower case: the comparison is exact).
bool IsHttpName(std::string_view name) noexcept;

// A name as File.dat stores it: NUL-padded to 32 bytes; unless it is an http
// name, ASCII a..z upper-cased, while the byte after any byte >= 0x80 is the
// second byte of a double-byte character and stays as it is.  The name ends
// at its first NUL.  A name of 32 bytes or more does not fit: false, zeros.
bool FileNameFromText(std::string_view name, std::span<u8, 32> dest) noexcept;

// Mem.dat data word n (counted after the header); false past the end.
bool MemDatWord(std::span<const u8> memDat, u32 n, u32& word) noexcept;

// ---- writers

using FileRecord = std::array<u8, 32>;

struct TextEntry {
  u32 textNo = 0;
  std::string text;  // CP932, without NUL
};

// "Sv20", stamp, entry, then the code words.
std::vector<u8> WriteScriptSrc(u32 stamp, u32 entry, std::span<const u32> code);
// The records as given (File.dat must be sorted for the search to work).
std::vector<u8> WriteFileDat(std::span<const FileRecord> records, bool scramble);
// The entries in order; `offsets`, when given, receives each entry's offset.
std::vector<u8> WriteTextDat(std::span<const TextEntry> entries, bool scramble,
                             std::vector<u32>* offsets = nullptr);
std::vector<u8> WriteMemDat(std::span<const u32> words, bool scramble);
// labelOffsets[0] is label 1, which ends up as the last word of the file.
std::vector<u8> WritePointDat(std::span<const u32> labelOffsets, bool scramble);

}  // namespace adv

// Record index of `name` in File.dat, or -1: a binary search over the sorted
// records comparing all 32 bytes unsigned, so `name` must be NUL-padded as
// FileNameFromText leaves it.  Searches (size - 16) / 32 records.
i32 AdvFileListFind(std::span<const u8> fileDat, std::span<const u8, 32> name) noexcept;
// The same for a name given as 32 bytes at `name`.
inline i32 AdvFileListFind(std::span<const u8> fileDat, const u8* name) noexcept {
  return AdvFileListFind(fileDat, std::span<const u8, 32>(name, 32));
}
