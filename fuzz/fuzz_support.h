// Helpers shared by the fuzz targets.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/game_context.h"
#include "core/operands.h"
#include "core/startup_values.h"
#include "game/game_install.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/win32/log_sink.h"
#include "platform/win32/paths.h"

// Every target that includes this reads what a running game reads: the
// game's commands registered and the floors wired together first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AdvGameInstall();
  return 0;
}

namespace adv_fuzz {

// A broken invariant: stop so that libFuzzer reports the input.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Empties the log rings when an input is done.  Lines an input logs would
// otherwise stay allocated after it, and libFuzzer, seeing more mallocs
// than frees in every run, stops checking each input for leaks.
struct LogClearedAfter {
  LogClearedAfter() = default;
  LogClearedAfter(const LogClearedAfter&) = delete;
  LogClearedAfter& operator=(const LogClearedAfter&) = delete;
  ~LogClearedAfter() { win32::LogClear(); }
};

// A new temporary folder, its real path; it outlives the target's process.
inline std::string TempRoot() {
  std::string root = (std::filesystem::temp_directory_path() / "adv-fuzz-XXXXXX").string();
  Check(::mkdtemp(root.data()) != nullptr);
  return root;
}

// The Windows layer plays the game in `game`, with home and temp in `root`.
inline void UseGameFolder(const std::string& root, const std::string& game) {
  win32::OsConfig os;
  os.gameFolder = game;
  os.homeRoot = root;
  os.tempRoot = root;
  Check(win32::OsInit(os));
}

// A temporary root holding game/ and game/save/, the game in game/; the
// root's real path.
inline std::string GameSandbox() {
  const std::string root = TempRoot();
  std::filesystem::create_directories(root + "/game/save");
  UseGameFolder(root, root + "/game");
  return root;
}

// Real files, outside the Windows layer, for what a target sets up or reads
// behind the engine's back.
inline void WriteReal(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
  ::close(fd);
}

inline std::string ReadReal(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// The platform started headless with a screen of w x h and an active
// render, and text drawn with the box font so that no font file is needed.
inline void StartScreen(i32 w, i32 h) {
  QelStartParams params;
  QelDefaultCreate(&params);
  params.screenW = w;
  params.screenH = h;
  Check(QelInit(&params) != 0);
  QelRenderSetActive(QelRenderInit());
  ScreenWidth = w;
  ScreenHeight = h;
  qel::FontUseBoxFont(true);
}

// Runs a command's handler, found by its catalogue name, with its arguments
// in the order they are popped; the result register after it.
inline i32 RunCommand(GameContext& ctx, const char* name, std::initializer_list<i32> popOrder) {
  const CommandHandler handler = AdvCommandFind(name);
  Check(handler != nullptr);
  ctx.memory.stackCount = 0;
  const std::vector<i32> args(popOrder);
  for (auto it = args.rbegin(); it != args.rend(); ++it) AdvStackPush(ctx, *it);
  handler(ctx);
  return ctx.memory.registers[ctx.memory.resultIndex];
}

// Takes the next n bytes (fewer at the end) off the front of the input.
inline std::vector<std::uint8_t> Take(std::span<const std::uint8_t>& in, std::size_t n) {
  n = std::min(n, in.size());
  std::vector<std::uint8_t> out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
  in = in.subspan(n);
  return out;
}

}  // namespace adv_fuzz
