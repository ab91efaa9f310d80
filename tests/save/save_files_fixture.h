// A bare game (a GameTaskData with its save buffers, no script running) over
// a sandboxed save folder, for calling the save commands directly: args are
// given in pop order, the result is read back, and the message boxes the
// commands show are recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/game_task.h"
#include "core/operands.h"
#include "core/save_buffer.h"
#include "core/startup_values.h"
#include "core/system_data.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_memory.h"
#include "platform/win32/paths.h"
#include "save/save_commands.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "support/sandbox.h"
#include "support/script_builder.h"
#include "text/text_window.h"

namespace savetest {

inline constexpr i32 kNoResult = 0x5A5A5A5A;
inline constexpr u32 kThumbW = 4, kThumbH = 3, kThumbBytes = kThumbW * kThumbH * 4;

inline void PutU32(std::string& s, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
inline u32 GetU32(const std::string& s, std::size_t at) {
  u32 v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<u8>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// A stream shaped like a snapshot: the header, w x h pixels of `pixel`,
// then `body` bytes counting up from `seed`.
inline std::string Stream(u32 w, u32 h, char pixel, std::size_t body, u8 seed = 1) {
  std::string s(kSaveHeaderBytes, '\0');
  PutU32(s, 4, 0x1234);
  s.replace(8, 3, "abc");
  PutU32(s, 4112, 0xFFFFFFFFu);
  PutU32(s, 4116, w);
  PutU32(s, 4120, h);
  PutU32(s, 4124, w * h * 4);
  PutU32(s, 4128, 1);
  s.append(w * h * 4, pixel);
  for (std::size_t i = 0; i < body; ++i) s.push_back(static_cast<char>(seed + i));
  return s;
}

class SaveFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    std::memset(g_savePointText, 0, sizeof g_savePointText);
    std::filesystem::create_directories(folder());
    const std::string save = box.virtualPath("save");
    ASSERT_LT(save.size(), kSaveFolderPathSize);
    std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", save.c_str());
    ASSERT_TRUE(win32::OsSetScriptRoots(save));
    task = std::make_unique<GameTaskData>();
    task->settings.word[6] = -1;
    AdvGameTaskDataSet(task.get());
    ASSERT_TRUE(AdvSaveBuffersCreate(ctx()));
    // A 4 x 3 thumbnail, so streams stay small.
    SaveState& s = ctx().save;
    QelMemoryFree(s.thumbnail);
    s.thumbnail = static_cast<u8*>(QelMemoryAlloc(kThumbBytes, 1));
    s.thumbnailWidth = kThumbW;
    s.thumbnailHeight = kThumbH;
    s.thumbnailSize = kThumbBytes;
    std::fill(s.thumbnail, s.thumbnail + kThumbBytes, static_cast<u8>('T'));
    AdvWarningBoxSinkSet(
        [](const char* text, const char*, u32 flags, void* user) {
          auto* self = static_cast<SaveFilesTest*>(user);
          self->boxes.emplace_back(text);
          self->boxFlags = flags;
        },
        this);
  }

  void TearDown() override {
    win32::OsSetFaultInjection(-1);
    AdvSaveMoveFaultSet(0, -1);
    AdvWarningBoxSinkSet(nullptr, nullptr);
    AdvSaveBuffersFree(ctx());
    AdvGameTaskDataSet(nullptr);
  }

  GameContext& ctx() { return task->ctx; }

  // Runs a handler with its arguments in pop order; the result it left.
  i32 Call(CommandHandler handler, std::initializer_list<i32> popOrder) {
    std::vector<i32> args(popOrder);
    ctx().memory.stackCount = 0;
    for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(ctx(), *it);
    ctx().memory.registers[ctx().memory.resultIndex] = kNoResult;
    EXPECT_EQ(handler(ctx()), 1u);
    EXPECT_EQ(ctx().memory.stackCount, 0u) << "every argument is popped";
    return ctx().memory.registers[ctx().memory.resultIndex];
  }

  // Puts `stream` in the save buffer as the last valid snapshot.
  void Snapshot(const std::string& stream) {
    SaveState& s = ctx().save;
    ASSERT_LE(stream.size(), kSaveBufferSize);
    std::memcpy(s.saveBuffer, stream.data(), stream.size());
    s.position = static_cast<u32>(stream.size());
    s.snapshotLength = s.position;
    s.snapshotValid = 1;
  }
  std::string SnapshotBytes() {
    const SaveState& s = ctx().save;
    return std::string(reinterpret_cast<const char*>(s.saveBuffer), s.snapshotLength);
  }

  std::string folder() const { return box.game() + "/save"; }
  std::string real(const std::string& name) const { return folder() + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(real(name)); }
  std::string read(const std::string& name) const { return advtest::Sandbox::readReal(real(name)); }
  void write(const std::string& name, const std::string& bytes) const { advtest::Sandbox::writeReal(real(name), bytes); }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::file_time_type mtime(const std::string& name) const {
    return std::filesystem::last_write_time(real(name));
  }
  // A date well in the past, so that a rewrite would show.
  void age(const std::string& name) const {
    // Whole seconds: file times keep 100 ns, the file system may keep more.
    const auto then = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() -
                                                                std::chrono::hours(240));
    std::filesystem::last_write_time(real(name), then);
  }

  i32 lastSaved() const { return task->settings.word[6]; }
  static int Logged(u32 channel, const std::string& text) { return advtest::LogCount(channel, text); }

  advtest::Sandbox box;
  std::unique_ptr<GameTaskData> task;
  std::vector<std::string> boxes;
  u32 boxFlags = 0;
};

}  // namespace savetest
