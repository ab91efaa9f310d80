#include "platform/qel/huge_page_allocator.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "platform/qel/qel_types.h"

namespace {

using HugeVector = std::vector<u32, qel::HugePageAllocator<u32>>;

// Growing from a small block (operator new) to a large one (aligned, huge
// page advice) and back keeps every value and frees each block the way it
// was taken (the sanitizer build reports a mismatch).
TEST(HugePageAllocator, KeepsValuesAcrossTheSizeThreshold) {
  constexpr std::size_t kLarge = qel::kHugePageBytes / sizeof(u32) + 3;
  HugeVector v(100);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u32>(i * 2654435761u);
  v.resize(kLarge, 7u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % qel::kHugePageBytes, 0u);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(v[i], static_cast<u32>(i * 2654435761u)) << i;
  EXPECT_EQ(v[kLarge - 1], 7u);
  v.back() = 9u;  // the last word of a block not a whole number of huge pages
  v.resize(10);
  v.shrink_to_fit();
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<u32>(i * 2654435761u)) << i;
  HugeVector copy = v;
  EXPECT_EQ(copy, v);
}

TEST(HugePageAllocator, RefusesSizesThatWouldOverflow) {
  qel::HugePageAllocator<u32> a;
  EXPECT_THROW((void)a.allocate(static_cast<std::size_t>(-1) / sizeof(u32)), std::bad_alloc);
}

}  // namespace
