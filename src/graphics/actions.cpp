// Placeholder: the engine is being built.  Nothing runs; the save block is
// still written in its empty form by the snapshot.
#include "graphics/actions.h"

#include "graphics/action_kinds.h"

namespace {
const ActionKindTable* g_override = nullptr;
}  // namespace

const ActionKindTable& AdvActionKindTable() noexcept {
  if (g_override != nullptr) return *g_override;
  static const ActionKindTable table = [] {
    ActionKindTable t{};
    AdvActionKindsFill0To15(t);
    AdvActionKindsFill16To27(t);
    return t;
  }();
  return table;
}

void AdvActionKindTableSet(const ActionKindTable* table) noexcept { g_override = table; }

void AdvActionUpdate(GameContext& ctx) noexcept { ++ctx.pending.actionUpdate; }
void AdvActionSlotStart(GameContext&, u32) noexcept {}
void AdvActionUninit(GameContext&, u32) noexcept {}
void AdvActionUninitAll(GameContext& ctx) noexcept { ++ctx.pending.actionUninitAll; }
bool AdvActionSyncIs(const GameContext&) noexcept { return false; }
void AdvActionClearReserved(GameContext&) noexcept {}
void AdvActionDebugList(const GameContext&) noexcept {}
void AdvActionSave(GameContext&) noexcept {}
bool AdvActionLoad(GameContext&, adv::ByteReader&) noexcept { return true; }
bool AdvActionBlockValidate(adv::ByteReader&) noexcept { return true; }
float AdvActionProgress(u32 t, u32 d) noexcept {
  if (d == 0) return 1.0f;
  const float p = static_cast<float>(t < d ? t : d) / static_cast<float>(d);
  return p < 1.0f ? p : 1.0f;
}
i32 AdvTruncToI32(double v) noexcept {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<i32>(v);
}
