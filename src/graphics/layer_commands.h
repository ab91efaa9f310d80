// The category-3 commands that put pictures on layers and take them off:
// load (at once or asynchronously), clear, transitions, show and hide, lock,
// animation attach, and queries.  Most of them only prepare: what becomes
// visible is queued for the next `run`.
#pragma once

#include "core/game_context.h"
#include "graphics/layer_record.h"
#include "platform/qel/qel_sprite_info_record.h"

constexpr u32 kCategorySprite = 3;

// Empties a layer for a new picture.  With a transition prepared (the record
// holds the old sprite) only the slot goes, at once, and the result is true;
// otherwise the layer is released as by a clear.
bool AdvLayerReleaseForPicture(GameContext& ctx, LayerRecord& record) noexcept;
// Allocates the layer's slot and loads file into it at screen size and depth
// z, with its sprite description in info; null (the slot released) when the
// picture cannot be made.
GraphicSlot* AdvLayerSlotLoad(GameContext& ctx, i32 layer, const char* file, i32 z, QelSpriteInfo& info) noexcept;
