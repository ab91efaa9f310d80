// Category 6: the choice.  select reads its own block of item pushes and
// select_item words, builds the item sprites and leaves the script standing
// at end_select, which then runs every frame as the choice's input loop
// until an item is decided.
#include "ui/choice_commands.h"

#include <algorithm>
#include <cstring>

#include "core/advance_state.h"
#include "core/call_list.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/engine_messages.h"
#include "core/opcodes.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/script_lists.h"
#include "core/startup_values.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_time.h"
#include "text/text_window.h"
#include "ui/choices.h"

namespace {

constexpr u32 kSelectItemWord = 0x60002;
constexpr u32 kEndSelectWord = 0x60003;
constexpr u32 kSelectPasses = kSelectItems;  // so at most 15 items and end_select
constexpr i32 kItemPriority = 4871;          // above the layer priority base
constexpr u32 kItemShown = 0x1;
constexpr u32 kItemEnabled = 0x2;
constexpr u32 kStateDecided = 0x200;
constexpr u32 kUpKey = kQelKeyUp;
constexpr u32 kDownKey = kQelKeyDown;
constexpr u32 kDecideKeys = kQelKeyReturn | kQelKeySpace | kQelKeyClick;
constexpr u32 kDecisionInvalidMs = 100;
constexpr u32 kSelectMessageSlot = 2;
// The system buttons whose inputs the choice takes while it waits: the
// click and the up and down keys.
constexpr u32 kChoiceSystemButtons[] = {3, 17, 18};

// Texts in CP932.
constexpr char kMsgBlockMalformed[] =
    "[%d]select\x96\xbd\x97\xdf\x82\xcc\x8c\x60\x8e\xae\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb7\x81\x42";
constexpr char kMsgTooManyItems[] =
    "[%d]select\x96\xbd\x97\xdf\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x42";
constexpr char kMsgStraySelectItem[] =
    "[%d]\x88\xd3\x96\xa1\x82\xcc\x82\xc8\x82\xa2select\x96\xbd\x97\xdf\x82\xaa\x8c\xc4\x82\xd1\x8f\x6f\x82\xb3\x82"
    "\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42";
constexpr char kMsgIdleEndSelect[] =
    "[%d]\x88\xd3\x96\xa1\x82\xcc\x82\xc8\x82\xa2"
    "end_select\x96\xbd\x97\xdf\x82\xaa\x8c\xc4\x82\xd1\x8f\x6f\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42";
constexpr char kMsgCreateTextFailed[] = "select CreateText \x8e\xb8\x94\x73[%s]";

int Pos(const GameContext& ctx) noexcept { return static_cast<int>(ctx.run.pc); }

void SystemButtonsEnable(GameContext& ctx, u32 on) noexcept {
  for (u32 slot : kChoiceSystemButtons) ctx.systemButtons[slot].enabled = on;
}

// Enters a routine as a plain subroutine that returns to the position.
void RoutineEnter(GameContext& ctx, u32 routine) noexcept {
  RunContext& r = ctx.run;
  if (AdvDataEntryPush(ctx, kCallListDataEntry, r.pc, kDataEntryPlain) == 0) return;
  r.pc = r.base + routine;
}

void SnapshotAtSelect(GameContext& ctx, u32 at) noexcept {
  if (ctx.save.savePointLock != 0) return;
  ctx.save.resumePc = at;
  ctx.save.position = 0;
  g_coreHooks.snapshotWrite(ctx);
}

// A skip that reaches a choice stops there; true when one ran.
bool SkipStop(GameContext& ctx) noexcept {
  InteractionFlags& f = ctx.flags;
  if (f.historySkip != 0) {
    QelDebugPrintf(0, 0, "cancel history skip select\n pont=%x save=%x", f.historySkipTarget, f.savePoint.pc);
    f.historySkip = 0;
  } else if (f.sceneSkip != 0) {
    QelEndUpdate(10);
    QelDebugPrintf(10, 0, "cancel scene skip select\n");
    f.sceneSkip = 0;
  } else {
    return false;
  }
  return true;
}

struct ItemArgs {
  u32 text, label;
  i32 x, y;
  u32 flags;
  i32 cell;
};

ItemArgs ItemArgsPop(GameContext& ctx) noexcept {
  ItemArgs a{};
  a.text = static_cast<u32>(AdvStackPop(ctx));
  a.label = static_cast<u32>(AdvStackPop(ctx));
  a.x = AdvStackPop(ctx);
  a.y = AdvStackPop(ctx);
  a.flags = static_cast<u32>(AdvStackPop(ctx));
  a.cell = AdvStackPop(ctx);
  return a;
}

struct ShownSize {
  i32 w, h;
};

// A sprite that did not load has size 0.
ShownSize ShownSizeOf(u32 sprite) noexcept {
  QelSpriteInfo info{};
  if (sprite == 0 || !QelSpriteGetInfo(sprite, &info)) return {0, 0};
  return {static_cast<i32>(info.shownW), static_cast<i32>(info.shownH)};
}

// Builds the item in slot n; false when its text sprite cannot be made.
bool ItemBuild(GameContext& ctx, u32 n, const ItemArgs& a) noexcept {
  SelectState& s = ctx.select;
  const i32 z = ctx.layerPriorityBase + kItemPriority;
  AdvFileName picture;
  AdvFileNameFetch(ctx, s.picture, 1, picture);
  const u32 base = AdvSpriteLoadThreadSafe(picture, ScreenWidth, ScreenHeight, z);
  s.baseSprites[n] = base;
  s.cells[n] = a.cell;
  s.flags[n] = a.flags;
  u8 text[kTextArgHeaderSize + kSelectTextSize];
  AdvTextArgFetch(ctx, text, a.text, sizeof text);
  const char* body = AdvTextArgText(text);
  const u32 label = QelSpriteCreateText(0, body, z, 0xFFFFFFFFu);
  if (label == 0) {
    QelDebugPrintf(0, 0, kMsgCreateTextFailed, body);
    return false;
  }
  s.textSprites[n] = label;
  if ((a.flags & kItemEnabled) != 0) {
    QelSpriteSetColor(base, s.normalColour);
  } else {
    QelSpriteSetColor(base, (s.normalColour & 0x00FFFFFFu) | 0x7F000000u);
    QelSpriteSetColor(label, 0x7FFFFFFFu);
  }
  QelSpriteRectSetPos(base, 0, a.cell);
  QelSpriteSetPos(base, static_cast<float>(a.x), static_cast<float>(a.y), 0);
  const ShownSize b = ShownSizeOf(base);
  const ShownSize t = ShownSizeOf(label);
  const i32 tx = a.x + (b.w >> 1) - (t.w >> 1);
  const i32 ty = a.y + (b.h >> 1) - (t.h >> 1);
  QelSpriteSetPos(label, static_cast<float>(tx), static_cast<float>(ty), 0);
  QelSpriteViewCtrl(base, 1);
  QelSpriteViewCtrl(label, 1);
  std::memcpy(s.texts[n], body, kSelectTextSize);
  s.texts[n][kSelectTextSize - 1] = '\0';
  QelDebugPrintf(10, 0, "select[%d] %s, %d, %d", static_cast<int>(n), s.texts[n], a.x, a.y);
  return true;
}

// Reads the block after select: the items up to end_select.  The items
// shown, or -1 after an error (logged).
i32 BlockRead(GameContext& ctx) noexcept {
#ifdef ADV_COMMAND_POP_CHECK
  AdvStackPopScope pops;  // the items' arguments are the block's, not select's
#endif
  SelectState& s = ctx.select;
  u32 slot = 0;
  // A block runs straight through: no reading takes more words than the
  // code holds, so a jump back cannot hold the reader for ever.
  u32 budget = ctx.run.size / 4;
  for (u32 pass = 0; pass < kSelectPasses; ++pass) {
    u32 command = 0;
    OpcodeStep step = OpcodeStep::kRan;
    while ((step = AdvOpcodeStep(ctx, command)) == OpcodeStep::kRan && budget-- != 0) {}
    if (step != OpcodeStep::kCall || command != kSelectItemWord) {
      if (step == OpcodeStep::kCall && command == kEndSelectWord) return static_cast<i32>(slot);
      QelDebugPrintf(0, 0, kMsgBlockMalformed, Pos(ctx));
      return -1;
    }
    const ItemArgs a = ItemArgsPop(ctx);
    // An item left out still takes its label here; the next item overwrites it.
    s.labels[slot] = AdvLabelOffsetGet(ctx.lists, a.label);
    if ((a.flags & kItemShown) == 0) continue;
    if (!ItemBuild(ctx, slot, a)) return -1;
    ++slot;
  }
  QelDebugPrintf(0, 0, kMsgTooManyItems, Pos(ctx));
  return -1;
}

// ---------------------------------------------------------------- commands

u32 select_init(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  s.picture = static_cast<u32>(AdvStackPop(ctx));
  const u32 normal = static_cast<u32>(AdvStackPop(ctx));
  const u32 hover = static_cast<u32>(AdvStackPop(ctx));
  const u32 third = static_cast<u32>(AdvStackPop(ctx));
  s.normalColour = normal | 0xFF000000u;
  s.hoverColour = hover | 0xFF000000u;
  s.thirdColour = third | 0xFF000000u;
  AdvFileName name;
  AdvFileNameFetch(ctx, s.picture, 0, name);
  QelDebugPrintf(10, 0, "select_init %s, %X, %X, %X", name, normal, hover, third);
  return 1;
}

u32 select(GameContext& ctx) noexcept {
  const u32 at = ctx.run.pc - 12;
  const bool skipStopped = SkipStop(ctx);
  SnapshotAtSelect(ctx, at);
  // After a skip the game goes back to that snapshot, as a load would
  // rebuild it, and this select runs again without the skip.  Without a
  // snapshot to go back to, the choice is built here and now.
  if (skipStopped && g_coreHooks.snapshotResume(ctx)) return 1;
  const u32 mode = static_cast<u32>(AdvStackPop(ctx));
  AdvTextWindowShow(ctx, ctx.text, mode);
  SelectState& s = ctx.select;
  // What an earlier choice left (a failed block, or one never decided) goes
  // now, and nothing takes input until this block has been read whole.
  QelSpriteReleaseArray(0, s.baseSprites, kSelectItems);
  QelSpriteReleaseArray(0, s.textSprites, kSelectItems);
  std::memset(s.labels, 0, sizeof s.labels);
  std::memset(s.cells, 0, sizeof s.cells);
  std::memset(s.flags, 0, sizeof s.flags);
  std::memset(s.texts, 0, sizeof s.texts);
  s.count = 0;
  s.emptyLogged = 0;
  const i32 shown = BlockRead(ctx);
  if (shown < 0) return 0;
  if ((AdvSkipIs(ctx) & kAdvanceFastForward) == 0) ctx.run.pc -= 12;  // onto end_select's op_call
  s.cursor = -1;
  s.count = shown;
  s.shown = 1;
  s.keyState = 0;
  AdvMessagePost(ctx, kSelectMessageSlot, 0);
  return 1;
}

// Run by the interpreter, not by select's block: there is nothing to read.
u32 select_item(GameContext& ctx) noexcept {
  QelDebugPrintf(0, 0, kMsgStraySelectItem, Pos(ctx));
  return 0;
}

// Decides item i; the script goes on at its label.
void Decide(GameContext& ctx, u32 i) noexcept {
  SelectState& s = ctx.select;
  RunContext& r = ctx.run;
  r.pc = r.base + s.labels[i];
  const u32 n = static_cast<u32>(s.count);
  QelSpriteReleaseArray(0, s.baseSprites, n);
  QelSpriteReleaseArray(0, s.textSprites, n);
  ctx.text.forceAdvance = 0;
  if (AdvSkipIs(ctx) == 0) {
    ctx.buttons.invalidStart = QeltimeGetTime();
    ctx.buttons.invalidTime = kDecisionInvalidMs;
  }
  SystemButtonsEnable(ctx, 1);
  QelInputClear();
  g_coreHooks.previousStateKeep(ctx);
  AdvMessagePost(ctx, kSelectMessageSlot, 1);
  QelDebugPrintf(16, 0, "SELECT[%s]", s.texts[i]);
  g_coreHooks.historyFileSave(ctx);
}

// Moves the key cursor up or down and the mouse onto that item.
void CursorMove(SelectState& s, u32 keys) noexcept {
  if ((keys & kUpKey) != 0)
    s.cursor = std::max(s.cursor - 1, 0);
  else
    s.cursor = std::min(s.cursor + 1, s.count - 1);
  QelSpriteInfo info{};
  if (!QelSpriteGetInfo(s.baseSprites[s.cursor], &info)) return;
  QelCursorSetPos(static_cast<i32>(info.x) + static_cast<i32>(info.shownW >> 1),
                  static_cast<i32>(info.y) + static_cast<i32>(info.shownH >> 1));
}

// The state the mouse gives this frame: 0, item + 1, or (item + 1) | 0x200
// for a decision, which has been made when this returns.
u32 MouseState(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  const i32 mx = QelInputGetMouseX();
  const i32 my = QelInputGetMouseY();
  const u32 pressed = ctx.buttons.clickOnRelease != 0 ? QelInputGetKeyPull() : QelInputGetKeyPush();
  const bool decide = (pressed & kDecideKeys) != 0;
  u32 state = 0;
  for (u32 i = 0; i < static_cast<u32>(s.count); ++i) {
    if ((s.flags[i] & kItemEnabled) == 0) continue;
    const u32 base = s.baseSprites[i];
    const u32 text = s.textSprites[i];
    const i32 cell = s.lock != 0 ? 0 : s.cells[i];
    if (QelSpriteHit(base, mx, my, 0) != 0) {
      QelSpriteSetColor(base, s.hoverColour);
      QelSpriteSetColor(text, s.hoverColour);
      QelSpriteRectSetPos(base, 0, cell + 1);
      if (decide) {
        Decide(ctx, i);
        return (i + 1) | kStateDecided;
      }
      state = i + 1;
    } else {
      QelSpriteSetColor(base, s.normalColour);
      QelSpriteSetColor(text, s.normalColour);
      QelSpriteRectSetPos(base, 0, cell);
    }
  }
  return state;
}

u32 end_select(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  const u32 keys = QelInputGetKeyPush();
  SystemButtonsEnable(ctx, 0);
  AdvPcBack(ctx);
  ctx.run.yield.store(1, std::memory_order_relaxed);
  if (s.shown == 0) return 1;
  if (s.count <= 0 || s.count >= static_cast<i32>(kSelectItems)) {
    // The choice stays waiting (a load or a reset ends it); once is enough
    // to say so.
    if (s.emptyLogged == 0) QelDebugPrintf(0, 0, kMsgIdleEndSelect, Pos(ctx));
    s.emptyLogged = 1;
    return 1;
  }
  if ((keys & (kUpKey | kDownKey)) != 0) {
    CursorMove(s, keys);
    return 1;
  }
  const u32 state = MouseState(ctx);
  const u32 previous = s.keyState & 0xFFFF;
  if (state != previous) {
    if ((state & kStateDecided) != 0) {
      if (s.decideRoutine != 0) RoutineEnter(ctx, s.decideRoutine);
    } else if (state != 0 && s.hoverRoutine != 0) {
      RoutineEnter(ctx, s.hoverRoutine);
    }
    // Entered last, so it runs first.
    if (previous != 0 && s.leaveRoutine != 0) RoutineEnter(ctx, s.leaveRoutine);
  }
  s.keyState = (s.keyState << 16) | state;
  return 1;
}

// Releases the items' sprites; the rest of the choice stays.
u32 select_clear(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  const u32 n = s.count > 0 ? std::min(static_cast<u32>(s.count), kSelectItems) : 0;
  QelSpriteReleaseArray(0, s.baseSprites, n);
  QelSpriteReleaseArray(0, s.textSprites, n);
  QelDebugPrintf(10, 0, "select_clear");
  return 1;
}

u32 select_set_offset(GameContext& ctx) noexcept {
  const i32 item = AdvStackPop(ctx);
  const i32 value = AdvStackPop(ctx);
  QelDebugPrintf(10, 0, "select_set_offset %d, %d", item, value);
  if (item < 0 || item >= static_cast<i32>(kSelectItems)) {
    QelDebugPrintf(0, 0, "[%d]select_set_offset : item %d is not 0..15", Pos(ctx), item);
    return 1;
  }
  ctx.select.cells[item] = static_cast<i32>(static_cast<u32>(value) * 3u);
  return 1;
}

u32 select_set_process(GameContext& ctx) noexcept {
  SelectState& s = ctx.select;
  const u32 hover = static_cast<u32>(AdvStackPop(ctx));
  const u32 leave = static_cast<u32>(AdvStackPop(ctx));
  const u32 decide = static_cast<u32>(AdvStackPop(ctx));
  s.hoverRoutine = AdvLabelOffsetGet(ctx.lists, hover);
  s.leaveRoutine = AdvLabelOffsetGet(ctx.lists, leave);
  s.decideRoutine = AdvLabelOffsetGet(ctx.lists, decide);
  QelDebugPrintf(10, 0, "select_set_process %d, %d, %d", static_cast<int>(hover), static_cast<int>(leave),
                 static_cast<int>(decide));
  return 1;
}

u32 select_lock(GameContext& ctx) noexcept {
  ctx.select.lock = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "select_lock %d", static_cast<int>(ctx.select.lock));
  return 1;
}

u32 get_select_on_key(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]get_select_on_key", Pos(ctx));
  AdvResultSet(ctx, static_cast<i32>(ctx.select.keyState & 0xFF) - 1);
  return 1;
}

u32 get_select_pull_key(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]get_select_pull_key", Pos(ctx));
  AdvResultSet(ctx, static_cast<i32>((ctx.select.keyState >> 16) & 0xFF) - 1);
  return 1;
}

u32 get_select_push_key(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]get_select_push_key", Pos(ctx));
  const u32 k = ctx.select.keyState;
  AdvResultSet(ctx, (k & kStateDecided) != 0 ? static_cast<i32>(k & 0xFF) - 1 : -1);
  return 1;
}

}  // namespace

void RegisterChoiceCommands() noexcept {
  ADV_COMMAND(select_init);
  ADV_COMMAND(select);
  ADV_COMMAND(select_item);
  ADV_COMMAND(end_select);
  ADV_COMMAND(select_clear);
  ADV_COMMAND(select_set_offset);
  ADV_COMMAND(select_set_process);
  ADV_COMMAND(select_lock);
  ADV_COMMAND(get_select_on_key);
  ADV_COMMAND(get_select_pull_key);
  ADV_COMMAND(get_select_push_key);
}
