/*
 * Keeps a platform edit control lined up with the game window while a player name is typed. The
 * layout step turns the logical place into window coordinates, and the create and move jobs pass
 * that result to the control, so the layout must be computed before either runs. Destroying the
 * entry closes the control and frees the PlayerNameWindow, leaving the name in the game context.
 */
#include "text/player_name.h"

#include <algorithm>

#include "core/game_context.h"
#include "platform/backend/edit_control.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_window.h"
#include "platform/win32/message_box.h"

namespace {

// "名前変更に失敗", "エラー"
constexpr const char* kCreateFailed = "\x96\xbc\x91\x4f\x95\xcf\x8d\x58\x82\xc9\x8e\xb8\x94\x73";
constexpr const char* kErrorCaption = "\x83\x47\x83\x89\x81\x5b";

// The input method's mode: native, full shape, roman; phrase prediction.
constexpr u32 kConversion = 0x19;

backend::EditControlLayout LayoutOf(const PlayerNameWindow& w) noexcept {
  return {.x = w.sx, .y = w.sy, .w = w.sw, .h = w.sh, .fontHeight = w.sFontHeight, .mincho = QelFontGetType() == 1};
}

// trunc(v * f), held where a script's far-off values cannot overflow.
i32 Scaled(i32 v, float f) noexcept {
  // 2^30 is exact as a float and lies inside the i32 range, so the cast is defined even for huge
  // products.
  constexpr float kFar = 1 << 30;
  return static_cast<i32>(std::clamp(static_cast<float>(v) * f, -kFar, kFar));
}

}  // namespace

const char* AdvPlayerNameText(const GameContext& ctx, u32* length) noexcept {
  const PlayerName& p = ctx.playerName;
  // A damaged save could carry any length: never read past the field.
  *length = p.length < kPlayerNameBytes ? p.length : kPlayerNameBytes;
  return p.name;
}

u32 AdvPlayerNameUpdateLayout(PlayerNameWindow& w, i32 screenW, i32 screenH) noexcept {
  i32 cw = 0, ch = 0;
  QelGetWindowSize(&cw, &ch);
  const u32 mode = QelCheckWindowMode();
  if (cw == w.lastWidth && ch == w.lastHeight && mode == w.lastMode) return 0;
  w.lastMode = mode;
  w.lastWidth = cw;
  w.lastHeight = ch;
  // A client width of 1920 on a logical 1280 gives 1.5, so x = 100 lands at 150. A screen size of
  // zero or less divides by 1.
  const float fx = static_cast<float>(cw) / static_cast<float>(screenW > 0 ? screenW : 1);
  const float fy = static_cast<float>(ch) / static_cast<float>(screenH > 0 ? screenH : 1);
  w.sx = Scaled(w.x, fx);
  w.sy = Scaled(w.y, fy);
  // In a nonzero mode the window's own position is added. The sum is made in 64 bits and clamped,
  // so it cannot overflow.
  if (mode != 0) {
    i32 px = 0, py = 0;
    QelWindowGetPos(&px, &py);
    w.sx = static_cast<i32>(std::clamp<i64>(i64{w.sx} + px, INT32_MIN, INT32_MAX));
    w.sy = static_cast<i32>(std::clamp<i64>(i64{w.sy} + py, INT32_MIN, INT32_MAX));
  }
  w.sw = Scaled(w.w, fx);
  w.sh = Scaled(w.h, fy);
  w.sFontHeight = Scaled(w.fontHeight, fx);
  return 1;
}

void AdvPlayerNameCreateWindow(void* param) noexcept {
  auto* p = static_cast<PlayerName*>(param);
  if (p == nullptr || p->window == nullptr) return;
  PlayerNameWindow& w = *p->window;
  // On failure hasControl stays false: the move job then does nothing, and destroying the entry
  // just frees the window record.
  w.hasControl = backend::EditControlCreate(LayoutOf(w));
  if (!w.hasControl) {
    MessageBoxA(QelGetWindowHandle(), kCreateFailed, kErrorCaption, MB_ICONWARNING | MB_TOPMOST);
    return;
  }
  backend::EditControlImeOpen(true);
  backend::EditControlConversion(kConversion);
}

void AdvPlayerNameMoveWindow(void* param) noexcept {
  auto* p = static_cast<PlayerName*>(param);
  if (p == nullptr || p->window == nullptr || !p->window->hasControl) return;
  backend::EditControlMove(LayoutOf(*p->window));
}

void AdvPlayerNameDestroyWindow(GameContext& ctx) noexcept {
  PlayerName& p = ctx.playerName;
  if (p.window == nullptr) return;
  if (p.window->hasControl) {
    backend::EditControlImeOpen(false);
    backend::EditControlDestroy();
  }
  delete p.window;
  p.window = nullptr;
}

void AdvPlayerNameReset(GameContext&) noexcept {}
