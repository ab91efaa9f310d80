// The full-screen effect's hooks into frame composition.
#pragma once

#include "platform/qel/qel_types.h"

namespace qel::effect {

// Frame loop, after frame n's tasks: keeps the frame's display list as the
// "from" picture of an effect started during the next frame.  Builds a list
// only (no pixels), so headless frames stay cheap.
// Takes the sprite store's mutex.
void FramePresented() noexcept;

// Composition: blends the running effect's "from" picture into rgba, the
// live scene of width x height just composed at time now.  Ends an effect
// whose time is up.  Call with the sprite store's mutex held.
void BlendInto(u32 now, i32 width, i32 height, u8* rgba) noexcept;

}  // namespace qel::effect
