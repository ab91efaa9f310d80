#include "core/script_args.h"

#include <cstring>
#include <span>
#include <string_view>

#include "core/operands.h"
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
  const char* text = AdvStringRegisterGet(ctx, value & ~adv::kValueRegisterBit);
  const std::size_t limit = value == adv::kValueScratch ? kScratchStringSize : kStringRegisterSize;
  return {text, strnlen(text, limit)};
}

}  // namespace

u32 AdvLabelOffsetGet(const ScriptListFiles& l, u32 label) noexcept {
  adv::LabelOffset r = adv::ScriptLabelOffset(AdvPointDat(l), label);
  if (r.problem != nullptr) [[unlikely]] {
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
    if (const char* problem = adv::ScriptTextAt(AdvTextDat(ctx.lists), value, out)) {
      LogBadValue(ctx, "text value", value, problem);
    }
    return;
  }
  std::memset(dest, 0, size);
  if (size <= kTextArgHeaderSize) return;
  std::string_view text = RegisterText(ctx, value);
  const std::size_t room = size - kTextArgHeaderSize - 1;  // the last byte stays 0
  std::memcpy(dest + kTextArgHeaderSize, text.data(), text.size() < room ? text.size() : room);
}

void AdvFileArgFetch(GameContext& ctx, u8* dest, u32 value, u32 mark) noexcept {
  if (dest == nullptr) return;
  std::span<u8, adv::kFileRecordSize> out(dest, adv::kFileRecordSize);
  if (!IsRegisterValue(value) || value == adv::kValueScratch) {
    if (const char* problem = adv::ScriptFileRecord(AdvFileDat(ctx.lists), value, out)) {
      LogBadValue(ctx, "file value", value, problem);
      return;
    }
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
  const i32 found = AdvFileListFind(ctx.lists, dest);
  if (found >= 0) {
    AdvAccessFlagSet(ctx, static_cast<u32>(found));
  } else {
    AdvAccessEntryAdd(ctx, reinterpret_cast<const char*>(dest));
  }
}
