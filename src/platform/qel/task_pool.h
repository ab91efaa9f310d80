// A small pool of helper threads that share out numbered tasks with the
// caller.  The caller takes tasks too and never waits for a helper to wake:
// once every task is taken it waits only for the helpers that joined, so a
// busy machine that is slow to schedule helpers costs no more than running
// alone.  Each user keeps its own pool, so that one never queues behind
// another's work.  A helper that finished a batch watches for the next one
// for a short while before it sleeps, so that batches that follow one
// another closely (a long mix, span after span) find it awake.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/qel/qel_types.h"

namespace qel {

class TaskPool {
 public:
  // At most `threads` threads (the caller counts as one) run a batch.
  explicit TaskPool(u32 threads) noexcept;
  // Helpers are detached and parked between batches: a pool is never
  // destroyed (keep it in a never-freed static).
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void setLimit(u32 threads) noexcept;
  u32 limit() const noexcept;

  // Calls task(i) once for each i < count, in no set order, on the caller
  // and up to limit() - 1 helpers; returns when every call has returned.
  // task must not throw.  One batch runs at a time.
  template <typename Fn>
  void run(u32 count, Fn& task) noexcept {
    runWith(
        count, [](void* fn, u32 i) { (*static_cast<Fn*>(fn))(i); }, &task);
  }

 private:
  struct Batch {
    void (*call)(void*, u32);
    void* fn;
    u32 count;
    std::atomic<u32> next{0};
  };
  void runWith(u32 count, void (*call)(void*, u32), void* fn) noexcept;
  static void Drain(Batch& batch) noexcept;
  void work(u32 index, u64 seen) noexcept;

  std::mutex callMutex_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::atomic<u64> generation_{0};
  Batch* batch_ = nullptr;
  u32 wanted_ = 0, threads_ = 0;
  std::atomic<u32> joined_{0};  // changed under m_, watched without it
  std::atomic<u32> limit_{1};
};

// The threads a pool should use by default: the processors, at most 8.
u32 TaskPoolDefaultThreads() noexcept;

}  // namespace qel
