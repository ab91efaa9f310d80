// The main task: creation, the first frame, set-up and release.
#include "game/main_task.h"

#include "core/call_list.h"
#include "core/decoded_script.h"
#include "core/interpreter.h"
#include "core/save_buffer.h"
#include "core/script_loader.h"
#include "core/script_memory.h"
#include "core/startup_values.h"
#include "core/system_data.h"
#include "game/game_install.h"
#include "game/script_reset.h"
#include "general/http_client.h"
#include "general/script_data_files.h"
#include "graphics/actions.h"
#include "graphics/animation.h"
#include "graphics/layers.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "save/save_files.h"
#include "sound/sound_state.h"
#include "sound/voices.h"
#include "text/player_name.h"
#include "text/text_window.h"
#include "text/timed_text.h"
#include "ui/buttons.h"
#include "ui/choices.h"

namespace {

AdvGameEndHook g_endHook = nullptr;
void* g_endHookUser = nullptr;

u32 InitFailed(const char* message) noexcept {
  QelDebugPrintf(0, 0, "%s", message);
  QelEnd();
  return kGameInitFailed;
}

// Debug windows 11 (UserMemory), 13 (the frame words of TempMemory) and 12
// (SystemMemory), with ebp and esp.
void DebugViewsSet(GameContext& ctx) noexcept {
  ScriptMemory& m = ctx.memory;
  AdvScriptMemoryViewsSet(m);
  QelDebugSetData(11, &m.views[0], kUserMemoryWords);
  QelDebugSetData(13, &m.views[1], kMemoryFrameWords);
  QelDebugSetData(12, &m.views[2], kSystemMemoryWords);
  QelDebugSetEBP(m.views[3]);
  QelDebugSetESP(m.views[4]);
  AdvSoundDebugViewsSet(ctx);
}

}  // namespace

void AdvGameEndHookSet(AdvGameEndHook hook, void* user) noexcept {
  g_endHook = hook;
  g_endHookUser = user;
}

u32 AdvStartTaskCreate() noexcept {
  AdvGameInstall();
  void* data = nullptr;
  const u32 task = QelTaskCreate(StartFunc, StartFuncRelease, sizeof(GameTaskData), &data, 1, 0, "StartFunc");
  if (data == nullptr) return 0;
  QelTaskSetTaskData(task);
  AdvGameTaskDataSet(static_cast<GameTaskData*>(data));
  return 1;
}

void StartFunc(void* taskData) noexcept {
  GameTaskData& task = *static_cast<GameTaskData*>(taskData);
  GameContext& ctx = task.ctx;
  AdvScriptRanOffEndSet(false);
  // A slot move a kill cut short is put right before anything reads or
  // writes a slot.
  AdvSaveTmpRecover();
  // Building the defaults starts from a zeroed block: the frame is counted
  // after it.
  if (AdvSystemDataLoad(task) != 0) {
    const SystemSettings& s = task.settings;
    QelEffectEnable(static_cast<u32>(s.word[kSettingEffects]));
    QelWindowChangeMode(static_cast<u32>(s.word[kSettingWindowMode]));
    QelCursorSetAutoHideTime(static_cast<u32>(s.word[kSettingCursorHideMs]));
    ctx.driver.systemDataReady = 1;
  } else if (AdvSystemDataCreate(task) != 0) {
    ctx.driver.systemDataReady = 1;
  } else {
    // Without system data there is nothing to set up the game with.
    ++ctx.driver.frames;
    ctx.driver.initFailed = 1;
    QelEnd();
    return;
  }
  ++ctx.driver.frames;
  AdvAccessLoad(task);
  if (AdvGameInit(ctx) != 0) ctx.driver.initFailed = 1;
  QelTaskChangeNext(StartFuncFrame);
}

void StartFuncFrame(void* taskData) noexcept {
  GameContext& ctx = static_cast<GameTaskData*>(taskData)->ctx;
  ++ctx.driver.frames;
  AdvGameFrame(ctx);
}

void StartFuncRelease(void* taskData) noexcept {
  GameTaskData& task = *static_cast<GameTaskData*>(taskData);
  GameContext& ctx = task.ctx;
  // An asynchronous block still on the work process must be out of the
  // script before the end routine runs and the code is freed.
  AdvWorkProcessStop(ctx);
  if (ctx.driver.ready != 0) AdvLastProcessRun(ctx);
  AdvGameUninit(ctx);
  // A file that was neither read nor built holds nothing worth writing over
  // a good one.
  if (ctx.driver.systemDataReady != 0) {
    AdvSystemDataSave(task);
    AdvAccessSave(task);
  }
  AdvSystemFlagsFree(task);
  AdvAccessListFree(task);
  if (g_endHook != nullptr) g_endHook(task, g_endHookUser);
  if (AdvGameTaskDataGet() == &task) AdvGameTaskDataSet(nullptr);
}

u32 AdvGameInit(GameContext& ctx) noexcept {
  if (AdvScriptLoad(ctx) == 0 || AdvListFilesLoad(ctx) == 0) {
    QelEnd();
    return kGameInitFailed;
  }
  if (!AdvSaveBuffersCreate(ctx)) return InitFailed("saveload initialize error");
  AdvScriptReset(ctx);
  AdvGraphicDatLoad(ctx);
  ctx.renderHandle = QelRenderInit();
  if (ctx.renderHandle == 0) return InitFailed("render init error");
  QelRenderSetActive(ctx.renderHandle);
  ctx.callList = QelListCreate();
  if (ctx.callList == 0) return InitFailed("list create error");
  ctx.openFiles = QelListCreate();
  if (ctx.openFiles == 0) return InitFailed("saveload initialize error");
  AdvVoiceProbeInit(ctx);
  DebugViewsSet(ctx);
  Adv3DFlagSet(Qel3DIs() != 0 ? 1 : 0);
  ctx.driver.ready = 1;
  return 0;
}

void AdvGameUninit(GameContext& ctx) noexcept {
  ctx.driver.ready = 0;
  AdvTextTimeCheckFree(ctx);
  AdvTextWindowRelease(ctx);
  AdvButtonReleaseAll(ctx);
  AdvSoundReset(ctx);
  AdvActionUninitAll(ctx);
  AdvLayerResetAll(ctx);
  AdvAnimeFreeAll(ctx);
  AdvSelectRelease(ctx);
  AdvCallListClear(ctx);
  AdvPlayerNameDestroyWindow(ctx);
  AdvSaveBuffersFree(ctx);
  AdvOpenFileListRelease(ctx);
  AdvGraphicDatFree(ctx);
  QelMemoryFree(ctx.run.code);
  AdvDecodedScriptsRelease();
  // The position stays: it tells where the script was when the game ended.
  ctx.run.code = nullptr;
  ctx.run.size = 0;
  AdvHttpRelease();
  QelListRelease(ctx.callList);
  ctx.callList = 0;
  QelRenderUninit(ctx.renderHandle);
  ctx.renderHandle = 0;
  ScriptListFiles& l = ctx.lists;
  QelMemoryFree(l.pointDat);
  QelMemoryFree(l.memDat);
  QelMemoryFree(l.fileDat);
  QelMemoryFree(l.textDat);
  l = ScriptListFiles{};
}
