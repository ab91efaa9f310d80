// Fuzzes the apply phase of a snapshot read: a stream that validates
// against a loaded script is applied as a load applies it (the game reset,
// then every block's loader), the loaded state is written as a snapshot
// again, and that snapshot is applied and written once more.
//
// A stream that validates is read; the state it gives can be written
// without overflow, the written stream validates in its turn, and a second
// round writes the very same bytes.  Resetting the game afterwards leaves
// no sprite behind.  The game is fast-forwarding, so pictures are made as
// info sprites: a stream may name any picture size, and allocating it is
// not what is being tested.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "core/game_task.h"
#include "core/save_buffer.h"
#include "core/script_loader.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "game/script_reset.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/layers.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/win32/paths.h"
#include "save/snapshot.h"

#include "fuzz_support.h"

namespace {

using adv_fuzz::Check;

// A script of 64 KiB: code positions in streams are checked against it.
constexpr u32 kScriptBytes = 0x10000;

struct Session {
  GameTaskData* task = nullptr;
  u32 liveAtStart = 0;
};

u8* HeaderOnlyList() {
  auto* p = static_cast<u8*>(QelMemoryAlloc(16, 1));
  Check(p != nullptr);
  return p;
}

Session& Setup() {
  static Session s = [] {
    Session out;
    const std::string pattern = adv_fuzz::GameSandbox();
    adv_fuzz::StartScreen(640, 480);

    out.task = new GameTaskData{};
    AdvGameTaskDataSet(out.task);
    GameContext& ctx = out.task->ctx;
    auto* code = static_cast<u8*>(QelMemoryAlloc(kScriptBytes, 1));
    Check(code != nullptr);
    std::memcpy(code, "Sv20", 4);
    code[8] = 12;  // the entry: the first code word
    Check(AdvScriptInstall(ctx.run, code, kScriptBytes) == nullptr);
    ctx.lists.fileDat = HeaderOnlyList();
    ctx.lists.fileSize = 16;
    ctx.lists.textDat = HeaderOnlyList();
    ctx.lists.textSize = 16;
    ctx.lists.memDat = HeaderOnlyList();
    ctx.lists.memSize = 16;
    ctx.lists.pointDat = HeaderOnlyList();
    ctx.lists.pointSize = 16;
    ctx.access.accessStatesSize = 1;
    ctx.access.accessStates = static_cast<u8*>(QelMemoryAlloc(1, 1));
    ctx.access.list = QelListCreate();
    ctx.callList = QelListCreate();
    AdvScriptMemoryViewsSet(ctx.memory);
    Check(AdvSaveBuffersCreate(ctx));
    AdvGraphicSlotPoolReset();
    AdvScriptReset(ctx);
    AdvLayerResetAll(ctx);
    AdvDrawQueueFlush(ctx);
    out.liveAtStart = qel::SpriteLiveCount();
    return out;
  }();
  return s;
}

// What a load does with a checked stream, then a snapshot of the result.
std::vector<u8> ApplyAndWrite(GameContext& ctx, std::span<const u8> stream) {
  AdvScriptReset(ctx);
  ctx.flags.sceneSkip = 1;
  SaveState& s = ctx.save;
  std::memcpy(s.saveBuffer, stream.data(), stream.size());
  s.size = static_cast<u32>(stream.size());
  s.position = 0;
  Check(AdvSnapshotRead(ctx));
  Check(s.position == s.size);
  s.resumePc = ctx.run.pc;
  s.position = 0;
  AdvSnapshotWrite(ctx);
  Check(s.snapshotValid == 1);
  return {s.saveBuffer, s.saveBuffer + s.snapshotLength};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kSaveBufferSize) return 0;
  const adv_fuzz::LogClearedAfter clearLog;
  Session& s = Setup();
  GameContext& ctx = s.task->ctx;
  const std::span<const u8> stream(data, size);
  if (!AdvSnapshotValidate(ctx, stream)) return 0;

  const std::vector<u8> first = ApplyAndWrite(ctx, stream);
  Check(AdvSnapshotValidate(ctx, first));
  const std::vector<u8> second = ApplyAndWrite(ctx, first);
  Check(second == first);

  AdvScriptReset(ctx);
  AdvLayerResetAll(ctx);
  AdvDrawQueueFlush(ctx);
  Check(qel::SpriteLiveCount() == s.liveAtStart);
  return 0;
}
