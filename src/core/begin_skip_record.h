// begin_skip's latch as the interaction flags hold it; setting and reading
// it are in advance_bits.h.
#pragma once

#include "core/shared_word.h"

// An advance press made while the latch is on stays in the key state until
// the next set.  The work process sets it while the frame thread computes
// the bits, so the key state grows by fetch_or.  It lives in the zero-filled
// task block: plain words, all-zero = off.
struct AdvBeginSkip {
  SharedWord on;
  SharedWord keyState;
};
