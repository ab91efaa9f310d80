// A u32 that two threads share, stored as a plain word.
//
// GameTaskData is made by QEL as one zero-filled block and must be valid as
// it comes: every member trivially constructible, so no std::atomic member
// (its constructor is not trivial).  SharedWord keeps std::atomic's load and
// store interface over a plain u32 through std::atomic_ref.
#pragma once

#include <atomic>

#include "platform/qel/qel_types.h"

struct SharedWord {
  u32 value;

  u32 load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return std::atomic_ref<u32>(const_cast<u32&>(value)).load(order);
  }
  void store(u32 v, std::memory_order order = std::memory_order_seq_cst) noexcept {
    std::atomic_ref<u32>(value).store(v, order);
  }
  u32 fetch_or(u32 v, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return std::atomic_ref<u32>(value).fetch_or(v, order);
  }
  operator u32() const noexcept { return load(); }
  SharedWord& operator=(u32 v) noexcept {
    store(v);
    return *this;
  }
};

static_assert(std::atomic_ref<u32>::required_alignment <= alignof(u32));
