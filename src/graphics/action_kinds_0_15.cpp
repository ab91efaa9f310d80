// Placeholder: kinds 0..15 are being built.
#include "graphics/action_kinds.h"

void AdvActionKindsFill0To15(ActionKindTable&) noexcept {}
