// Category 2, the tips_* commands: the script reads the links the renderer
// recorded (their texts and rectangles) and sets the routines and colours.
// Link and register numbers come from the script and are checked.
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_lists.h"
#include "core/script_memory.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_font.h"
#include "text/link_routines.h"
#include "text/text_commands.h"
#include "text/text_links.h"

namespace {

// "tips_get_str : [%d]バッファ指定ミス"
constexpr char kMsgBadBuffer[] = "tips_get_str : [%d]\x83o\x83""b\x83t\x83@\x8ew\x92\xe8\x83~\x83X";
// "tips_get_str : string型以外の型を指定しました。"
constexpr char kMsgGetStrNotString[] =
    "tips_get_str : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B";
// "tips_search : string型以外の型を指定しました。"
constexpr char kMsgSearchNotString[] =
    "tips_search : string\x8c^\x88\xc8\x8aO\x82\xcc\x8c^\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B";

// For the %d of the log calls: a script value of 0xFFFFFFFF prints as -1.
int I(u32 v) noexcept { return static_cast<int>(v); }

// String register 0..15 only: the scratch string is too small for a link text.
char* StringRegister(GameContext& ctx, u32 value) noexcept {
  // The top four bits must be exactly the register tag, and the rest is the register number. Plain
  // numbers, other tags and numbers from kStringRegisterCount up give null, which callers must
  // test.
  if ((value & 0xF0000000u) != kStringRegisterBit) return nullptr;
  const u32 n = value & ~kStringRegisterBit;
  return n < kStringRegisterCount ? ctx.memory.strings[n] : nullptr;
}

// The limit is the capacity of the array, not the number of links recorded, so an unused entry is
// returned with whatever it holds. On null the message has already been logged under the command's
// name.
const TipLink* Link(u32 link, const char* command) noexcept {
  if (link < kTipLinkCount) return &g_tipLinks.links[link];
  QelDebugPrintf(0, 0, "%s : link %d out of range", command, I(link));
  return nullptr;
}

// Clears the entries only. The index, labels, flags and colours stay, unlike in tips_init.
void LinksClear() noexcept { std::memset(g_tipLinks.links, 0, sizeof g_tipLinks.links); }

// Sizes at the link's end grow with the font's outline or shadow.
i32 EffectExtra() noexcept {
  // Effects 1 and 2 add 2, effect 3 adds 4, and other values add nothing.
  switch (QelFontGetEffect()) {
    case 0: return 0;
    case 1:
    case 2: return 2;
    case 3: return 4;
    default: return 0;
  }
}

// The script's label numbers are resolved to offsets once, here. Old links are wiped with the
// change, but the index is not moved back.
u32 tips_set_label(GameContext& ctx) noexcept {
  const u32 enter = static_cast<u32>(AdvStackPop(ctx));
  const u32 leave = static_cast<u32>(AdvStackPop(ctx));
  g_tipLinks.enterLabel = AdvLabelOffsetGet(ctx.lists, enter);
  g_tipLinks.leaveLabel = AdvLabelOffsetGet(ctx.lists, leave);
  LinksClear();
  return 1;
}

// The index is where the next link goes, so the last recorded one is one below it: index 3 gives
// 2. Index 0 and index 1 both give 0, so the result alone does not tell an empty list from a
// single link.
u32 tips_get_index(GameContext& ctx) noexcept {
  const u32 index = g_tipLinks.index;
  AdvResultSet(ctx, index == 0 ? 0 : static_cast<i32>(index - 1));
  return 1;
}

// All three operands are popped before any check, so a rejected call still leaves the stack
// balanced. A bad text selector or register returns 0, while a link out of range returns 1. The
// result is 0 in each of these cases.
u32 tips_get_str(GameContext& ctx) noexcept {
  const u32 link = static_cast<u32>(AdvStackPop(ctx));
  const u32 reg = static_cast<u32>(AdvStackPop(ctx));
  const u32 which = static_cast<u32>(AdvStackPop(ctx));
  if (which > 2) {
    QelDebugPrintf(0, 0, kMsgBadBuffer, I(which));
    AdvResultSet(ctx, 0);
    return 0;
  }
  char* dest = StringRegister(ctx, reg);
  if (dest == nullptr) {
    QelDebugPrintf(0, 0, kMsgGetStrNotString);
    AdvResultSet(ctx, 0);
    return 0;
  }
  const TipLink* l = Link(link, "tips_get_str");
  if (l == nullptr) {
    AdvResultSet(ctx, 0);
    return 1;
  }
  const char* src = which == 0 ? l->text : which == 1 ? l->text1 : l->text2;
  // Reads stay inside the record even when its text lacks a terminator.
  AdvTextCopyCut(dest, kStringRegisterSize, src);
  QelDebugPrintf(10, 0, "tips_get_str %s", dest);
  AdvResultSet(ctx, l->id);
  return 1;
}

// Numbers 12 to 17 describe the current window and do not depend on the link. The others come from
// the link's record, and unknown numbers give 0.
i32 Param(const GameContext& ctx, const TipLink& l, u32 parameter) noexcept {
  const TextWindow& w = ctx.text;
  switch (parameter) {
    case 0: return l.id;
    case 1: return l.x;
    case 2: return l.y;
    case 3: return l.endX;
    case 4: return l.bottom;
    case 5: return l.x2;
    case 6: return l.y2;
    case 7: return l.endX2;
    case 8: return l.bottom2;
    case 9: return l.wrapped != 0 ? 1 : 0;
    // The extra follows the font effect set at the time of the query, not the one the link started
    // with: an endSize of 24 gives 28 under effect 3.
    case 10: return l.endSize + EffectExtra();
    case 11: return l.endAdvance + EffectExtra();
    case 12: return w.fontSize;
    case 13: return w.x;
    case 14: return w.y;
    case 15: return w.nameX;
    case 16: return w.nameY;
    case 17: return w.rubySize;
    case 18: return static_cast<i32>(l.startType);
    case 19: return static_cast<i32>(l.startSize);
    case 20: return static_cast<i32>(l.startEffect);
    default: return 0;
  }
}

u32 tips_get_param(GameContext& ctx) noexcept {
  const u32 link = static_cast<u32>(AdvStackPop(ctx));
  const u32 parameter = static_cast<u32>(AdvStackPop(ctx));
  QelDebugPrintf(10, 0, "tips_get_param %d %d", I(link), I(parameter));
  const TipLink* l = Link(link, "tips_get_param");
  // A link out of range gives 0 even for the window's parameters, so the script must pass a valid
  // link for those too.
  AdvResultSet(ctx, l != nullptr ? Param(ctx, *l, parameter) : 0);
  return 1;
}

// Clears the entry at the index and entry 0, then starts again from 0. With index 5, entries 1 to
// 4 keep their contents; tips_search no longer sees them, but tips_get_str still can.
u32 tips_reset(GameContext&) noexcept {
  TipLinkRing& ring = g_tipLinks;
  if (ring.index < kTipLinkCount) ring.links[ring.index] = TipLink{};
  ring.index = 0;
  ring.enterFlag = 1;
  ring.leaveFlag = 0;
  ring.links[0] = TipLink{};
  QelDebugPrintf(10, 0, "tips_reset %d", I(ring.index));
  return 1;
}

// The result is -1 when nothing matches, because 0 is a valid link.
u32 tips_search(GameContext& ctx) noexcept {
  const u32 reg = static_cast<u32>(AdvStackPop(ctx));
  const char* wanted = StringRegister(ctx, reg);
  if (wanted == nullptr) {
    QelDebugPrintf(0, 0, kMsgSearchNotString);
    AdvResultSet(ctx, -1);
    return 1;
  }
  const std::size_t n = strnlen(wanted, kStringRegisterSize);
  // The entry at the index itself is not searched: index 3 covers links 0 to 2. The cap keeps the
  // loop inside the array.
  const u32 count = g_tipLinks.index < kTipLinkCount ? g_tipLinks.index : kTipLinkCount;
  i32 found = -1;
  for (u32 i = 0; i < count; ++i) {
    const char* text = g_tipLinks.links[i].text;
    // Comparing the bounded lengths first keeps memcmp inside both buffers and rules out prefix
    // matches. The loop does not stop at a hit, so among equal texts the last one wins.
    if (strnlen(text, kTipLinkTextSize) == n && std::memcmp(text, wanted, n) == 0) found = static_cast<i32>(i);
  }
  QelDebugPrintf(10, 0, "tips_search [%.*s] %d", static_cast<int>(n), wanted, found);
  AdvResultSet(ctx, found);
  return 1;
}

// A text colour of 0xFFFFFFFF switches link colouring off and keeps the stored pair. The edge
// operand must still be passed, as it is popped either way.
u32 tips_set_color(GameContext& ctx) noexcept {
  const u32 text = static_cast<u32>(AdvStackPop(ctx));
  const u32 edge = static_cast<u32>(AdvStackPop(ctx));
  TipLinkRing& ring = g_tipLinks;
  if (text != 0xFFFFFFFFu) {
    ring.linkColour = text;
    ring.linkEdgeColour = edge;
  }
  ring.colourOn = text == 0xFFFFFFFFu ? 0 : 1;
  QelDebugPrintf(10, 0, "tips_set_color [%d] [%x][%x]", I(ring.colourOn), text, edge);
  return 1;
}

// Sets the two flags opposite to tips_reset and leaves the index and links readable.
u32 tips_stop(GameContext&) noexcept {
  g_tipLinks.enterFlag = 0;
  g_tipLinks.leaveFlag = 1;
  QelDebugPrintf(10, 0, "tips_stop %d", I(g_tipLinks.index));
  return 1;
}

u32 tips_get_flag(GameContext& ctx) noexcept {
  QelDebugPrintf(10, 0, "[%d]tips_get_flag", I(g_tipLinks.active));
  AdvResultSet(ctx, g_tipLinks.active);
  return 1;
}

// Zeroes the whole ring, including labels, colours and the active state. enterFlag ends at 0 here,
// where tips_reset sets it to 1.
u32 tips_init(GameContext&) noexcept {
  std::memset(&g_tipLinks, 0, sizeof g_tipLinks);
  QelDebugPrintf(10, 0, "tips_init");
  return 1;
}

// A toggle that returns the state before the change: from 1 it goes to 0 and returns 1. A second
// call brings it back.
u32 tips_pause(GameContext& ctx) noexcept {
  const u8 old = g_tipLinks.active;
  g_tipLinks.active = old != 0 ? 0 : 1;
  QelDebugPrintf(10, 0, "[%d]tips_pause", I(old));
  AdvResultSet(ctx, old);
  return 1;
}

}  // namespace

// The handlers are local to this file, so a new command can be reached only once it is added here.
void RegisterTipsCommands() noexcept {
  ADV_COMMAND(tips_set_label);
  ADV_COMMAND(tips_get_index);
  ADV_COMMAND(tips_get_str);
  ADV_COMMAND(tips_get_param);
  ADV_COMMAND(tips_reset);
  ADV_COMMAND(tips_search);
  ADV_COMMAND(tips_set_color);
  ADV_COMMAND(tips_stop);
  ADV_COMMAND(tips_get_flag);
  ADV_COMMAND(tips_init);
  ADV_COMMAND(tips_pause);
}
