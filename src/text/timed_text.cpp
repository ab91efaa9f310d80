#include "text/timed_text.h"

#include <algorithm>
#include <cstring>

#include "core/command_table.h"
#include "core/operands.h"
#include "core/script_args.h"
#include "core/system_data_format.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"
#include "sound/voices.h"
#include "text/text_commands.h"
#include "text/text_render.h"
#include "text/text_window.h"

namespace {

constexpr i32 kMaxSide = 4096;
constexpr u32 kMaxFontSize = 512;
constexpr u32 kHoldExtraMs = 500;

// The timed text's glyphs, kept while the window's own list is in use: the
// glyph lists are process-wide and the task swaps them around its render
// and capture.  One list, as the window keeps one timed text.
GlyphRectList g_taskGlyphRects;

void Wait(void* data) noexcept;
void Exec(void* data) noexcept;

void Init(void* data) noexcept {
  static_cast<TimedText*>(data)->live = 1;
  QelTaskChangeNextImm(Wait);
}

// Holds until the hold time has passed, then takes the sprite's alpha back
// into the buffer for the next reveal.
void Wait(void* data) noexcept {
  TimedText& t = *static_cast<TimedText*>(data);
  const u32 now = QeltimeGetTime();
  if (now - t.holdStart < t.holdTime) return;
  t.holdTime = 0;
  t.revealStart = now;
  t.reveal.band = t.reveal.baseBand;
  g_currentGlyphRects.swap(g_taskGlyphRects);
  AdvTextRevealCapture(t.sprite, t.reveal);
  g_currentGlyphRects.swap(g_taskGlyphRects);
  QelTaskChangeNext(Exec);
}

// Reveals over (length / font size) x text speed ms, then holds for
// (length / font size) x auto time + 500 ms.  Text speed 0 shows the text
// whole and stays; no time at all shows it whole and holds.
void Exec(void* data) noexcept {
  TimedText& t = *static_cast<TimedText*>(data);
  const u32 whole = t.length + kTextRevealEdge;
  const u32 speed = static_cast<u32>(std::max(AdvTextSettingGet(kSettingTextSpeed), 0));
  const u32 perSize = t.fontSize != 0 ? t.length / t.fontSize : 0;
  if (speed == 0) {
    t.position = whole;
    AdvTextRevealApply(t.sprite, t.reveal, t.position);
  } else {
    const u32 duration = perSize * speed;
    const u32 now = QeltimeGetTime();
    const u32 elapsed = std::min(now - t.revealStart, duration);
    t.position =
        duration == 0
            ? whole
            : static_cast<u32>(static_cast<float>(elapsed) / static_cast<float>(duration) * static_cast<float>(whole));
    AdvTextRevealApply(t.sprite, t.reveal, t.position);
    if (elapsed >= duration) {
      const u32 autoTime = static_cast<u32>(std::max(AdvTextSettingGet(kSettingAutoTime), 0));
      t.holdTime = perSize * autoTime + kHoldExtraMs;
      t.holdStart = now;
      QelTaskChangeNext(Wait);
    }
  }
  if (GameContext* ctx = AdvGameContextGet()) AdvVoiceCallEnd(*ctx);
}

void End(void* data) noexcept {
  TimedText& t = *static_cast<TimedText*>(data);
  if (t.live == 0) return;
  QelSpriteRelease(QelRenderGetActive(), t.sprite);
  AdvTextRevealBufferFree(t.reveal);
  t.sprite = 0;
  t.live = 0;
}

u32 text_time_check_set(GameContext& ctx) noexcept {
  static u8 fetched[kTextArgHeaderSize + kTimedTextSize + 1];  // frame thread only; too big for the stack
  AdvTextArgFetch(ctx, fetched, static_cast<u32>(AdvStackPop(ctx)), sizeof fetched);
  const i32 x = AdvStackPop(ctx);
  const i32 y = AdvStackPop(ctx);
  const i32 width = AdvStackPop(ctx);
  const i32 height = AdvStackPop(ctx);
  g_earlierGlyphRects.clear();
  // A second timed text replaces the first instead of leaving it running
  // out of the script's reach.
  AdvTextTimeCheckFree(ctx);
  ctx.text.timeCheckTask = AdvTextTimeCheckTask(ctx, AdvTextArgText(fetched), x, y, width, height);
  return 1;
}

u32 text_time_check_free(GameContext& ctx) noexcept {
  AdvTextTimeCheckFree(ctx);
  return 1;
}

// Hides the timed text and shows again only what its reveal has reached;
// nothing while it holds, as it then shows whole.
u32 text_time_check_clear(GameContext& ctx) noexcept {
  if (ctx.text.timeCheckTask == 0) return 1;
  auto* t = static_cast<TimedText*>(QelTaskGetTaskData(ctx.text.timeCheckTask));
  if (t == nullptr || t->holdTime != 0) return 1;
  i32 pitch = 0, rows = 0;
  if (u32* px = QelSpriteLock(t->sprite, &pitch, &rows)) {
    const std::size_t n = static_cast<std::size_t>(std::max(pitch, 0)) * static_cast<std::size_t>(std::max(rows, 0));
    for (std::size_t i = 0; i < n; ++i) px[i] &= 0x00FFFFFFu;
    QelSpriteUnlock(t->sprite);
  }
  AdvTextRevealApply(t->sprite, t->reveal, t->position);
  return 1;
}

}  // namespace

u32 AdvTextTimeCheckTask(GameContext& ctx, const char* text, i32 x, i32 y, i32 width, i32 height) noexcept {
  void* data = nullptr;
  const u32 task = QelTaskCreate(Init, End, sizeof(TimedText), &data, 2, 0, "AdvTextTimeCheckTask");
  if (task == 0 || data == nullptr) return 0;
  TimedText& t = *static_cast<TimedText*>(data);
  AdvTextCopyCut(t.text, kTimedTextSize + 1, text != nullptr ? text : "");
  t.x = x;
  t.y = y;
  t.fontSize = static_cast<u16>(std::min(QelFontGetFontSize(), kMaxFontSize));
  t.fontType = static_cast<u16>(QelFontGetType());
  t.fontEffect = static_cast<u16>(QelFontGetEffect());
  // Sizes are bounded so that a wild value cannot ask for a giant sprite.
  width = std::clamp(width, 0, kMaxSide);
  width = (width + 3) & ~3;
  height = std::clamp(height, 0, kMaxSide);
  const i32 spriteWidth = t.fontSize + width;
  const i32 spriteHeight =
      static_cast<i32>(std::clamp<i64>(static_cast<i64>(g_textLayout.heightOffset) + height, 0, kMaxSide));
  t.sprite = QelSpriteCreate(QelRenderGetActive(), static_cast<i32>(AdvTextNextPowerOfTwo(spriteWidth)),
                             static_cast<i32>(AdvTextNextPowerOfTwo(spriteHeight)),
                             ctx.layerPriorityBase + kTimedTextPriority);
  QelSpriteSetPos(t.sprite, static_cast<float>(x), static_cast<float>(y), 0.0f);
  AdvTextRevealBufferAlloc(static_cast<u32>(spriteWidth), static_cast<u32>(height), t.fontSize, 0, t.reveal);
  u32 colours[2];
  QelFontGetColor(&colours[0], &colours[1]);
  // The render fills the current glyph list; the window's comes back after.
  GlyphRectList saved;
  saved.swap(g_currentGlyphRects);
  g_earlierGlyphRects.clear();
  t.length = AdvTextRender(t.sprite, t.text, nullptr, nullptr, width, height, t.fontSize, 0, colours, &t.reveal);
  g_taskGlyphRects.swap(g_currentGlyphRects);
  g_currentGlyphRects.swap(saved);
  QelSpriteViewCtrl(t.sprite, 1);
  return task;
}

void AdvTextTimeCheckFree(GameContext& ctx) noexcept {
  const u32 task = ctx.text.timeCheckTask;
  if (task == 0) return;
  QelTaskFree(task);
  QelTaskReProcess(task);
  ctx.text.timeCheckTask = 0;
}

void RegisterTimedTextCommands() noexcept {
  ADV_COMMAND(text_time_check_set);
  ADV_COMMAND(text_time_check_free);
  ADV_COMMAND(text_time_check_clear);
}
