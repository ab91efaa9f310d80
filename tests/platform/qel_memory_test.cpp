// Game-state memory, the per-thread work pool and the last-read bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/qel/qel.h"
#include "qel_test_tasks.h"

namespace {

using qeltest::QelSession;
using qeltest::Spawn;

using MemoryTest = QelSession;

TEST_F(MemoryTest, AllocCountReturnsToItsStartAfterAGameStartsAndEnds) {
  u32 start = QelGetAllocCount();
  u32 during = 0;
  params.maxFrames = 4;
  Run([&] {
    // Static because the release callback captures nothing and runs after this function has
    // returned, when an ordinary local would no longer exist.
    static std::vector<void*> blocks;
    // A static outlives the test, so a repeated run in the same process would otherwise free the
    // old pointers a second time.
    blocks.clear();
    Spawn({.exec =
               [&] {
                 blocks.push_back(QelMemoryAlloc(100, 1));
                 blocks.push_back(QelMemoryAlloc(0));
                 // Overwritten each time exec runs, so the value checked below is that of the last
                 // frame.
                 during = QelGetAllocCount();
               },
           .release =
               [] {
                 for (void* b : blocks) QelMemoryFree(b);
               }});
    return 1u;
  });
  // Two blocks in each of the 4 frames make 8. The block of size 0 counts like the other.
  EXPECT_EQ(during, start + 8);
  EXPECT_EQ(QelGetAllocCount(), start);
}

TEST(Memory, ZeroFillOnRequestAndNullFreeIsANoOp) {
  u32 start = QelGetAllocCount();
  // A dirty block freed first makes a non-zeroing allocator likely to reuse it.
  void* dirty = QelMemoryAlloc(4000);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xCD, 4000);
  QelMemoryFree(dirty);
  const u8* p = static_cast<const u8*>(QelMemoryAlloc(4000, 1));
  ASSERT_NE(p, nullptr);
  int nonZero = 0;
  // Adds up the bytes that are not zero instead of checking each one, so a failure gives one
  // number and not thousands of messages.
  for (int i = 0; i < 4000; ++i) nonZero += p[i] != 0;
  EXPECT_EQ(nonZero, 0);
  QelMemoryFree(const_cast<u8*>(p));
  // The count check that follows also shows that freeing null does not lower the count.
  QelMemoryFree(nullptr);
  EXPECT_EQ(QelGetAllocCount(), start);
}

TEST(Memory, ZeroSizeBlocksAreDistinctAndCounted) {
  u32 start = QelGetAllocCount();
  void* a = QelMemoryAlloc(0);
  void* b = QelMemoryAlloc(0, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(QelGetAllocCount(), start + 2);
  QelMemoryFree(a);
  QelMemoryFree(b);
  EXPECT_EQ(QelGetAllocCount(), start);
}

TEST(MemoryPool, EachThreadHasItsOwnPoolOfTheAdvertisedSize) {
  u8* mine = static_cast<u8*>(GetMemoryPool(0));
  ASSERT_NE(mine, nullptr);
  std::size_t size = GetMemoryPoolSize(0);
  // 64 << 20 is 67108864 bytes, or 64 MiB.
  EXPECT_EQ(size, std::size_t{64} << 20);
  EXPECT_EQ(GetMemoryPool(0), mine);
  mine[0] = 1;
  mine[size - 1] = 2;  // the whole advertised size is usable

  void* theirs = nullptr;
  std::size_t theirSize = 0;
  std::thread other([&] {
    theirs = GetMemoryPool(0);
    theirSize = GetMemoryPoolSize(0);
    // Writes to the same offset where this thread has put a 2. If the two pools overlapped, the
    // check of mine[size - 1] after the join would find 3.
    static_cast<u8*>(theirs)[theirSize - 1] = 3;
  });
  other.join();
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(theirSize, size);
  EXPECT_EQ(mine[size - 1], 2);

  // Index 0 is the pool used above; index 1 gives null together with a size of 0.
  EXPECT_EQ(GetMemoryPool(1), nullptr);
  EXPECT_EQ(GetMemoryPoolSize(1), 0u);
}

TEST(LastRead, KeepsTheFirstBytesZeroPaddedPerThread) {
  std::vector<u8> big(100, 0xEE);
  // Longer than the 46 bytes examined below, so bytes 6 to 45 would still hold 0xEE if the shorter
  // read that follows did not clear them.
  qel::SetLastReadBytes(big.data(), big.size());
  const u8 header[] = {'P', 'G', 'D', '3', 1, 2};
  qel::SetLastReadBytes(header, sizeof header);
  const u8* p = QelGetlpPool();
  EXPECT_EQ(std::memcmp(p, header, sizeof header), 0);
  int stale = 0;
  for (std::size_t i = sizeof header; i < 46; ++i) stale += p[i] != 0;
  EXPECT_EQ(stale, 0);  // nothing of the longer read before shows through

  // Starts as 0xFF so that the zeros compared below can only have come from the other thread's own
  // buffer, which has had no read recorded.
  std::vector<u8> seenThere(46, 0xFF);
  std::thread other([&] { std::memcpy(seenThere.data(), QelGetlpPool(), 46); });
  other.join();
  EXPECT_EQ(seenThere, std::vector<u8>(46, 0));

  // Null data with a length must not be copied from; it clears what the last read left, so the 'P'
  // is gone.
  qel::SetLastReadBytes(nullptr, 10);
  EXPECT_EQ(QelGetlpPool()[0], 0);
}

}  // namespace
