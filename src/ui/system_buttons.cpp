#include "ui/system_buttons.h"

u32 AdvSystemButtonTask(GameContext& ctx) noexcept {
  ++ctx.pending.systemButtonTask;
  return 0;
}
