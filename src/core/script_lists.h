// The four list files of a compiled script as the first frame read them, and
// the lookups the interpreter and every command make in them.  The formats
// and the checked fetches themselves are in core/script_files.h; these bind
// them to the buffers of the game context.
#pragma once

#include <span>

#include "core/script_files.h"
#include "core/script_lists_record.h"
#include "platform/qel/qel_types.h"

constexpr u32 kListFileHeaderSize = adv::kListHeaderSize;

// Each file as a span; empty when it is not loaded.
inline std::span<const u8> AdvFileDat(const ScriptListFiles& l) noexcept {
  return {l.fileDat, l.fileDat != nullptr ? l.fileSize : 0};
}
inline std::span<const u8> AdvTextDat(const ScriptListFiles& l) noexcept {
  return {l.textDat, l.textDat != nullptr ? l.textSize : 0};
}
inline std::span<const u8> AdvMemDat(const ScriptListFiles& l) noexcept {
  return {l.memDat, l.memDat != nullptr ? l.memSize : 0};
}
inline std::span<const u8> AdvPointDat(const ScriptListFiles& l) noexcept {
  return {l.pointDat, l.pointDat != nullptr ? l.pointSize : 0};
}

// Label n >= 1 has its offset at byte (size - 4n) of Point.dat; the labels
// that exist are those whose word lies after the header.
inline bool AdvLabelIsValid(const ScriptListFiles& l, u32 label) noexcept {
  return label == 0 || label <= adv::PointDatLabelCount(AdvPointDat(l));
}

// The code offset (from base) of label n; 0 for label 0.  A label beyond
// Point.dat names no routine: logged on channel 0, and 0.
u32 AdvLabelOffsetGet(const ScriptListFiles& l, u32 label) noexcept;

// Number of Mem.dat data words (after the header).
inline u32 AdvMemDatWordCount(const ScriptListFiles& l) noexcept { return adv::MemDatWordCount(AdvMemDat(l)); }

// Record index of a 32-byte NUL-padded name in File.dat, or -1.
inline i32 AdvFileListFind(const ScriptListFiles& l, const u8* name) noexcept {
  return AdvFileListFind(AdvFileDat(l), name);
}
