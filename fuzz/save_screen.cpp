// Fuzzes the save screen's readers of a slot file: the text, title, date,
// time and thumbnail drawn into layers, the date and time as values, the
// user-memory peek behind the thumbnail and the lock, over a file holding
// the input.
//
// Whatever the file says, nothing is read outside it or the work memory,
// the lock and the peeked word are the file's own bytes, only the five
// drawing layers get sprites, and resetting the layers leaves no sprite
// behind.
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
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "save/snapshot.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;
using adv_fuzz::WriteReal;

constexpr i32 kSlot = 5;
constexpr i32 kNoResult = 0x5A5A5A5A;

struct Session {
  GameTaskData* task = nullptr;
  std::string slotFile;  // real path
  u32 liveAtStart = 0;
};

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string pattern = adv_fuzz::GameSandbox();
    adv_fuzz::StartScreen(640, 480);
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s\\save", win32::OsProgramFolder().c_str());
    Check(win32::OsSetScriptRoots(SaveFolderPath));
    out.slotFile = pattern + "/game/save/save005.dat";

    out.task = new GameTaskData{};
    AdvGameTaskDataSet(out.task);
    GameContext& ctx = out.task->ctx;
    ctx.callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx.memory);
    Check(AdvSaveBuffersCreate(ctx));
    SaveState& st = ctx.save;
    st.fontSize = 20;
    st.fontColour = 0xFFFFFF;
    st.textWidth = 300;
    st.textHeight = 100;
    AdvGraphicSlotPoolReset();
    AdvLayerResetAll(ctx);
    out.liveAtStart = qel::SpriteLiveCount();
    return out;
  }();
  return s;
}

u32 Le32(const std::uint8_t* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

// Runs a command's handler, found by its catalogue name; its result.
i32 Run(GameContext& ctx, const char* name, std::initializer_list<i32> popOrder) {
  ctx.memory.registers[ctx.memory.resultIndex] = kNoResult;
  const i32 result = adv_fuzz::RunCommand(ctx, name, popOrder);
  Check(ctx.memory.stackCount == 0);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  Session& s = Setup();
  GameContext& ctx = s.task->ctx;
  WriteReal(s.slotFile, data, size);
  const bool header = size >= kSaveHeaderBytes;
  const u32 thumbnailBytes = header ? Le32(data + kSaveHeaderThumbnailBytesAt) : 0;

  // Placed where the file says, partly off the layer's sprite or not.
  const i32 x = header ? static_cast<i8>(data[kSaveHeaderTextAt]) : 0;
  const i32 y = header ? static_cast<i8>(data[kSaveHeaderTextAt + 1]) : 0;
  Run(ctx, "get_save_text", {1, kSlot, x, y});
  Run(ctx, "save_get_title", {2, kSlot, x, y});
  Run(ctx, "get_save_date", {3, kSlot, x, y, 1});
  Run(ctx, "get_save_time", {4, kSlot, x, y, 1});
  Run(ctx, "thumbnail_set", {5, kSlot, 0, 0});
  // Into a layer that holds a sprite already: copied, clipped.
  Run(ctx, "thumbnail_set", {1, kSlot, x, y});
  Run(ctx, "save_get_time_value", {kSlot, 0, 1, 2});
  Run(ctx, "save_get_date_value", {kSlot, 3, 4, 5, 6});
  for (u32 layer = 0; layer < kLayerCount; ++layer) {
    const GraphicSlot* slot = ctx.layers[layer].slot;
    Check((layer >= 1 && layer <= 5) || slot == nullptr);
  }

  const i32 lock = Run(ctx, "is_save_lock", {kSlot});
  Check(lock == (header ? static_cast<i32>(Le32(data)) : 0));
  const i32 index = header ? static_cast<i32>(data[kSaveHeaderTextAt + 2] | (data[kSaveHeaderTextAt + 3] & 3) << 8) : 0;
  for (const i32 i : {0, index, static_cast<i32>(kUserMemoryWords) - 1, static_cast<i32>(kUserMemoryWords)}) {
    const i32 word = Run(ctx, "save_get_usermemory", {kSlot, i});
    const u64 at = u64{kSaveHeaderBytes} + thumbnailBytes + 4 * static_cast<u64>(i);
    if (header && i >= 0 && static_cast<u32>(i) < kUserMemoryWords && at + 4 <= size) {
      Check(word == static_cast<i32>(Le32(data + at)));
    } else {
      Check(word == kNoResult);
    }
  }

  AdvLayerResetAll(ctx);
  AdvDrawQueueFlush(ctx);
  Check(qel::SpriteLiveCount() == s.liveAtStart);
  return 0;
}
