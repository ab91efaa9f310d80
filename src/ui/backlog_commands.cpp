// Category 14: the history window over the backlog ring.  The window's work
// is in backlog_window.cpp; these commands set it up and read the ring.
#include "ui/backlog_commands.h"

#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "core/startup_values.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"
#include "sound/sound_state.h"
#include "text/backlog.h"
#include "ui/backlog_window.h"
#include "ui/buttons.h"

namespace {

// Or'ed into the script's colours so that the top byte is full whatever the operand holds:
// 0x00123456 becomes 0xFF123456.
constexpr u32 kColourOpaque = 0xFF000000u;
constexpr u32 kFaceSettingRow = 0;  // backlogRows: face setting, face on, jump on, icon on
constexpr u32 kFaceOnRow = 1;
constexpr u32 kJumpOnRow = 2;
constexpr u32 kIconOnRow = 3;
constexpr u32 kSoundNone = 0x0FFFFFFF;

HistoryWindow& Win(GameContext& ctx) noexcept { return ctx.history.window; }
u32* Rows(GameContext& ctx) noexcept { return ctx.flags.backlogRows; }

// A picture argument as a file name, terminated.
void PictureTake(GameContext& ctx, u32 value, char (&dest)[kHistoryPictureSize]) noexcept {
  // The copy takes a full kHistoryPictureSize bytes, so AdvFileName must be at least that large. A
  // longer name is cut to fit.
  AdvFileName name{};
  AdvFileNameFetch(ctx, value, 1, name);
  std::memcpy(dest, name, sizeof dest);
  dest[sizeof dest - 1] = '\0';
}

// The ring entry a command names, null (logged) outside the ring.
const HistoryEntry* EntryAt(GameContext& ctx, const char* command, i32 entry) noexcept {
  // The limit is the ring's capacity, not its line count: an index past the last line still
  // passes.
  if (entry < 0 || entry >= static_cast<i32>(kHistoryEntries)) {
    QelDebugPrintf(0, 0, "%s : entry %d out of range", command, entry);
    return nullptr;
  }
  return &ctx.history.entries[entry];
}

// Clears the caller's handle through the reference, so a second drop finds 0 and does nothing.
void SoundDrop(u32& handle) noexcept {
  if (handle == 0) return;
  QelSoundStop(handle);
  QelSoundRelease(handle);
  handle = 0;
}

// The pops follow the operand order, so each must keep its place in the sequence. The rectangle
// goes back to the whole screen and the voice mark goes off, so history_set_rect and history_set
// last only when they run after this.
u32 history_init(GameContext& ctx) noexcept {
  HistoryWindow& h = Win(ctx);
  h.nameX = AdvStackPop(ctx);
  h.nameY = AdvStackPop(ctx);
  h.textX = AdvStackPop(ctx);
  h.textY = AdvStackPop(ctx);
  h.markX = AdvStackPop(ctx);
  h.markY = AdvStackPop(ctx);
  h.lineGap = AdvStackPop(ctx);
  h.normalColour = static_cast<u32>(AdvStackPop(ctx)) | kColourOpaque;
  h.hoverColour = static_cast<u32>(AdvStackPop(ctx)) | kColourOpaque;
  h.left = 0;
  h.top = 0;
  h.right = static_cast<i32>(ScreenWidth);
  h.bottom = static_cast<i32>(ScreenHeight);
  std::memset(ctx.history.entries, 0, sizeof ctx.history.entries);
  h.markOn = 0;
  std::memset(h.markPicture, 0, sizeof h.markPicture);
  QelDebugPrintf(10, 0, "history_init %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x", h.nameX, h.nameY, h.textX, h.textY,
                 h.markX, h.markY, h.lineGap, h.normalColour, h.hoverColour);
  return 1;
}

u32 history_begin(GameContext& ctx) noexcept {
  AdvHistoryBegin(ctx);
  QelDebugPrintf(10, 0, "history_begin");
  return 1;
}

u32 history_end(GameContext& ctx) noexcept {
  AdvHistoryEnd(ctx);
  QelDebugPrintf(10, 0, "history_end");
  return 1;
}

u32 history_get_count(GameContext& ctx) noexcept {
  AdvResultSet(ctx, ctx.history.count);
  return 1;
}

u32 history_set_top(GameContext& ctx) noexcept {
  const i32 top = AdvStackPop(ctx);
  // A layout releases and renders every row again, so an unchanged top is passed over. Nothing is
  // clamped here: AdvHistoryLayout refuses a top below 0 or above the count, after it has released
  // the page.
  if (top != Win(ctx).topEntry) AdvHistoryLayout(ctx, top);
  return 1;
}

u32 history_get_height(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d] history_get_height", static_cast<int>(ctx.run.pc));
  // Measured by AdvHistoryBegin, not by the layout: the height of all lines when they fit,
  // otherwise the height of the window.
  AdvResultSet(ctx, Win(ctx).contentHeight);
  return 1;
}

u32 history_update(GameContext& ctx) noexcept {
  AdvHistoryUpdate(ctx);
  return 1;
}

u32 history_get_top(GameContext& ctx) noexcept {
  AdvResultSet(ctx, Win(ctx).topEntry);
  return 1;
}

u32 history_get_top_max(GameContext& ctx) noexcept {
  // Found by AdvHistoryBegin as the scroll limit; 0 says that all lines fit on one page.
  AdvResultSet(ctx, Win(ctx).topMax);
  return 1;
}

u32 history_get_page_count(GameContext& ctx) noexcept {
  // The rows the latest layout kept, so it can change from page to page with the heights of the
  // lines.
  AdvResultSet(ctx, Win(ctx).rowsShown);
  return 1;
}

// Right and bottom are edges, not sizes. AdvHistoryBegin measures against this rectangle, so a
// change made while the window is open does not alter the scroll limit or the content height until
// the next begin.
u32 history_set_rect(GameContext& ctx) noexcept {
  HistoryWindow& h = Win(ctx);
  h.left = AdvStackPop(ctx);
  h.top = AdvStackPop(ctx);
  h.right = AdvStackPop(ctx);
  h.bottom = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "history_set_rect %d, %d, %d, %d", h.left, h.top, h.right, h.bottom);
  return 1;
}

u32 history_clear(GameContext& ctx) noexcept {
  AdvBacklogReset(ctx);
  // A history skip must not aim at a line that is gone.
  ctx.flags.savePoint.words[0] = 0;
  ctx.flags.savePoint.words[1] = 0;
  QelDebugPrintf(10, 0, "history_clear");
  return 1;
}

u32 history_set(GameContext& ctx) noexcept {
  HistoryWindow& h = Win(ctx);
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  // The layout puts the mark only on rows that have both a speaker and a voice.
  h.markOn = 1;
  PictureTake(ctx, picture, h.markPicture);
  QelDebugPrintf(10, 0, "history_set %s", h.markPicture);
  return 1;
}

u32 history_set_face(GameContext& ctx) noexcept {
  const i32 enable = AdvStackPop(ctx);
  HistoryWindow& h = Win(ctx);
  h.faceX = AdvStackPop(ctx);
  h.faceY = AdvStackPop(ctx);
  Rows(ctx)[kFaceSettingRow] = Rows(ctx)[kFaceOnRow] = enable != 0 ? 1 : 0;
  return 1;
}

u32 history_face_enable(GameContext& ctx) noexcept {
  const i32 value = AdvStackPop(ctx);
  // Switching on copies the setting row: with a setting of 0, a value of 1 still gives 0, so this
  // cannot bring back what history_set_face turned off.
  Rows(ctx)[kFaceOnRow] = value == 0 ? 0 : Rows(ctx)[kFaceSettingRow];
  return 1;
}

u32 history_set_face_button(GameContext& ctx) noexcept {
  HistoryWindow& h = Win(ctx);
  const i32 group = AdvStackPop(ctx);
  const u32 sound = static_cast<u32>(AdvStackPop(ctx));
  const i32 click = AdvStackPop(ctx);
  // The release finds the buttons through h.faceGroup, so it has to run before the new group is
  // stored. The operands are all popped by now, so the early returns below leave the stack in
  // step.
  AdvHistoryFaceButtonsRelease(ctx);
  h.faceGroup = group;
  h.faceClickLabel = 0;
  if (Rows(ctx)[kFaceSettingRow] == 0) return 1;
  // The group's own sounds come from btn_init, which knows only 0..15.
  if (group < 0 || group >= static_cast<i32>(kButtonGroups)) {
    QelDebugPrintf(0, 0, "history_set_face_button : group %d over", group);
    return 1;
  }
  const ButtonGroup& g = ctx.buttons.groups[group];
  // The first two sounds are the group's own, the third comes from the script; 0 and kSoundNone
  // both leave a place without a handle.
  const u32 args[kHistoryFaceSounds] = {g.sound1, g.sound2, sound};
  for (u32 i = 0; i < kHistoryFaceSounds; ++i) {
    SoundDrop(h.faceSounds[i]);  // a second set would lose the first handles
    h.faceSounds[i] = args[i] != 0 && args[i] != kSoundNone ? AdvButtonSoundLoad(ctx, args[i]) : 0;
  }
  h.faceClickLabel = click;
  return 1;
}

u32 history_release_button_sound(GameContext& ctx) noexcept {
  if (Rows(ctx)[kFaceSettingRow] == 0) return 1;
  for (u32& s : Win(ctx).faceSounds) SoundDrop(s);
  return 1;
}

u32 history_set_face_call(GameContext& ctx) noexcept {
  // RowButtonCreate resolves the label when a row is built, so buttons already on the page keep
  // their old routine until the next layout.
  Win(ctx).faceClickLabel = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "history_set_face_call %d", Win(ctx).faceClickLabel);
  return 1;
}

u32 history_set_face_sound(GameContext& ctx) noexcept {
  const u32 sound = static_cast<u32>(AdvStackPop(ctx));
  // 0 keeps the sound already loaded, whereas an empty name below drops it and leaves no handle.
  if (sound == 0) return 1;
  AdvFileName name{};
  AdvFileNameFetch(ctx, sound, 1, name);
  HistoryWindow& h = Win(ctx);
  // A second load would lose the first handle.
  SoundDrop(h.faceSound);
  h.faceSound = name[0] != '\0' ? AdvSoundLoad(name, 5, nullptr) : 0;
  QelDebugPrintf(10, 0, "history_set_face_sound %s", name);
  return 1;
}

u32 history_set_face_sound_release(GameContext& ctx) noexcept {
  SoundDrop(Win(ctx).faceSound);
  QelDebugPrintf(10, 0, "history_set_face_sound_release");
  return 1;
}

u32 history_get_text(GameContext& ctx) noexcept {
  const i32 entry = AdvStackPop(ctx);
  // A braced list is evaluated left to right, so the operands come off the stack in order; as
  // arguments of one call their order would not be fixed.
  const u32 values[3] = {static_cast<u32>(AdvStackPop(ctx)), static_cast<u32>(AdvStackPop(ctx)),
                         static_cast<u32>(AdvStackPop(ctx))};
  AdvStringRegister regs[3];
  // All three targets are checked before the first store, so a bad one leaves the script's strings
  // untouched.
  for (u32 i = 0; i < 3; ++i) {
    regs[i] = AdvStringRegisterRef(ctx, values[i]);
    if (regs[i].text == nullptr) {
      QelDebugPrintf(0, 0,
                     "history_get_text : string\x8c\x5e\x88\xc8\x8a\x4f\x82\xcc\x8c\x5e\x82\xf0\x8e\x77\x92\xe8\x82\xb5"
                     "\x82\xdc\x82\xb5\x82\xbd\x81\x42");
      AdvResultSet(ctx, 0);
      return 0;
    }
  }
  const HistoryEntry* e = EntryAt(ctx, "history_get_text", entry);
  if (e == nullptr) {
    AdvResultSet(ctx, 0);
    return 0;
  }
  // The marker of a line without speaker reads as an empty name.
  AdvStringRegisterStore(regs[0], e->name);
  AdvStringRegisterStore(regs[1], e->voice);
  AdvStringRegisterStore(regs[2], e->text);
  QelDebugPrintf(10, 0, "history_get_text %s %s %s", e->name, e->voice, e->text);
  AdvResultSet(ctx, static_cast<i32>(e->point));
  return 1;
}

u32 history_get_file_no(GameContext& ctx) noexcept {
  const HistoryEntry* e = EntryAt(ctx, "history_get_file_no", AdvStackPop(ctx));
  AdvResultSet(ctx, e != nullptr ? static_cast<i32>(e->historyFile) : 0);
  // The result is 0 for a bad index as well as for a file number of 0; only the handler's return
  // value tells them apart.
  return e != nullptr ? 1 : 0;
}

u32 history_set_jump_button(GameContext& ctx) noexcept {
  HistoryWindow& h = Win(ctx);
  const i32 group = AdvStackPop(ctx);
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  const i32 click = AdvStackPop(ctx);
  const i32 on = AdvStackPop(ctx);
  const u32 end = static_cast<u32>(AdvStackPop(ctx));
  // Runs while h.jumpGroup still names the old group. With the jump switch off the command stops
  // after the clearing below, so history_enable_jump_button has to come first.
  AdvHistoryJumpButtonsRelease(ctx);
  h.jumpGroup = 0;
  h.jumpClickLabel = 0;
  ctx.history.jumpRoutine = 0;
  if (Rows(ctx)[kJumpOnRow] == 0) return 1;
  h.jumpGroup = group;
  PictureTake(ctx, picture, h.jumpPicture);
  h.jumpClickLabel = click;
  h.jumpOnLabel = on;
  // Resolved to an offset once, here, while the click and on labels are resolved for each row
  // button as it is built.
  ctx.history.jumpRoutine = end != 0 ? AdvLabelOffsetGet(ctx.lists, end) : 0;
  return 1;
}

u32 history_clear_jump_button(GameContext& ctx) noexcept {
  if (Rows(ctx)[kJumpOnRow] == 0) return 1;
  AdvHistoryJumpButtonsRelease(ctx);
  HistoryWindow& h = Win(ctx);
  // Group 0 counts as none: RowButtonCreate refuses it, so later layouts make no jump buttons
  // although the picture name stays.
  h.jumpGroup = 0;
  h.jumpClickLabel = 0;
  h.jumpOnLabel = 0;
  return 1;
}

u32 history_enable_jump_button(GameContext& ctx) noexcept {
  const i32 enable = AdvStackPop(ctx);
  HistoryWindow& h = Win(ctx);
  h.jumpX = AdvStackPop(ctx);
  h.jumpY = AdvStackPop(ctx);
  // Only the switch and the offsets change; buttons already on the page stay until a layout or
  // another release takes them down.
  Rows(ctx)[kJumpOnRow] = enable != 0 ? 1 : 0;
  return 1;
}

u32 history_set_row_icon(GameContext& ctx) noexcept {
  const i32 enable = AdvStackPop(ctx);
  const u32 picture = static_cast<u32>(AdvStackPop(ctx));
  HistoryWindow& h = Win(ctx);
  h.iconX = AdvStackPop(ctx);
  h.iconY = AdvStackPop(ctx);
  Rows(ctx)[kIconOnRow] = enable != 0 ? 1 : 0;
  PictureTake(ctx, picture, h.iconPicture);
  return 1;
}

}  // namespace

// The handlers are local to this file, so a new one also needs its line here.
void RegisterBacklogCommands() noexcept {
  ADV_COMMAND(history_init);
  ADV_COMMAND(history_begin);
  ADV_COMMAND(history_end);
  ADV_COMMAND(history_get_count);
  ADV_COMMAND(history_set_top);
  ADV_COMMAND(history_get_height);
  ADV_COMMAND(history_update);
  ADV_COMMAND(history_get_top);
  ADV_COMMAND(history_get_top_max);
  ADV_COMMAND(history_get_page_count);
  ADV_COMMAND(history_set_rect);
  ADV_COMMAND(history_clear);
  ADV_COMMAND(history_set);
  ADV_COMMAND(history_set_face);
  ADV_COMMAND(history_face_enable);
  ADV_COMMAND(history_set_face_button);
  ADV_COMMAND(history_release_button_sound);
  ADV_COMMAND(history_set_face_call);
  ADV_COMMAND(history_set_face_sound);
  ADV_COMMAND(history_set_face_sound_release);
  ADV_COMMAND(history_get_text);
  ADV_COMMAND(history_get_file_no);
  ADV_COMMAND(history_set_jump_button);
  ADV_COMMAND(history_clear_jump_button);
  ADV_COMMAND(history_enable_jump_button);
  ADV_COMMAND(history_set_row_icon);
}
