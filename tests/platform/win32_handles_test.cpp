// The handle table: stale and doubly closed handles, windows onto archive
// members, and two threads using the table at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/atomic_write.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"
#include "win32_sandbox.h"

namespace {

// Each test works on one ten-byte file, and TearDown compares the number of live handles with the
// count taken in SetUp, so a test must close whatever it opens.
class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each digit equals its own offset, so the text a read returns shows which bytes it covered:
    // "3456" is offsets 3 to 6.
    box.writeGameFile("data/member.bin", "0123456789");
    baseline = win32::HandleLiveCount();
  }
  void TearDown() override { EXPECT_EQ(win32::HandleLiveCount(), baseline) << "a handle leaked"; }

  static HANDLE Open(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Keeps two outcomes apart: "<failed>" when ReadFile returns FALSE, and "" when it succeeds with
  // no bytes, as at the end of a file or window.
  static std::string Read(HANDLE h, DWORD n) {
    std::string out(n, '\0');
    DWORD got = 0;
    if (!ReadFile(h, out.data(), n, &got, nullptr)) return "<failed>";
    out.resize(got);
    return out;
  }

  advtest::Sandbox box;
  std::size_t baseline = 0;
};

TEST_F(HandleTest, ClosedHandlesStayDeadWhenSlotsAreReused) {
  HANDLE first = Open("data\\member.bin");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_FALSE(CloseHandle(first)) << "a double close";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Enough open/close cycles that every slot is reused many times over.
  std::set<std::uintptr_t> values;
  for (int i = 0; i < 500; ++i) {
    HANDLE h = Open("data\\member.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The closed value is never handed out again in these cycles; otherwise an old copy of it
    // would reach a newer file.
    EXPECT_NE(h, first);
    const auto v = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_NE(v, 0u);
    EXPECT_LT(v, std::uintptr_t{1} << 31) << "fits a 32-bit script word";
    values.insert(v);
    // Read while h is open, when a table that checked only the slot could serve the new file
    // through the old value.
    EXPECT_EQ(Read(first, 4), "<failed>") << "the stale value never reaches the new file";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Read(h, 4), "0123");
    ASSERT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(values.size(), 500u) << "no value is handed out twice in a row of reuses";
}

TEST_F(HandleTest, ValuesThatWereNeverHandlesAreRefused) {
  const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(std::uintptr_t{1}),
                          reinterpret_cast<HANDLE>(std::uintptr_t{0x12345678})};
  for (HANDLE h : bogus) {
    // Starts at a value other than 0, so the check below proves that a failed ReadFile still
    // clears the count.
    DWORD got = 7;
    char buf[4];
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(WriteFile(h, buf, 4, &got, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // INVALID_SET_FILE_POINTER can also be a valid low offset, so only the last error settles that
    // the call failed. The same goes for GetFileSize.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(win32::HandleSetWindow(h, 0, 1));
  }
}

TEST_F(HandleTest, WindowStopsReadsAtTheMemberEnd) {
  HANDLE h = Open("data\\member.bin");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Covers offsets 3 to 6, so the window ends at 7.
  ASSERT_TRUE(win32::HandleSetWindow(h, 3, 4));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u) << "positioned at the member's first byte";
  EXPECT_EQ(Read(h, 100), "3456");
  EXPECT_EQ(Read(h, 100), "") << "TRUE with no bytes at the member end";
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u) << "positions stay absolute in the container";
  // From offset 5 only 7 - 5 = 2 bytes remain in the window, though the file has 5 more.
  EXPECT_EQ(Read(h, 100), "56");
  // Offset 9 lies inside the ten-byte file but behind the window, so the seek works and the read
  // gives nothing.
  EXPECT_EQ(SetFilePointer(h, 9, nullptr, FILE_BEGIN), 9u);
  EXPECT_EQ(Read(h, 100), "") << "past the window, nothing";
  EXPECT_EQ(GetFileSize(h, nullptr), 10u) << "the container's size";
  CloseHandle(h);
}

// Two threads (the frame thread and the work thread) open, read, replace
// and close at once; run under ASan/TSan this is where lifetime bugs show.
TEST_F(HandleTest, TwoThreadsShareTheTable) {
  ASSERT_TRUE(CreateDirectoryA("save", nullptr));
  std::atomic<int> failures{0};
  // Each thread writes only its own file, so what the two share is the layer itself. Failures go
  // into an atomic counter that is checked after both joins.
  auto worker = [&](int id) {
    const std::string own = "save\\thread" + std::to_string(id) + ".dat";
    for (int i = 0; i < 300; ++i) {
      HANDLE h = Open("data\\member.bin");
      if (h == INVALID_HANDLE_VALUE) {
        ++failures;
        continue;
      }
      if (i % 3 == 0 && !win32::HandleSetWindow(h, 2, 3)) ++failures;
      const std::string got = Read(h, 16);
      // Every third pass reads through a window at offset 2 of length 3, giving "234". The other
      // passes must see all ten bytes, which fails if a reused slot keeps an earlier window.
      if (got != (i % 3 == 0 ? "234" : "0123456789")) ++failures;
      if (!CloseHandle(h)) ++failures;
      const std::string body = std::to_string(id) + ":" + std::to_string(i);
      if (!win32::AtomicWriteFile(own.c_str(), body.data(), body.size())) ++failures;
      if (win32test::ReadVia(own.c_str()) != body) ++failures;
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(HandleTest, ClosingWhileAnotherThreadReadsIsSafe) {
  for (int round = 0; round < 50; ++round) {
    HANDLE h = Open("data\\member.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
      // Spins until the main thread is about to close, so the reads and the close overlap.
      while (!go) {
      }
      for (int i = 0; i < 200; ++i) {
        char buf[16];
        DWORD got = 0;
        if (ReadFile(h, buf, sizeof buf, &got, nullptr)) {
          // Rewinds so that later reads have bytes again. The result is ignored, because the close
          // may land between the read and this call.
          SetFilePointer(h, 0, nullptr, FILE_BEGIN);
        } else if (GetLastError() != ERROR_INVALID_HANDLE) {
          ++wrong;
        }
      }
    });
    go = true;
    EXPECT_TRUE(CloseHandle(h));
    // The thread uses h, go and wrong by reference, so it must end before the round does.
    reader.join();
    EXPECT_EQ(wrong.load(), 0) << "a read either works or meets a closed handle";
  }
}

}  // namespace
