// Placeholder: kinds 16..27 are being built.
#include "graphics/action_kinds.h"

void AdvActionKindsFill16To27(ActionKindTable&) noexcept {}
