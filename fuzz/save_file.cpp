// Fuzzes the readers of save and history files: the slot reader and header,
// is_save, load and the user-memory peek of history files, over a file
// holding the input.
//
// Whatever the file holds, nothing is read outside it, a refused load leaves
// the last snapshot byte for byte as it was, and the slot reader never hands
// back more than the save buffer holds.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/command_catalogue.h"
#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/startup_values.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "save/save_files.h"
#include "save/snapshot.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::WriteReal;

struct Session {
  GameTaskData* task = nullptr;
  std::string save;  // real folder
};

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string pattern = adv_fuzz::GameSandbox();
    out.save = pattern + "/game/save";
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", win32::OsProgramFolder().c_str());
    Check(win32::OsSetScriptRoots(SaveFolderPath));
    out.task = new GameTaskData{};
    AdvGameTaskDataSet(out.task);
    Check(AdvSaveBuffersCreate(out.task->ctx));
    SaveState& st = out.task->ctx.save;
    for (u32 i = 0; i < 5000; ++i) st.saveBuffer[i] = static_cast<u8>(i * 7);
    st.snapshotLength = 5000;
    st.position = 5000;
    st.snapshotValid = 1;
    return out;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const adv_fuzz::LogClearedAfter clearLog;
  Session& s = Setup();
  GameContext& ctx = s.task->ctx;
  WriteReal(s.save + "/save005.dat", data, size);
  WriteReal(s.save + "/hist00000001.dat", data, size);

  std::vector<u8> bytes;
  if (AdvSaveSlotReadAll(5, bytes)) Check(bytes.size() == size && bytes.size() <= kSaveBufferSize);
  SaveFileHeader header;
  if (AdvSaveSlotHeader(5, header)) Check(header.text[kSaveHeaderTextSize - 1] == 0);

  const std::vector<u8> before(ctx.save.saveBuffer, ctx.save.saveBuffer + 5000);
  adv_fuzz::RunCommand(ctx, "is_save", {5});
  // No script is loaded, so no stream can resume in it: every load is refused.
  adv_fuzz::RunCommand(ctx, "load", {5});
  Check(std::memcmp(before.data(), ctx.save.saveBuffer, before.size()) == 0);
  Check(ctx.save.snapshotLength == 5000 && ctx.save.snapshotValid == 1);
  const i32 index = size >= 2 ? (data[0] | data[1] << 8) % 1100 : 0;
  adv_fuzz::RunCommand(ctx, "histsave_get_usermemory", {1, index});
  return 0;
}
