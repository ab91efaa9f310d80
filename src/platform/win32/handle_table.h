// Internal: the one table behind every HANDLE the file layer hands out.
//
// A HANDLE value encodes a slot index and that slot's generation, so a handle
// that was closed (or closed twice) fails with ERROR_INVALID_HANDLE instead of
// reaching whatever reuses the slot.  Objects are shared_ptr-held: a call that
// looked a handle up keeps its object alive even if another thread closes the
// handle meanwhile, and the descriptor is never closed under a running read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/types.h"

namespace win32::detail {

enum class HandleKind : std::uint8_t { None, File, Find, Semaphore };

struct OpenFile {
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();  // closes fd and dirFd

  std::mutex mu;  // one call at a time on the object (position, flags)
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;

  // CREATE_ALWAYS: writes go to tempName in dirFd, renamed over target at close.
  bool replacePending = false;
  bool writeFailed = false;
  DWORD writeError = ERROR_SUCCESS;
  int dirFd = -1;  // O_PATH folder of the temp file and of the target
  std::string tempName;
  std::string target;

  // Archive members: ReadFile stops at windowEnd.
  bool windowed = false;
  std::uint64_t windowBegin = 0;
  std::uint64_t windowEnd = 0;
};

struct FindSnapshot;  // find.cpp

// A named semaphore: the descriptor of its lock file (-1 for an unnamed one).
// Closing the descriptor releases the lock, so the object does it when the
// last reference goes.
struct SemaphoreObject {
  SemaphoreObject() = default;
  SemaphoreObject(const SemaphoreObject&) = delete;
  SemaphoreObject& operator=(const SemaphoreObject&) = delete;
  ~SemaphoreObject();
  int fd = -1;
  bool owner = false;  // this handle holds the lock (a new object)
};

// INVALID_HANDLE_VALUE with ERROR_TOO_MANY_OPEN_FILES when the table is full.
HANDLE HandleAdd(std::shared_ptr<OpenFile> file) noexcept;
HANDLE HandleAdd(std::shared_ptr<FindSnapshot> find) noexcept;
HANDLE HandleAdd(std::shared_ptr<SemaphoreObject> semaphore) noexcept;

// The live object, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<OpenFile> HandleFile(HANDLE h) noexcept;
std::shared_ptr<FindSnapshot> HandleFind(HANDLE h) noexcept;
std::shared_ptr<SemaphoreObject> HandleSemaphore(HANDLE h) noexcept;

// Removes the entry and hands its object to the caller (who finishes the
// close); null with ERROR_INVALID_HANDLE when the value is not live.
std::shared_ptr<OpenFile> HandleTakeFile(HANDLE h) noexcept;
std::shared_ptr<FindSnapshot> HandleTakeFind(HANDLE h) noexcept;
std::shared_ptr<SemaphoreObject> HandleTakeSemaphore(HANDLE h) noexcept;

// Test hook: the next CREATE_ALWAYS close fails at its rename step with this
// error (temp dropped, old target untouched), as a failed rename would.
void FailNextReplace(DWORD error) noexcept;

}  // namespace win32::detail
