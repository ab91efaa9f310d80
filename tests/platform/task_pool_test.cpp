// The task pool: every task of a batch runs exactly once, whatever the
// number of tasks and threads, batch after batch.
#include "platform/qel/task_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(TaskPoolTest, EveryTaskRunsOnceInEveryBatch) {
  // Never deleted, so its destructor does not run even at exit. One pool serves all the limits and
  // counts, so each batch meets whatever state the last one left.
  static qel::TaskPool& pool = *new qel::TaskPool(1);
  for (u32 threads : {1u, 2u, 4u, 8u}) {
    pool.setLimit(threads);
    EXPECT_EQ(pool.limit(), threads);
    for (u32 count : {0u, 1u, 3u, 8u, 100u}) {
      for (int batch = 0; batch < 20; ++batch) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " tasks, batch " << batch);
        std::vector<std::atomic<u32>> runs(count);
        // The task and its counters are locals held by reference, so run must not return before
        // every task has finished.
        auto task = [&](u32 i) { runs[i].fetch_add(1, std::memory_order_relaxed); };
        pool.run(count, task);
        for (u32 i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1u) << "task " << i;
      }
    }
  }
}

TEST(TaskPoolTest, ALimitOfZeroRunsOnTheCaller) {
  qel::TaskPool pool(0);
  EXPECT_EQ(pool.limit(), 1u);
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  // A plain bool is enough while all the tasks stay on the calling thread.
  auto task = [&](u32) { elsewhere = elsewhere || std::this_thread::get_id() != caller; };
  pool.run(10, task);
  EXPECT_FALSE(elsewhere);
}

TEST(TaskPoolTest, TasksFromSeveralCallersAtOnceAllRun) {
  static qel::TaskPool& pool = *new qel::TaskPool(4);
  std::atomic<u32> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int batch = 0; batch < 50; ++batch) {
        // Each caller passes its own task to the shared pool; only the counter is common to them.
        auto task = [&](u32) { total.fetch_add(1, std::memory_order_relaxed); };
        pool.run(7, task);
      }
    });
  for (std::thread& t : callers) t.join();
  // 3 callers, 50 batches and 7 tasks make 1050.
  EXPECT_EQ(total.load(), 3u * 50 * 7);
}

}  // namespace
