// The button commands that set groups up, make, delete, show and hide
// buttons, and gate the button task.
//
// Two argument checks: the signed one (group 0..15, number 0..127) logs the
// command's own "over ID" / "over NO" line and still returns 1; the unsigned
// one logs "btn group over error" / "btn count over error" and returns 0, so
// the interpreter reports the command.
#include "ui/button_commands.h"

#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "core/startup_values.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_button.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "ui/button_checks.h"
#include "ui/buttons.h"

namespace {

// A sound argument with this value loads nothing: its handle stays 0 and the group's sound number
// is not written.
constexpr u32 kSoundNone = 0x0FFFFFFF;
// For a picture word with this bit, MakeButton also keeps the fetched file name on the graphic
// slot.
constexpr u32 kPictureRegisterBit = 0x10000000u;

// Does no check of its own, so the group has to be checked before the call.
ButtonGroup& Group(GameContext& ctx, i32 group) noexcept { return ctx.buttons.groups[group]; }

// A command's one argument, a group: traced, then checked signed; null (its
// "over ID" line logged) for a group outside 0..15.
ButtonGroup* PopGroup(GameContext& ctx, const char* trace, const char* overId) noexcept {
  const i32 g = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, trace, g);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, overId, g);
    return nullptr;
  }
  return &Group(ctx, g);
}

// What btn_set_ex gives beyond btn_set.
struct ShownAt {
  // When false, as in the ShownAt{} of btn_set, the sprite keeps the position and size it was
  // loaded with, and the other fields are not read.
  bool given;
  i32 x, y, width, height;
};

// Holds the arguments as popped; group and number are unchecked until the command calls
// AdvButtonCheckUnsigned, which has to happen before MakeButton indexes with them.
struct MakeArgs {
  i32 group, number;
  u32 picture;
  u32 labels[3];  // click, mouse-on, mouse-off
  u32 reaction;
};

// btn_set and btn_set_ex: a button from a picture.  0 when the picture does
// not load (the old button is gone by then).
u32 MakeButton(GameContext& ctx, const MakeArgs& a, const ShownAt& at, ButtonFileName& name) noexcept {
  ButtonGroup& group = Group(ctx, a.group);
  ButtonSlot& b = group.buttons[a.number];
  // Leaves b.slot null, so if the new picture fails below, the slot reads as having no button
  // instead of pointing to a freed one.
  AdvButtonDropForNew(ctx, group, b);
  AdvFileNameFetch(ctx, a.picture, 1, name);
  ButtonFileName file;
  // AdvButtonPictureEnter may overwrite its file with the record's picture. The copy keeps `name`
  // as the script gave it, for slot->name and for the caller's trace line.
  std::memcpy(file, name, sizeof file);
  // Zeroed so that a picture without a graphic.dat record has a local offset of 0, 0 and no flags,
  // which makes the colour below come from the sprite.
  GraphicDatRecord record{};
  GraphicSlot* slot = AdvButtonPictureEnter(ctx, static_cast<u32>(a.group), a.number, file, a.reaction, record);
  if (slot == nullptr) return 0;
  const u32 sprite = slot->sprite;
  QelSpriteInfo info{};
  // Read first so that QelSpriteSetInfo below gets a filled structure and changes only position
  // and shown size.
  QelSpriteGetInfo(sprite, &info);
  if (at.given) {
    info.x = static_cast<float>(at.x);
    info.y = static_cast<float>(at.y);
    info.shownW = static_cast<u32>(at.width);
    info.shownH = static_cast<u32>(at.height);
    QelSpriteSetInfo(sprite, &info);
  }
  slot->picture = a.picture;
  if ((a.picture & kPictureRegisterBit) != 0) std::memcpy(slot->name, name, sizeof slot->name);
  // The base comes from info, which already holds the btn_set_ex position, and the record gives
  // the local offset. With at.x 100 and record.x 8, pos[0] is 100 and localPos[0] is 8.
  AdvButtonSlotPlace(*slot, info.x, info.y, record.x, record.y);
  AdvGraphicSlotTakePictureLook(*slot, info, record);
  slot->colour = (record.flags & kGraphicDatColour) != 0 ? record.colour : info.colour;
  AdvGraphicDatApply(*slot, record, kGraphicDatApplyAll);
  // From here AdvButtonFind reports the button. The pointer is stored only after the picture has
  // loaded and the slot has its look.
  b.slot = slot;
  // The button keeps routine offsets, not label numbers, so the lookup in the lists happens once,
  // when the button is made.
  b.clickRoutine = AdvLabelOffsetGet(ctx.lists, a.labels[0]);
  b.onRoutine = AdvLabelOffsetGet(ctx.lists, a.labels[1]);
  b.offRoutine = AdvLabelOffsetGet(ctx.lists, a.labels[2]);
  b.link = 0;
  // Comes after the position, look and colour are set, so that the sync works from the finished
  // slot.
  AdvGraphicSlotSync(ctx, *slot);
  if (at.given) AdvButtonSetState(ctx, static_cast<u32>(a.group), a.number, 1, 0);
  AdvDrawQueuePush(ctx, kDrawQueueButtonShow, static_cast<u32>(a.group), static_cast<u32>(a.number));
  return 1;
}

// The order of the pops is the argument order of the script. btn_set_ex takes its extra values
// from the stack after these, so one pop more or less here would shift them too.
MakeArgs PopMakeArgs(GameContext& ctx) noexcept {
  MakeArgs a{};
  a.group = AdvStackPop(ctx);
  a.number = AdvStackPop(ctx);
  a.picture = static_cast<u32>(AdvStackPop(ctx));
  for (u32& label : a.labels) label = static_cast<u32>(AdvStackPop(ctx));
  a.reaction = static_cast<u32>(AdvStackPop(ctx));
  return a;
}

// ---- groups and input --------------------------------------------------------

u32 btn_init(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  // A braced list is evaluated from left to right, so the first value popped is sounds[0].
  // Arguments of an ordinary function call would not promise that order.
  const u32 sounds[2] = {static_cast<u32>(AdvStackPop(ctx)), static_cast<u32>(AdvStackPop(ctx))};
  QelDebugPrintf(10, 0, "btn_init %d, %d, %d", g, static_cast<i32>(sounds[0]), static_cast<i32>(sounds[1]));
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "btn_init  %d over ID", g);
    return 1;
  }
  ButtonGroup& group = Group(ctx, g);
  // A second btn_init changes nothing, not even the sounds. The group has to go through btn_uninit
  // before it can be set up again.
  if (group.initialised != 0) {
    QelDebugPrintf(0, 0,
                   "btn_init[%d] : \x8a\xf9\x82\xc9\x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc"
                   "\x82\xb7\x81\x42",
                   g);
    return 1;
  }
  u32 handles[2] = {};
  for (u32 i = 0; i < 2; ++i) {
    if (sounds[i] == kSoundNone) continue;
    (i == 0 ? group.sound1 : group.sound2) = sounds[i];
    handles[i] = AdvButtonSoundLoad(ctx, sounds[i]);
  }
  group.soundHandle1 = handles[0];
  group.soundHandle2 = handles[1];
  // The object takes the sound handles when it is created, so both loads come first; a handle of 0
  // stands for a sound that was not asked for.
  group.object = QelButtonCreateEx(handles[0], handles[1], 0);
  group.initialised = 1;
  group.locked = 0;
  // -1 lies outside the button numbers 0..127, whereas a zeroed field would name button 0.
  for (i32& style : group.styleButtons) style = -1;
  return 1;
}

u32 btn_uninit(GameContext& ctx) noexcept {
  ButtonGroup* named = PopGroup(ctx, "btn_uninit  %d", "btn_uninit  %d over ID");
  if (named == nullptr || named->initialised == 0) return 1;
  ButtonGroup& group = *named;
  // No mouse-off routine runs: the group is gone, not left.
  for (ButtonSlot& b : group.buttons) {
    // The sprites are not taken out of the button object one by one, because the whole object is
    // released after the loop.
    if (b.slot != nullptr) AdvGraphicSlotFree(ctx, b.slot);
    b = ButtonSlot{};
  }
  QelButtonRelease(group.object);
  // A later btn_init loads sounds of its own.
  AdvButtonSoundsRelease(group);
  group.sound1 = group.sound2 = 0;
  // Both hover pointers would otherwise go on naming a button that was just cleared.
  group.hovered = nullptr;
  group.hoveredSlot = nullptr;
  group.object = 0;
  group.initialised = 0;
  return 1;
}

u32 btn_mode(GameContext& ctx) noexcept {
  const i32 onRelease = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_mode  %d", onRelease);
  // The setting is kept twice, in the context and in the button library, so both have to be
  // written together.
  ctx.buttons.clickOnRelease = onRelease != 0 ? 1 : 0;
  QelButtonMode(onRelease != 0 ? 1 : 0);
  return 1;
}

// A new call replaces a lock that is still running, and its time starts again. The group need not
// be initialised, but btn_init clears the flag, so a lock set before it does not last.
u32 btn_lock(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 ms = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_lock %d, %d", g, ms);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "***btn_lock %d, %d over ID", g, ms);
    return 1;
  }
  ButtonGroup& group = Group(ctx, g);
  group.locked = 1;
  // 0 locks until btn_unlock.
  group.lockTime = ms != 0 ? ms : -1;
  group.lockStart = ms != 0 ? QeltimeGetTime() : 0;
  return 1;
}

u32 btn_unlock(GameContext& ctx) noexcept {
  if (ButtonGroup* group = PopGroup(ctx, "btn_unlock %d", "***btn_unlock %d over ID")) {
    group->locked = 0;
    group->lockTime = 0;
    group->lockStart = 0;
  }
  return 1;
}

u32 btn_set_invalid_time(GameContext& ctx) noexcept {
  const i32 ms = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_set_invalid_time  %d", ms);
  // Each call stamps a new start, so a later call replaces the earlier span and does not add to
  // it.
  ctx.buttons.invalidStart = QeltimeGetTime();
  ctx.buttons.invalidTime = static_cast<u32>(ms);
  return 1;
}

u32 btn_run_skip(GameContext& ctx) noexcept {
  const i32 flag = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_run_skip %d", flag);
  ctx.buttons.runSkip = static_cast<u32>(flag);
  return 1;
}

// ---- making and deleting -------------------------------------------------------

u32 btn_set(GameContext& ctx) noexcept {
  const MakeArgs a = PopMakeArgs(ctx);
  // The check comes after the pops, so a refused command has still taken its arguments off the
  // stack.
  if (!AdvButtonCheckUnsigned(a.group, a.number)) return 0;
  ButtonFileName name{};
  if (MakeButton(ctx, a, ShownAt{}, name) == 0) return 0;
  QelDebugPrintf(10, 0, "btn_set  %d, %d, %s, %d, %d, %d, %d", a.group, a.number, name, static_cast<i32>(a.labels[0]),
                 static_cast<i32>(a.labels[1]), static_cast<i32>(a.labels[2]), static_cast<i32>(a.reaction));
  return 1;
}

u32 btn_set_ex(GameContext& ctx) noexcept {
  const MakeArgs a = PopMakeArgs(ctx);
  ShownAt at{};
  at.given = true;
  at.x = AdvStackPop(ctx);
  at.y = AdvStackPop(ctx);
  // Popped even though they do not affect the button, because width and height follow them on the
  // stack.
  const i32 p = AdvStackPop(ctx);  // only logged
  const i32 q = AdvStackPop(ctx);
  at.width = AdvStackPop(ctx);
  at.height = AdvStackPop(ctx);
  if (!AdvButtonCheckUnsigned(a.group, a.number)) return 0;
  // MakeButton fills this with the script's file name, which the trace line below prints.
  ButtonFileName name{};
  if (MakeButton(ctx, a, at, name) == 0) return 0;
  QelDebugPrintf(10, 0, "btn_set_ex  %d, %d, %s, %d, %d, %d, %d, %d, %d, %d, %d", a.group, a.number, name,
                 static_cast<i32>(a.labels[0]), static_cast<i32>(a.labels[1]), static_cast<i32>(a.labels[2]),
                 static_cast<i32>(a.reaction), at.x, at.y, p, q);
  return 1;
}

u32 btn_release(GameContext& ctx) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "btn_release  %d, %d", g, number);
  // The group is checked here by hand, because AdvButtonCheckUnsigned would also refuse the number
  // -1, which this command accepts.
  if (static_cast<u32>(g) >= kButtonGroups) {
    QelDebugPrintf(0, 0, "btn group over error : %d", g);
    return 0;
  }
  // Only -1 (every button) or a button number names buttons of the group.
  if (number != -1 && !AdvButtonNumberInRange(number)) {
    QelDebugPrintf(0, 0, "btn count over error : %d", number);
    return 0;
  }
  ButtonGroup& group = Group(ctx, g);
  // -1 becomes the range 0..127, and a single number such as 5 becomes 5..5, so one loop serves
  // both.
  const i32 first = number == -1 ? 0 : number;
  const i32 last = number == -1 ? static_cast<i32>(kButtonsPerGroup) - 1 : number;
  // Empty slots are passed over inside AdvButtonRelease. If the hovered button is among those
  // released, its mouse-off handling runs during the loop.
  for (i32 n = first; n <= last; ++n) AdvButtonRelease(ctx, group, n);
  return 1;
}

// ---- showing ---------------------------------------------------------------------

// btn_show and btn_hide: the change is queued for the next run.
u32 QueueView(GameContext& ctx, const char* name, u32 code, u32 show) noexcept {
  const i32 g = AdvStackPop(ctx);
  const i32 number = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "%s  %d, %d", name, g, number);
  if (!AdvButtonGroupInRange(g)) {
    QelDebugPrintf(0, 0, "%s  %d, %d over ID", name, g, number);
    return 1;
  }
  if (!AdvButtonNumberInRange(number)) {
    QelDebugPrintf(0, 0, "%s  %d, %d over NO", name, g, number);
    return 1;
  }
  // Only the ranges have been checked. The entry is queued even when no button exists at that
  // number, so whether one is there is a matter for the run.
  AdvDrawQueuePush(ctx, code, static_cast<u32>(g), static_cast<u32>(number), show);
  return 1;
}

// Show and hide use different queue codes as well as a different flag.
u32 btn_show(GameContext& ctx) noexcept { return QueueView(ctx, "btn_show", kDrawQueueButtonView2, 1); }
u32 btn_hide(GameContext& ctx) noexcept { return QueueView(ctx, "btn_hide", kDrawQueueButtonView, 0); }

}  // namespace

// A handler added above stays out of reach of scripts until it has its line here.
void RegisterButtonCommands() noexcept {
  ADV_COMMAND(btn_init);
  ADV_COMMAND(btn_uninit);
  ADV_COMMAND(btn_set);
  ADV_COMMAND(btn_hide);
  ADV_COMMAND(btn_show);
  ADV_COMMAND(btn_release);
  ADV_COMMAND(btn_lock);
  ADV_COMMAND(btn_unlock);
  ADV_COMMAND(btn_mode);
  ADV_COMMAND(btn_set_ex);
  ADV_COMMAND(btn_set_invalid_time);
  ADV_COMMAND(btn_run_skip);
}
