/*
 * Runs numbered tasks on the calling thread and on detached helpers. A batch lives on the caller's
 * stack: runWith publishes it under m_ by raising generation_, every thread that joins claims
 * indices from its counter, and the caller then withdraws it and waits for joined_ to reach zero
 * before the stack frame goes. callMutex_ keeps batches that use helpers from overlapping; a batch
 * that needs none runs without it.
 */
#include "platform/qel/task_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qel {
namespace {

// How long a helper watches for the next batch before it sleeps.
constexpr auto kWatch = std::chrono::microseconds(200);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

TaskPool::TaskPool(u32 threads) noexcept { setLimit(threads); }

void TaskPool::setLimit(u32 threads) noexcept { limit_.store(std::max<u32>(1, threads), std::memory_order_relaxed); }

u32 TaskPool::limit() const noexcept { return limit_.load(std::memory_order_relaxed); }

void TaskPool::Drain(Batch& batch) noexcept {
  for (;;) {
    // The atomic add alone gives each index to one thread. A thread stops on its first index past
    // the end, so next finishes above count.
    const u32 i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    batch.call(batch.fn, i);
  }
}

void TaskPool::runWith(u32 count, void (*call)(void*, u32), void* fn) noexcept {
  if (count == 0) return;
  Batch batch{.call = call, .fn = fn, .count = count};
  // The caller is one of the threads: limit 4 with 3 tasks gives min(4, 3) - 1 = 2 helpers.
  u32 helpers = std::min(limit(), count) - 1;
  if (helpers == 0) {
    Drain(batch);
    return;
  }
  std::lock_guard serial(callMutex_);
  {
    std::lock_guard lk(m_);
    try {
      while (threads_ < helpers) {
        // The thread gets the generation from before the increment below, so it sees this batch as
        // new however late it starts.
        std::thread(&TaskPool::work, this, threads_, generation_.load(std::memory_order_relaxed)).detach();
        ++threads_;
      }
    } catch (...) {
      helpers = threads_;  // could not start more: use those there are
    }
    batch_ = &batch;
    wanted_ = helpers;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  Drain(batch);
  {
    std::lock_guard lk(m_);
    batch_ = nullptr;  // helpers waking from now on stay parked
  }
  // The last helpers are most often about to finish: watch before sleeping.
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (int k = 0; joined_.load(std::memory_order_acquire) != 0; ++k) {
    Relax();
    if (k % 64 == 63 && std::chrono::steady_clock::now() > until) break;
  }
  std::unique_lock lk(m_);
  done_.wait(lk, [&] { return joined_.load(std::memory_order_relaxed) == 0; });
}

void TaskPool::work(u32 index, u64 seen) noexcept {
  std::unique_lock lk(m_);
  for (;;) {
    if (generation_.load(std::memory_order_relaxed) == seen) {
      lk.unlock();
      const auto until = std::chrono::steady_clock::now() + kWatch;
      for (int k = 0; generation_.load(std::memory_order_acquire) == seen; ++k) {
        Relax();
        if (k % 64 == 63 && std::chrono::steady_clock::now() > until) break;
      }
      lk.lock();
    }
    wake_.wait(lk, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
    seen = generation_.load(std::memory_order_relaxed);
    if (index >= wanted_ || batch_ == nullptr) continue;
    Batch* batch = batch_;
    // Counted while m_ is still held, so the caller cannot withdraw the batch and read zero in
    // between.
    joined_.fetch_add(1, std::memory_order_relaxed);
    lk.unlock();
    Drain(*batch);
    lk.lock();
    if (joined_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
  }
}

// hardware_concurrency may return 0 when it does not know; the clamp makes that 1.
u32 TaskPoolDefaultThreads() noexcept { return std::clamp<u32>(std::thread::hardware_concurrency(), 1, 8); }

}  // namespace qel
