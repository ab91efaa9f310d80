/*
 * Joins the floors at start-up through one entry point, AdvGameInstall, which first registers the
 * script commands and then fills three global tables of function pointers. Lower floors call
 * through those tables, so they need not include the headers of the floors above them. The tables
 * are shared by the whole process and carry no game state: the context, or the part of it that is
 * needed, comes in with the call.
 */
#include "game/game_install.h"

#include "core/core_commands.h"
#include "core/core_hooks.h"
#include "game/game_commands.h"
#include "game/script_reset.h"
#include "general/general_commands.h"
#include "graphics/draw_queue.h"
#include "graphics/graphics_commands.h"
#include "graphics/graphics_hooks.h"
#include "save/save_commands.h"
#include "save/snapshot.h"
#include "sound/sound_commands.h"
#include "sound/sound_effects.h"
#include "sound/sound_state.h"
#include "text/link_routines.h"
#include "text/text_commands.h"
#include "text/text_hooks.h"
#include "text/text_window.h"
#include "text/timed_text.h"
#include "text/waits.h"
#include "ui/backlog_commands.h"
#include "ui/button_commands.h"
#include "ui/buttons.h"
#include "ui/choice_commands.h"
#include "ui/choices.h"
#include "ui/skip_commands.h"
#include "ui/system_button_commands.h"
#include "ui/tips_csv_commands.h"
#include "ui/player_name_commands.h"
#include "ui/edit_dialog_commands.h"

namespace {

// The one list of command registrations, floor by floor.
void RegisterCommands() noexcept {
  // A command group takes part only if its function is called here; declaring it in a header is
  // not enough.
  RegisterInterpreterCommands();
  RegisterThreadCommands();
  RegisterMessageCommands();
  RegisterWindowModeCommands();
  RegisterFontCommands();
  RegisterMemoryStackCommands();
  RegisterClockCommands();
  RegisterLayerCommands();
  RegisterLayerTransitionCommands();
  RegisterImageFileCommands();
  RegisterRunCommands();
  RegisterActionCommands();
  RegisterScreenEffectCommands();
  RegisterRasterEffectCommands();
  RegisterPlacementCommands();
  RegisterFaceCommands();
  RegisterImageOpCommands();
  RegisterPixelCommands();
  RegisterMusicCommands();
  RegisterSeCommands();
  RegisterVoiceCommands();
  RegisterMovieCommands();
  RegisterFavouriteCommands();
  RegisterTextCommands();
  RegisterTextOptionCommands();
  RegisterLayerTextCommands();
  RegisterTimedTextCommands();
  RegisterWaitCommands();
  RegisterTipsCommands();
  RegisterButtonCommands();
  RegisterButtonPlaceCommands();
  RegisterButtonEventCommands();
  RegisterButtonStateCommands();
  RegisterButtonSliderCommands();
  RegisterButtonAnimeCommands();
  RegisterSystemButtonCommands();
  RegisterSkipCommands();
  RegisterBacklogCommands();
  RegisterChoiceCommands();
  RegisterPlayerNameCommands();
  RegisterEditDialogCommands();
  RegisterTipsCsvCommands();
  RegisterSaveCommands();
  RegisterSaveScreenCommands();
  RegisterAccessCommands();
  RegisterIniCommands();
  RegisterStringCommands();
  RegisterMathCommands();
  RegisterDataFileCommands();
  RegisterFileCommands();
  RegisterDisplayCommands();
  RegisterInputCommands();
  RegisterDebugCommands();
  RegisterGestureCommands();
  RegisterSystemQueryCommands();
  RegisterMiscCommands();
  RegisterDownloadCommands();
}

// Fills the tables member by member. A hook added to one of them needs its assignment here too, or
// it keeps whatever value its table started with.
void FillHooks() noexcept {
  CoreHooks& core = g_coreHooks;
  core.scriptReset = AdvScriptReset;
  core.snapshotWrite = AdvSnapshotWrite;
  core.snapshotRead = AdvSnapshotRead;
  core.snapshotResume = AdvSnapshotResume;
  core.previousStateKeep = AdvPreviousStateKeep;
  core.historyFileSave = AdvHistoryFileSave;
  core.drawQueueFlush = AdvDrawQueueFlush;
  core.forceRunNoWait = AdvForceRunNoWait;
  // The core hooks pass the whole context, while the sound functions take only its sound part.
  // These three small lambdas bridge the two signatures and capture nothing.
  core.soundConfigRead = [](GameContext& ctx, const SystemSoundSettings& in) noexcept {
    AdvSoundConfigRead(ctx.sound, in);
  };
  core.soundConfigWrite = [](const GameContext& ctx, SystemSoundSettings& out) noexcept {
    AdvSoundConfigWrite(ctx.sound, out);
  };
  core.soundConfigDefault = [](GameContext& ctx) noexcept { AdvSoundConfigDefault(ctx.sound); };

  // Lets the graphics floor reach text and sound: the text log, the text window, text on layers
  // and the sound effects of actions.
  GraphicsHooks& graphics = g_graphicsHooks;
  graphics.textLogCurrent = AdvTextLogCurrent;
  graphics.textWindowShownIs = AdvTextWindowShownIs;
  graphics.textWindowForceAdvanceClear = AdvTextWindowForceAdvanceClear;
  graphics.layerTextDraw = AdvLayerTextDraw;
  graphics.seActionPlay = AdvSeActionPlay;

  // Lets the text floor reach the buttons and choices of the ui floor.
  TextHooks& text = g_textHooks;
  text.buttonHitAny = AdvButtonHitAny;
  text.buttonViewCtrl = AdvButtonViewCtrl;
  text.buttonSetState = AdvButtonSetState;
  text.buttonReset = AdvButtonReset;
  text.buttonStyleFind = AdvButtonStyleFind;
  text.buttonGroupUnlock = AdvButtonGroupUnlock;
  text.selectItemsShow = AdvSelectItemsShow;
}

}  // namespace

// The work hangs on the initialiser of a function-local static, which C++ runs once even when
// threads race to it; the others wait until it is finished. The comma operator fixes the order,
// commands before hooks, and true is merely the value left to store.
void AdvGameInstall() noexcept {
  // Once per process: the tables are written before any script runs and only
  // read after, by the frame thread and the work process alike.
  static const bool installed = (RegisterCommands(), FillHooks(), true);
  (void)installed;
}
