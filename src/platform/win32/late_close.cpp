/*
 * LateClose queues descriptors under one mutex. A single detached worker, started on first use,
 * swaps the whole queue out and closes it unlocked, so new descriptors can be queued meanwhile.
 * LateCloseDrain waits on the same state.
 */
#include "platform/win32/late_close.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace win32::detail {

namespace {

struct Closer {
  std::mutex mu;
  std::condition_variable work, done;
  std::vector<int> fds;
  bool started = false;
  bool closing = false;  // the worker holds fds it took out
};

// Never destroyed: the detached worker may still wait on it at exit.
Closer& C() noexcept {
  static Closer& c = *new Closer;
  return c;
}

void Run() noexcept {
  Closer& c = C();
  std::vector<int> batch;
  std::unique_lock lock(c.mu);
  for (;;) {
    c.work.wait(lock, [&] { return !c.fds.empty(); });
    batch.swap(c.fds);
    // Set before unlocking: the swap has emptied the queue, so without this flag LateCloseDrain
    // would report true while the batch is still being closed.
    c.closing = true;
    lock.unlock();
    for (int fd : batch) ::close(fd);
    batch.clear();
    lock.lock();
    c.closing = false;
    if (c.fds.empty()) c.done.notify_all();
  }
}

}  // namespace

void LateClose(int fd) noexcept {
  if (fd < 0) return;
  Closer& c = C();
  {
    std::lock_guard lock(c.mu);
    try {
      if (!c.started) {
        std::thread(Run).detach();
        c.started = true;
      }
      c.fds.push_back(fd);
      // Marks fd as queued. If starting the thread or push_back threw, fd keeps its value and is
      // closed below on the caller's thread.
      fd = -1;
    } catch (...) {
    }
  }
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  c.work.notify_one();
}

bool LateCloseDrain(int ms) noexcept {
  Closer& c = C();
  std::unique_lock lock(c.mu);
  return c.done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return c.fds.empty() && !c.closing; });
}

}  // namespace win32::detail
