/*
 * Builds game files from script source, writes them to a sandbox and runs the engine on them to
 * the end without a window. Two small tasks call the test's before and after hooks around the
 * game's frames, and an end hook copies the final state into the GameRun. The hooks reach the
 * current run through one global, so only one game can run at a time.
 */
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "advasm/assembler.h"
#include "core/startup_values.h"
#include "game/main_task.h"
#include "platform/qel/qel.h"

namespace advtest {

namespace {

std::string Bytes(const std::vector<u8>& v) { return std::string(v.begin(), v.end()); }

std::string HeaderOnlyList() { return std::string(16, '\0'); }

// Held in a global because the start function the engine calls takes no arguments. The pointers
// are valid only while HeadlessGame::Run is on the stack.
struct Observers {
  HeadlessGame* game = nullptr;
  u32 beforeFrame = 0;
  u32 afterFrame = 0;
  GameRun* run = nullptr;
};
Observers g_observers;

void BeforeTask(void*) {
  // Frames without game data are not counted, so the first number a hook sees is 1, in the first
  // frame the game exists.
  if (GameTaskData* t = AdvGameTaskDataGet(); t != nullptr && g_observers.game->before) {
    g_observers.game->before(*t, ++g_observers.beforeFrame);
  }
}

void AfterTask(void*) {
  if (GameTaskData* t = AdvGameTaskDataGet(); t != nullptr && g_observers.game->after) {
    g_observers.game->after(*t, ++g_observers.afterFrame);
  }
}

u32 Start() {
  if (AdvStartTaskCreate() == 0) return 0;
  void* data = nullptr;
  QelTaskCreate(BeforeTask, nullptr, 16, &data, 0, 0, "test before");
  QelTaskCreate(AfterTask, nullptr, 16, &data, 2, 0, "test after");
  return 1;
}

void AtEnd(const GameTaskData& task, void* user) {
  auto& run = *static_cast<GameRun*>(user);
  run.released = true;
  run.frames = task.ctx.driver.frames;
  // The whole task is copied, so a test can look at the final state after the engine has shut
  // down.
  run.last = std::make_unique<GameTaskData>();
  *run.last = task;
}

}  // namespace

GameFiles GameFiles::Assemble(const std::string& source, u32 stamp) {
  advasm::Output out;
  std::vector<advasm::Diagnostic> errors;
  advasm::Options options;
  options.stamp = stamp;
  const bool ok = advasm::Assemble(source, "game.adv", options, out, errors);
  std::string all;
  for (const auto& e : errors) all += e.text() + "\n";
  EXPECT_TRUE(ok) << all;
  GameFiles f;
  f.script = Bytes(out.scriptSrc);
  f.file = Bytes(out.fileDat);
  f.text = Bytes(out.textDat);
  f.mem = Bytes(out.memDat);
  f.point = Bytes(out.pointDat);
  // Label positions include the script's base; taking it off leaves offsets into the script.
  for (const auto& [name, position] : out.labelPositions) f.labels[name] = position - kScriptBase;
  return f;
}

GameFiles GameFiles::FromBuilder(const CompiledScript& compiled) {
  GameFiles f;
  f.script = Bytes(compiled.script);
  f.file = HeaderOnlyList();
  f.text = HeaderOnlyList();
  f.mem = Bytes(compiled.mem);
  f.point = Bytes(compiled.point);
  for (const auto& [name, position] : compiled.labelPositions) f.labels[name] = position - kScriptBase;
  return f;
}

// Counts down in r9 and tests a copy in r7, because gt overwrites its operand with the result.
// With 3 frames r9 goes 2, 1, 0 and text_hide runs three times; with 0 it still runs once, as the
// test comes last. The caller loses r7 and r9.
std::string WaitFramesRoutine(const std::string& label, int frames) {
  const std::string next = label + "_next", done = label + "_done";
  return label + ":\n    mov r9, " + std::to_string(frames) + "\n" + next +
         ":\n"
         "    text_hide 1\n"
         "    sub r9, 1\n"
         "    mov r7, r9\n"
         "    gt r7, 0\n"
         "    jz " + done + ", r7\n"
         "    jmp " + next + "\n" + done + ":\n    ret\n";
}

void WriteGame(const Sandbox& box, const GameFiles& files) {
  const std::pair<const char*, const std::optional<std::string>*> all[] = {
      {"Script.src", &files.script}, {"File.dat", &files.file}, {"Text.dat", &files.text},
      {"Mem.dat", &files.mem},       {"Point.dat", &files.point}};
  for (const auto& [name, bytes] : all) {
    // An unset file is left out altogether, which differs from writing an empty one.
    if (bytes->has_value()) box.writeGameFile(name, **bytes);
  }
}

HeadlessGame::HeadlessGame(const Sandbox& box) : box_(box) {}

GameRun HeadlessGame::Run(int maxFrames) {
  GameRun run;
  std::filesystem::create_directories(box_.game() + "/save");
  const std::string save = box_.virtualPath("save");
  EXPECT_LT(save.size(), kSaveFolderPathSize);
  std::snprintf(SaveFolderPath, kSaveFolderPathSize, "%s", save.c_str());
  EXPECT_TRUE(win32::OsSetScriptRoots(save));
  std::string inputPath;
  if (!inputScript.empty()) {
    inputPath = box_.root() + "/input.txt";
    Sandbox::writeReal(inputPath, inputScript);
  }

  g_observers = Observers{this, 0, 0, &run};
  AdvGameEndHookSet(AtEnd, &run);
  // Taken before QelInit and again after QelUninit, so the two counts can be compared to find
  // blocks the run did not give back.
  run.liveBlocksBefore = QelGetAllocCount();
  QelStartParams params;
  QelDefaultCreate(&params);
  params.maxFrames = maxFrames;
  params.start = Start;
  params.inputScript = inputPath.empty() ? nullptr : inputPath.c_str();
  EXPECT_TRUE(QelInit(&params));
  QelRun();
  QelUninit();
  run.liveBlocksAfter = QelGetAllocCount();
  // Both the hook and g_observers point at the local run, so they are cleared before it goes out
  // of scope.
  AdvGameEndHookSet(nullptr, nullptr);
  g_observers = Observers{};
  return run;
}

}  // namespace advtest
