/*
 * Turns script values into texts, file names and string buffers for the commands. Bit 28 decides
 * the path: clear, the value is looked up in the list files through the adv:: functions; set, the
 * text comes from a string register. File names from either source end up in the same 32-byte
 * form, so both can be marked as accessed. Problems are logged here with the script position,
 * since the lookups only return a description.
 */
#include "core/script_args.h"

#include <cstring>
#include <span>
#include <string_view>

#include "core/operands.h"
#include "core/script_lists.h"
#include "core/script_memory.h"
#include "core/system_data.h"
#include "platform/qel/qel_debug.h"

namespace {

bool IsRegisterValue(u32 value) noexcept { return (value & adv::kValueRegisterBit) != 0; }

[[gnu::cold]] void LogBadValue(const GameContext& ctx, const char* what, u32 value, const char* problem) noexcept {
  QelDebugPrintf(0, 0, "[%d]%s 0x%08X : %s", static_cast<int>(ctx.run.pc), what, value, problem);
}

// The register's text up to its NUL; a register holds at most 2047 bytes and
// may lack one after a damaged load.
std::string_view RegisterText(GameContext& ctx, u32 value) noexcept {
  // Clearing bit 28 leaves the register number: 0x10000003 becomes 3, and 0x1FFFFFFF becomes
  // 0x0FFFFFFF, the scratch string. The view points into the register itself, so it is good only
  // until that register is written.
  const char* text = AdvStringRegisterGet(ctx, value & ~adv::kValueRegisterBit);
  const std::size_t limit = value == adv::kValueScratch ? kScratchStringSize : kStringRegisterSize;
  return {text, strnlen(text, limit)};
}

// A lead byte whose pair may be cut off at a register's end.
bool IsLeadByte(u8 c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(u8 c) noexcept { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace

AdvStringRegister AdvStringRegisterRef(GameContext& ctx, u32 value) noexcept {
  // Bit 28 alone also matches 0x1FFFFFFF and 0x1000xxxx; the whole top nibble
  // and the register number must both fit.
  if ((value & 0xF0000000u) != kStringRegisterBit) return {nullptr, 0};
  const u32 n = value & ~kStringRegisterBit;
  if (n == kScratchStringIndex) return {AdvScratchString(), kScratchStringSize};
  if (n >= kStringRegisterCount) return {nullptr, 0};
  return {ctx.memory.strings[n], kStringRegisterSize};
}

void AdvStringRegisterStore(AdvStringRegister reg, const char* src) noexcept {
  if (reg.text == nullptr || reg.size == 0) return;
  if (src == nullptr) src = "";
  const u32 room = reg.size - 1;
  u32 i = 0;
  while (i < room && src[i] != '\0') {
    const u8 c = static_cast<u8>(src[i]);
    if (IsLeadByte(c)) {
      // A pair is stored whole or the copy ends. In the 16-byte scratch string room is 15, so a
      // pair starting at 14 is dropped. A NUL after a lead byte is no trail byte, so the loop
      // never steps past the end of `src`.
      if (i + 2 > room || !IsTrailByte(static_cast<u8>(src[i + 1]))) break;
      reg.text[i] = src[i];
      reg.text[i + 1] = src[i + 1];
      i += 2;
      continue;
    }
    reg.text[i] = src[i];
    ++i;
  }
  reg.text[i] = '\0';
}

i32* AdvTempMemoryRef(GameContext& ctx, i32 index) noexcept {
  if (index < 0 || static_cast<u32>(index) >= kTempMemoryWords) return nullptr;
  return &ctx.memory.TempMemory[index];
}

u32 AdvLabelOffsetGet(const ScriptListFiles& l, u32 label) noexcept {
  adv::LabelOffset r = adv::ScriptLabelOffset(AdvPointDat(l), label);
  if (r.problem != nullptr) [[unlikely]] {
    // Only the lists are passed in, so the position for the log comes from the game's context, or
    // is 0 when there is none.
    const GameContext* ctx = AdvGameContextGet();
    QelDebugPrintf(0, 0, "[%d]label out of range : %u", ctx != nullptr ? static_cast<int>(ctx->run.pc) : 0, label);
  }
  return r.offset;
}

u32 AdvTextArgNo(const u8* textArg) noexcept { return adv::detail::LoadLe32(textArg); }

void AdvTextArgFetch(GameContext& ctx, u8* dest, u32 value, u32 size) noexcept {
  if (dest == nullptr || size == 0) return;
  std::span<u8> out(dest, size);
  if (!IsRegisterValue(value)) {
    // ScriptTextAt clears `dest` before it checks the value, so a refused value leaves zeros and
    // only the log line remains to be done.
    if (const char* problem = adv::ScriptTextAt(AdvTextDat(ctx.lists), value, out)) {
      LogBadValue(ctx, "text value", value, problem);
    }
    return;
  }
  std::memset(dest, 0, size);
  // Leaves before the room below is computed: a size of 4 or less would wrap the unsigned
  // subtraction. A size of 5 gives room 0 and so an empty text.
  if (size <= kTextArgHeaderSize) return;
  std::string_view text = RegisterText(ctx, value);
  const std::size_t room = size - kTextArgHeaderSize - 1;  // the last byte stays 0
  std::memcpy(dest + kTextArgHeaderSize, text.data(), text.size() < room ? text.size() : room);
}

void AdvFileArgFetch(GameContext& ctx, u8* dest, u32 value, u32 mark) noexcept {
  if (dest == nullptr) return;
  std::span<u8, adv::kFileRecordSize> out(dest, adv::kFileRecordSize);
  // The scratch string has bit 28 set but takes the list path, where ScriptFileRecord answers it
  // with 32 zeros.
  if (!IsRegisterValue(value) || value == adv::kValueScratch) {
    if (const char* problem = adv::ScriptFileRecord(AdvFileDat(ctx.lists), value, out)) {
      LogBadValue(ctx, "file value", value, problem);
      return;
    }
    // ScriptFileRecord also reports no problem for the two values that name no record, so they are
    // excluded before the value is used as a record index.
    if (mark != 0 && value != adv::kValueNone && value != adv::kValueScratch) AdvAccessFlagSet(ctx, value);
    return;
  }
  if ((value & ~adv::kValueRegisterBit) >= kStringRegisterCount) {
    // Names no register: logged there, and nothing to mark.
    AdvStringRegisterGet(ctx, value & ~adv::kValueRegisterBit);
    std::memset(dest, 0, adv::kFileRecordSize);
    return;
  }
  std::string_view text = RegisterText(ctx, value);
  if (!adv::FileNameFromText(text, out)) {
    LogBadValue(ctx, "file name too long in string register", value, "32 bytes or more");
    return;
  }
  if (mark == 0 || adv::IsHttpName(text)) return;
  // The lookup uses `dest` and not the register's text, because File.dat is compared by whole
  // padded, upper-cased 32-byte records.
  const i32 found = AdvFileListFind(ctx.lists, dest);
  if (found >= 0) {
    AdvAccessFlagSet(ctx, static_cast<u32>(found));
  } else {
    AdvAccessEntryAdd(ctx, reinterpret_cast<const char*>(dest));
  }
}

void AdvFileNameFetch(GameContext& ctx, u32 value, u32 mark, AdvFileName& name) noexcept {
  static_assert(sizeof(AdvFileName) == adv::kFileRecordSize + 1);
  AdvFileArgFetch(ctx, reinterpret_cast<u8*>(name), value, mark);
  // A File.dat record may fill all 32 bytes without a NUL; the 33rd byte ends the string in that
  // case.
  name[adv::kFileRecordSize] = '\0';
}
