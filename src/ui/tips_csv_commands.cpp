// The glossary commands of category 18: load the tips table and its flag
// file, look terms up, copy their texts into string registers, sort by
// reading, set the seen-flags and write them back.  The flag file is
// replaced whole through the atomic writer, so a crash keeps the old flags.
#include <cstring>
#include <vector>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_texture.h"
#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "ui/tips_csv_commands.h"
#include "ui/tips_table.h"

namespace {

constexpr u32 kTextBufferSize = 4096;
constexpr u32 kStringBit = 0x10000000u;

struct TextBuffer {
  u8 bytes[kTextBufferSize];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
};

// The flag file is a plain file (never in an archive); only 2 x count bytes
// of it are of use.
void ReadFlags(TipsTable& t) noexcept {
  HANDLE h = CreateFileA(t.flagPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without a flag file the records keep the flags the parse gave them.
  if (h == INVALID_HANDLE_VALUE) return;
  try {
    const DWORD size = GetFileSize(h, nullptr);
    const std::size_t want = t.records.size() * 2;
    // Ten records want 20 bytes: a file of 50 is read to 20, one of 14 gives 14. A failed size
    // query reads nothing.
    std::vector<u8> raw(size == INVALID_FILE_SIZE ? 0 : (size < want ? size : want));
    DWORD got = 0;
    if (!raw.empty() && ReadFile(h, raw.data(), static_cast<DWORD>(raw.size()), &got, nullptr)) {
      // Passes the bytes really read, not the size asked for, so a short read applies no filler
      // zeros.
      AdvTipsFlagsApply(t.records, raw.data(), got);
    }
  } catch (...) {
  }
  // Exceptions are swallowed above, so the handle is closed on that path as well.
  CloseHandle(h);
}

bool InTable(const TipsTable& t, i32 index) noexcept { return index >= 0 && index < t.count; }

// Appends src to the register, cut where it fills without splitting a
// double-byte character.
void Append(AdvStringRegister reg, const std::string& src) noexcept {
  if (reg.text == nullptr) return;
  // One byte is kept for the terminator, so the register's size must be at least 1.
  const std::size_t room = reg.size - 1;
  // Forcing a NUL into the last byte bounds have by room even if the register held no terminator.
  reg.text[room] = '\0';
  const std::size_t have = strnlen(reg.text, reg.size);
  std::size_t n = 0;
  while (n < src.size() && src[n] != '\0') {
    const std::size_t step = static_cast<u8>(src[n]) >= 0x80 && n + 1 < src.size() ? 2 : 1;
    // With room 7 and have 4, a single-byte and a double-byte character fit exactly; the next
    // character stops the loop whole.
    if (have + n + step > room) break;
    n += step;
  }
  std::memcpy(reg.text + have, src.data(), n);
  reg.text[have + n] = '\0';
}

}  // namespace

static u32 tips_csv_read(GameContext& ctx) noexcept {
  AdvFileName name;
  AdvFileNameFetch(ctx, static_cast<u32>(AdvStackPop(ctx)), 0, name);
  TextBuffer flagPath;
  AdvTextArgFetch(ctx, flagPath.bytes, static_cast<u32>(AdvStackPop(ctx)), kTextBufferSize);
  TipsTable& t = AdvTipsTable();
  // Set to 0 first, so each early return below reports failure; only a complete load replaces it
  // with the count.
  AdvResultSet(ctx, 0);
  try {
    t.flagPath = flagPath.c_str();
  } catch (...) {
    t.flagPath.clear();
  }
  std::vector<u8> raw;
  if (!qel::ReadWholeFile(name, raw)) {
    QelDebugPrintf(0, 0, "tips_csv_read error : %s", name);
    return 1;
  }
  try {
    t.records = AdvTipsCsvParse(raw.data(), raw.size());
  } catch (...) {
    t.records.clear();
  }
  // InTable and the search trust count as the size of records, so the two must change together. A
  // parse that threw leaves both at zero.
  t.count = static_cast<i32>(t.records.size());
  if (t.count == 0) {
    QelDebugPrintf(0, 0, "tips_csv_read error : %s", name);
    return 1;
  }
  // Needs the parsed records, whose number sets how much of the flag file is read.
  ReadFlags(t);
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    TipsRecord& r = t.records[i];
    // The first record without a reading ends the command with result 0; the logged line is the
    // record's index, counted from 0.
    if (r.reading.empty()) {
      QelDebugPrintf(0, 0, "tips_csv error line %d : %s", static_cast<int>(i), name);
      return 1;
    }
    r.kanaRow = AdvTipsKanaRow(r.reading);
  }
  QelDebugPrintf(10, 0, "tips_csv_read [%s] %d", name, t.count);
  AdvResultSet(ctx, t.count);
  return 1;
}

static u32 tips_csv_get(GameContext& ctx) noexcept {
  const i32 index = AdvStackPop(ctx);
  const i32 field = AdvStackPop(ctx);
  const u32 dest = static_cast<u32>(AdvStackPop(ctx));
  const TipsTable& t = AdvTipsTable();
  if (!InTable(t, index)) {
    QelDebugPrintf(0, 0, "tips_csv_get error : %d %d %d", index, field, static_cast<i32>(dest));
    AdvResultSet(ctx, 0);
    return 1;
  }
  const TipsRecord& r = t.records[static_cast<std::size_t>(index)];
  // The number is the result for the text fields 0..3 too; only 4, 5 and 6 replace it. The flags
  // are read as signed bytes, so a stored 0xFF comes back as -1.
  i32 result = r.number;
  if (field == 4) result = r.kanaRow;
  if (field == 5) result = static_cast<i8>(r.flagA);
  if (field == 6) result = static_cast<i8>(r.flagB);
  if ((dest & kStringBit) != 0) {
    const std::string* texts[] = {&r.key, &r.reading, &r.text2, &r.text3};
    // The text goes behind what the register already holds, so a script can join several fields;
    // it must empty the register itself to get one field alone.
    if (field >= 0 && field <= 3) Append(AdvStringRegisterRef(ctx, dest), *texts[field]);
    if (field >= 7) QelDebugPrintf(10, 0, "tips_csv_get dic_no %d [%d]", index, r.number);
  }
  AdvResultSet(ctx, result);
  return 1;
}

static u32 tips_csv_search(GameContext& ctx) noexcept {
  TextBuffer key;
  AdvTextArgFetch(ctx, key.bytes, static_cast<u32>(AdvStackPop(ctx)), kTextBufferSize);
  const TipsTable& t = AdvTipsTable();
  const std::string_view wanted = key.c_str();
  // An exact match from the front: of duplicate keys the lowest index wins. Not found is -1,
  // because 0 is a valid index.
  for (i32 i = 0; i < t.count; ++i) {
    if (t.records[static_cast<std::size_t>(i)].key == wanted) {
      QelDebugPrintf(10, 0, "tips_csv_search %d [%s]", i, key.c_str());
      AdvResultSet(ctx, i);
      return 1;
    }
  }
  QelDebugPrintf(0, 0, "tips_csv_search not found [%s]", key.c_str());
  AdvResultSet(ctx, -1);
  return 1;
}

static u32 tips_csv_sort(GameContext&) noexcept {
  // Reorders the records in place, so an index from an earlier search may name another term
  // afterwards.
  AdvTipsSort(AdvTipsTable().records);
  return 1;
}

#define ADV_OUT_OF_RANGE "\x94\xcd\x88\xcd\x83I\x81[\x83o\x81[\x82\xc5\x82\xb7"

static u32 tips_acc_set(GameContext& ctx) noexcept {
  const i32 index = AdvStackPop(ctx);
  const i32 which = AdvStackPop(ctx);
  const i32 value = AdvStackPop(ctx);
  TipsTable& t = AdvTipsTable();
  // With no table loaded the result is left untouched.
  if (t.count == 0) return 1;
  if (!InTable(t, index)) {
    QelDebugPrintf(0, 0, "tips_acc_set : " ADV_OUT_OF_RANGE "[%d]", index);
    AdvResultSet(ctx, -1);
    return 1;
  }
  TipsRecord& r = t.records[static_cast<std::size_t>(index)];
  // 5 and 6 are the field numbers tips_csv_get uses for the same flags; 0 and 1 are second names
  // for them. Only the low byte is kept, so 256 stores 0. Any other selector changes nothing and
  // still gives result 0.
  if (which == 0 || which == 5) r.flagA = static_cast<u8>(value);
  if (which == 1 || which == 6) r.flagB = static_cast<u8>(value);
  AdvResultSet(ctx, 0);
  return 1;
}

// Flags set by tips_acc_set live in memory until this runs. Success or failure goes only to the
// log, not to the script's result.
static u32 tips_acc_save(GameContext&) noexcept {
  const TipsTable& t = AdvTipsTable();
  try {
    // The bytes are complete before the writer is called, so running out of memory here leaves the
    // file as it was.
    const std::string bytes = AdvTipsFlagsBytes(t.records);
    if (!win32::AtomicWriteFile(t.flagPath.c_str(), bytes.data(), bytes.size())) {
      QelDebugPrintf(0, 0, "tips_acc_save error : %s", t.flagPath.c_str());
      return 1;
    }
  } catch (...) {
    QelDebugPrintf(0, 0, "tips_acc_save error : %s", t.flagPath.c_str());
    return 1;
  }
  QelDebugPrintf(10, 0, "tips_acc_save [%s]", t.flagPath.c_str());
  return 1;
}

void RegisterTipsCsvCommands() noexcept {
  ADV_COMMAND(tips_csv_read);
  ADV_COMMAND(tips_csv_get);
  ADV_COMMAND(tips_csv_search);
  ADV_COMMAND(tips_csv_sort);
  ADV_COMMAND(tips_acc_set);
  ADV_COMMAND(tips_acc_save);
}
