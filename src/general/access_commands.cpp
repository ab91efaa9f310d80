// The access commands of category 18: get_access, entry, update_access and
// clear_access.  A file value names a File.dat record by its index, or by a
// name in a string register; a name File.dat lacks stands for its access
// record.
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_files.h"
#include "core/system_data.h"
#include "general/general_commands.h"
#include "platform/qel/qel_debug.h"

namespace {

struct FileTarget {
  enum Kind { kNone, kIndex, kName } kind;
  u32 index;      // kIndex: the File.dat record
  char name[33];  // kName: the name as File.dat would store it, NUL-terminated
};

// What a file value stands for.  A name is fetched without marking it.
FileTarget Resolve(GameContext& ctx, u32 value) noexcept {
  FileTarget t{FileTarget::kNone, 0, {}};
  if (value == adv::kValueNone || value == adv::kValueScratch) return t;
  if ((value & adv::kValueRegisterBit) == 0) {
    t.kind = FileTarget::kIndex;
    t.index = value;
    return t;
  }
  u8 record[adv::kFileRecordSize];
  AdvFileArgFetch(ctx, record, value, 0);
  if (record[0] == 0) return t;  // an empty or unusable name
  const i32 found = AdvFileListFind(ctx.lists, record);
  if (found >= 0) {
    t.kind = FileTarget::kIndex;
    t.index = static_cast<u32>(found);
    return t;
  }
  t.kind = FileTarget::kName;
  std::memcpy(t.name, record, sizeof record);
  return t;
}

}  // namespace

static u32 get_access(GameContext& ctx) noexcept {
  u32 states = 0;
  for (int i = 0; i < 8; ++i) {
    const FileTarget t = Resolve(ctx, static_cast<u32>(AdvStackPop(ctx)));
    if (t.kind == FileTarget::kIndex) {
      states |= AdvAccessFlagGet(ctx, t.index);
    } else if (t.kind == FileTarget::kName) {
      if (const AccessRecord* r = AdvAccessEntryFind(ctx, t.name)) states |= r->flag;
    }
  }
  AdvResultSet(ctx, static_cast<i32>(states));
  return 1;
}

static u32 entry(GameContext& ctx) noexcept {
  const FileTarget t = Resolve(ctx, static_cast<u32>(AdvStackPop(ctx)));
  if (t.kind == FileTarget::kIndex) AdvAccessFlagSet(ctx, t.index);
  else if (t.kind == FileTarget::kName) AdvAccessEntryAdd(ctx, t.name);
  return 1;
}

static u32 update_access(GameContext& ctx) noexcept {
  const FileTarget t = Resolve(ctx, static_cast<u32>(AdvStackPop(ctx)));
  if (t.kind == FileTarget::kIndex) {
    AdvAccessFlagAcknowledge(ctx, t.index);
    QelDebugPrintf(10, 0, "update_access %d", static_cast<int>(t.index));
  } else if (t.kind == FileTarget::kName) {
    if (AccessRecord* r = AdvAccessEntryFind(ctx, t.name)) {
      r->flag = static_cast<u8>(r->flag & ~kAccessNew);
      QelDebugPrintf(10, 0, "update_access '%s'", t.name);
    } else {
      QelDebugPrintf(10, 0, "update_access entry not file '%s'", t.name);
    }
  }
  return 1;
}

static u32 clear_access(GameContext& ctx) noexcept {
  const FileTarget t = Resolve(ctx, static_cast<u32>(AdvStackPop(ctx)));
  if (t.kind == FileTarget::kIndex) AdvAccessFlagClear(ctx, t.index);
  else if (t.kind == FileTarget::kName) AdvAccessEntryClear(ctx, t.name);
  return 1;
}

void RegisterAccessCommands() noexcept {
  ADV_COMMAND(get_access);
  ADV_COMMAND(entry);
  ADV_COMMAND(update_access);
  ADV_COMMAND(clear_access);
}
