// Tasks and start callbacks written as closures, for the frame, time, memory
// and work-process tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qel/qel.h"

namespace qeltest {

// What a task does: exec until QelTaskChangeNext(NextExec), then next.
struct TaskFns {
  std::function<void()> exec{};
  std::function<void()> next{};
  std::function<void()> release{};
};

inline TaskFns* FnsOf(void* data) { return *static_cast<TaskFns**>(data); }

inline void FirstExec(void* data) {
  if (FnsOf(data)->exec) FnsOf(data)->exec();
}

inline void NextExec(void* data) {
  if (FnsOf(data)->next) FnsOf(data)->next();
}

// Released closures are kept until the test ends: a task whose release runs
// while its own exec is still on the stack (QelTaskReProcess) must not have
// that exec destroyed under it.
inline std::vector<std::unique_ptr<TaskFns>>& Graveyard() {
  static std::vector<std::unique_ptr<TaskFns>> graves;
  return graves;
}

inline void ReleaseFns(void* data) {
  TaskFns* fns = FnsOf(data);
  Graveyard().emplace_back(fns);
  if (fns->release) fns->release();
}

// A task running fns; 0 when QEL refused it (the closures are then dropped).
inline u32 Spawn(TaskFns fns, u32 order = 1, const char* name = "test") {
  void* data = nullptr;
  u32 task = QelTaskCreate(FirstExec, ReleaseFns, sizeof(TaskFns*), &data, order, 0, name);
  if (task != 0) *static_cast<TaskFns**>(data) = new TaskFns(std::move(fns));
  return task;
}

inline std::function<u32()>& StartFn() {
  static std::function<u32()> fn;
  return fn;
}

inline u32 StartTrampoline() { return StartFn() ? StartFn()() : 0; }

// QEL started from defaults; the test adjusts params, then calls Run.
class QelSession : public ::testing::Test {
 protected:
  void SetUp() override {
    QelDefaultCreate(&params);
    qel::LogClear();
  }
  void TearDown() override {
    QelUninit();
    StartFn() = nullptr;
    Graveyard().clear();
    qel::LogClear();
  }

  // QelInit with params, then QelRun with start as the start callback.
  void Run(std::function<u32()> start) {
    StartFn() = std::move(start);
    params.start = StartTrampoline;
    ASSERT_TRUE(QelInit(&params));
    QelRun();
  }

  QelStartParams params{};
};

// Lines of channel 0 that contain text.
inline int ErrorsContaining(const std::string& text) {
  int n = 0;
  for (const std::string& line : qel::LogLines(0)) n += line.find(text) != std::string::npos;
  return n;
}

}  // namespace qeltest
