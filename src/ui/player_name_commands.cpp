// The player-name commands of category 18: open an edit control over the
// game window, check what the player typed, take it as the name, and set the
// name directly.  The name field holds 32 bytes: whatever the script or the
// player gives is cut there on a character boundary and always terminated.
#include <cstring>
#include <new>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/startup_values.h"
#include "platform/backend/edit_control.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/qel/qel_work.h"
#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "text/player_name.h"
#include "ui/player_name_commands.h"

namespace {

constexpr u32 kTextBufferSize = 260;
// "バッファオーバー"
constexpr const char* kBufferOver = "\x83\x6f\x83\x62\x83\x74\x83\x40\x83\x49\x81\x5b\x83\x6f\x81\x5b";
constexpr u16 kWideSpace = 0x8140;

struct TextBuffer {
  u8 bytes[kTextBufferSize];
  const char* c_str() const noexcept { return AdvTextArgText(bytes); }
};

// Pops its own operand, so its place among a handler's other pops is part of the command's
// argument order.
void FetchText(GameContext& ctx, TextBuffer& b) noexcept {
  AdvTextArgFetch(ctx, b.bytes, static_cast<u32>(AdvStackPop(ctx)), kTextBufferSize);
}

// Stores at most the field's 32 bytes, never half a double-byte character.
u32 StoreName(PlayerName& p, const char* text, std::size_t room) noexcept {
  // room is in bytes: 10 allows five double-byte characters, while 80 is brought down to the
  // field's 32.
  const std::size_t limit = room < kPlayerNameBytes ? room : kPlayerNameBytes;
  const std::size_t n = backend::Cp932FitLength(text, limit);
  // Clearing the whole field removes the tail of a longer old name. It happens before the copy, so
  // text must not point into p.name.
  std::memset(p.name, 0, sizeof p.name);
  std::memcpy(p.name, text, n);
  return static_cast<u32>(n);
}

// Gives the entry only in the wanted state: 0 while being built, 1 open for typing, 2 accepted by
// the check. Handlers that ask for 1 thus do nothing before begin or after acceptance.
PlayerNameWindow* OpenEntry(GameContext& ctx, u32 state) noexcept {
  PlayerNameWindow* w = ctx.playerName.window;
  return w != nullptr && w->state == state ? w : nullptr;
}

// Accepted: only double-byte characters, and not full-width spaces alone.
bool NameAcceptable(const std::string& text) noexcept {
  bool content = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<u8>(text[i]);
    // One single-byte character, or a lead byte with nothing after it, refuses the whole name. An
    // empty text skips the loop and is refused by content staying false.
    if (!win32::IsCp932Lead(lead) || i + 1 >= text.size()) return false;
    const u16 code = static_cast<u16>((lead << 8) | static_cast<u8>(text[i + 1]));
    if (code != kWideSpace) content = true;
    i += 2;
  }
  return content;
}

}  // namespace

// Reports what the last accepted player_name_set_check found; a refused check, a new begin or a
// direct set leaves the value alone.
static u32 is_playername(GameContext& ctx) noexcept {
  const i32 changed = static_cast<i32>(ctx.playerName.changed);
  QelDebugPrintf(10, 0, "[%d]is_playername", changed);
  AdvResultSet(ctx, changed);
  return 1;
}

static u32 player_name_set_begin(GameContext& ctx) noexcept {
  TextBuffer name;
  FetchText(ctx, name);
  const i32 maxChars = AdvStackPop(ctx);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 w = AdvStackPop(ctx);
  const i32 h = AdvStackPop(ctx);
  const i32 fontSize = AdvStackPop(ctx);
  // Exactly 32 bytes pass, 33 are refused. The test comes before the old entry is closed, so a
  // refused begin leaves that entry open.
  if (std::strlen(name.c_str()) > kPlayerNameBytes) {
    MessageBoxA(QelGetWindowHandle(), kBufferOver, "player_name_set_begin", MB_ICONWARNING | MB_TOPMOST);
    return 0;
  }
  PlayerName& p = ctx.playerName;
  // One entry at a time: a second begin closes the first.
  AdvPlayerNameDestroyWindow(ctx);
  auto* win = new (std::nothrow) PlayerNameWindow{};
  if (win == nullptr) return 0;
  win->lastMode = QelCheckWindowMode();
  win->lastWidth = ScreenWidth;
  win->lastHeight = ScreenHeight;
  win->x = win->sx = x;
  win->y = win->sy = y;
  win->w = win->sw = w;
  win->h = win->sh = h;
  win->fontHeight = win->sFontHeight = fontSize;
  AdvPlayerNameUpdateLayout(*win, ScreenWidth, ScreenHeight);
  // The create routine gets only &p, so the window record and maxBytes are put in place before it
  // is called.
  p.window = win;
  // The script counts double-byte characters: 10 characters give 20 bytes.
  p.maxBytes = static_cast<u32>(maxChars) * 2u;
  // The default goes into the field up to maxBytes, as strncpy would, but
  // never past the field.
  if (maxChars > 0) StoreName(p, name.c_str(), p.maxBytes);
  QelAttachProcess(AdvPlayerNameCreateWindow, &p);
  QelDebugPrintf(10, 0, "player_name_set_begin %s, %d, %d, %d, %d, %d, %d", name.c_str(), maxChars, x, y, w, h,
                 fontSize);
  if (win->hasControl) {
    backend::EditControlSetText(name.c_str());
    backend::EditControlShow(true);
  }
  // Opens the entry to check, relayout and reset. It is set even without a control; the check then
  // sees an empty text and refuses it.
  win->state = 1;
  return 1;
}

// Closes the entry and takes the typed name only if the check accepted it. Ending in state 1 works
// as a cancel: the window goes and p.name stays.
static u32 player_name_set_end(GameContext& ctx) noexcept {
  PlayerName& p = ctx.playerName;
  if (p.window == nullptr || p.window->state == 0) {
    QelDebugPrintf(10, 0, "player_name_set_end not run");
    return 1;
  }
  if (p.window->state == 2) {
    try {
      // The text is read from the control again, so this must come before the window is destroyed.
      const std::string text = p.window->hasControl ? backend::EditControlText() : std::string();
      p.length = StoreName(p, text.c_str(), kPlayerNameBytes);
    } catch (...) {
    }
  }
  AdvPlayerNameDestroyWindow(ctx);
  QelDebugPrintf(10, 0, "player_name_set_end");
  return 1;
}

static u32 player_name_set_check(GameContext& ctx) noexcept {
  PlayerName& p = ctx.playerName;
  PlayerNameWindow* w = OpenEntry(ctx, 1);
  if (w == nullptr) {
    QelDebugPrintf(10, 0, "player_name_set_check not run");
    AdvResultSet(ctx, 0);
    return 1;
  }
  std::string text;
  try {
    if (w->hasControl) text = backend::EditControlText();
  } catch (...) {
    text.clear();
  }
  i32 result = 0;
  if (!NameAcceptable(text)) {
    // A refused text is replaced by the name in the field, which the player then edits again; the
    // state stays 1, so the check can be repeated.
    if (w->hasControl) backend::EditControlSetText(p.name);
    backend::EditControlBeep();
  } else {
    const std::size_t stored = strnlen(p.name, kPlayerNameBytes);
    // Lengths are compared first, so memcmp runs only on equal sizes and stays inside both texts:
    // 6 stored bytes against 8 typed count as changed at once. The old name is still in the field
    // here, as player_name_set_end stores the new one later.
    p.changed = stored != text.size() || std::memcmp(p.name, text.data(), stored) != 0 ? 1 : 0;
    // State 2 lets player_name_set_end take the text and shuts out a second check, a relayout or a
    // reset.
    w->state = 2;
    result = 1;
  }
  QelDebugPrintf(10, 0, "[%d]player_name_set_check", result);
  AdvResultSet(ctx, result);
  return 1;
}

static u32 player_name_relayout(GameContext& ctx) noexcept {
  PlayerNameWindow* w = OpenEntry(ctx, 1);
  // The control is moved only when the layout call returns nonzero for the current screen size.
  if (w != nullptr && AdvPlayerNameUpdateLayout(*w, ScreenWidth, ScreenHeight) != 0) {
    QelAttachProcess(AdvPlayerNameMoveWindow, &ctx.playerName);
  }
  return 1;
}

static u32 player_name_reset(GameContext& ctx) noexcept {
  PlayerNameWindow* w = OpenEntry(ctx, 1);
  if (w == nullptr) {
    QelDebugPrintf(10, 0, "player_name_reset not run");
    return 1;
  }
  // p.name is not touched by typing, so this puts back the name held when the entry opened, unless
  // a direct set has replaced it since.
  if (w->hasControl) backend::EditControlSetText(ctx.playerName.name);
  QelDebugPrintf(10, 0, "player_name_reset");
  return 1;
}

static u32 player_name_set_direct(GameContext& ctx) noexcept {
  TextBuffer name;
  FetchText(ctx, name);
  const std::size_t n = std::strlen(name.c_str());
  if (n > kPlayerNameBytes) {
    MessageBoxA(QelGetWindowHandle(), kBufferOver, "player_name_set_direct", MB_ICONWARNING | MB_TOPMOST);
    return 0;
  }
  PlayerName& p = ctx.playerName;
  // Both fields take the stored byte count: a name of four double-byte characters sets each to 8.
  p.length = p.maxBytes = StoreName(p, name.c_str(), n);
  QelDebugPrintf(10, 0, "player_name_set_direct %s", p.name);
  return 1;
}

void RegisterPlayerNameCommands() noexcept {
  ADV_COMMAND(is_playername);
  ADV_COMMAND(player_name_set_begin);
  ADV_COMMAND(player_name_set_end);
  ADV_COMMAND(player_name_set_check);
  ADV_COMMAND(player_name_relayout);
  ADV_COMMAND(player_name_reset);
  ADV_COMMAND(player_name_set_direct);
}
