#include "save/snapshot.h"

// Not built yet: the calls are counted.
bool AdvSaveHeaderParse(std::span<const u8>, SaveFileHeader&) noexcept { return false; }
void AdvSnapshotWrite(GameContext& ctx) noexcept { ++ctx.pending.snapshotWrite; }
bool AdvSnapshotValidate(const GameContext&, std::span<const u8>) noexcept { return false; }
bool AdvSnapshotRead(GameContext& ctx) noexcept {
  ++ctx.pending.snapshotRead;
  return false;
}
bool AdvSnapshotResume(GameContext&) noexcept { return false; }
bool AdvPreviousStateKeep(GameContext&) noexcept { return false; }
bool AdvPreviousStateRestore(GameContext&) noexcept { return false; }
std::size_t AdvWordRlePack(std::span<const u8>, std::span<u8>) noexcept { return 0; }
std::size_t AdvWordRleUnpack(std::span<const u8>, std::span<u8>) noexcept { return 0; }
void AdvHistoryFileSave(GameContext& ctx) noexcept { ++ctx.pending.historyFileSave; }
