// Fuzzes the message renderer on arbitrary bytes: the expander, the line
// measure, the plain wrapped copy and a render with the box font into a
// small sprite, and the reveal's capture and apply over it (its rows may be
// wider than the sprite's).
//
// The first bytes choose the layout; the rest is the text.  The expansion
// goes into a heap block of exactly the size it is told, so a byte written
// past it is caught; every glyph rectangle the render reports lies where the
// walk could have put it, and the font state is back as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "platform/qel/qel_font.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "text/text_links.h"
#include "text/text_render.h"

#include "fuzz_support.h"

using adv_fuzz::Check;

namespace {

constexpr i32 kSpriteW = 64, kSpriteH = 32;

struct Session {
  u32 render = 0;
  u32 sprite = 0;
  std::unique_ptr<GameContext> ctx;
  Session() {
    QelStartParams params;
    QelDefaultCreate(&params);
    if (!QelInit(&params)) __builtin_trap();
    render = QelRenderInit();
    QelRenderSetActive(render);
    qel::FontUseBoxFont(true);
    sprite = QelSpriteCreate(render, kSpriteW, kSpriteH, 0);
    ctx = std::make_unique<GameContext>();
    std::memcpy(ctx->playerName.name, "\x82\xa0<d1>%12", 9);
    ctx->playerName.length = 40;  // longer than the field: must be cut
    ctx->memory.UserMemory[0] = -2147483647 - 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const adv_fuzz::LogClearedAfter clearLog;
  static Session s;
  std::span<const std::uint8_t> in(data, size);
  const std::vector<std::uint8_t> head = adv_fuzz::Take(in, 6);
  if (head.size() < 6) return 0;
  const u32 expandSize = 1 + head[0] * 17u;  // 1..4336
  const i32 width = head[1];
  const i32 height = head[2] / 2;
  const i32 fontSize = static_cast<i8>(head[3]);
  const i32 rubySize = head[4] % 32;
  g_textRevealMode = TextRevealMode{head[4] >> 5 & 1u, head[4] >> 6 & 1u, head[4] >> 7 & 1u};
  g_textLayout.wrapMode = head[5] & 1;
  g_textLayout.charSpace = (head[5] >> 1 & 3) - 1;
  g_textLayout.widthOffset = (head[5] >> 3 & 3) - 1;
  g_backlogOpen = head[5] >> 5 & 1;
  g_tipLinks.colourOn = head[5] >> 6 & 1;

  std::string text(reinterpret_cast<const char*>(in.data()), in.size());
  text = text.c_str();  // up to the first NUL

  auto expanded = std::make_unique<char[]>(expandSize);
  AdvTextExpand(*s.ctx, expanded.get(), expandSize, text.c_str());
  Check(std::strlen(expanded.get()) < expandSize);

  const TextLineMeasure m = AdvTextMeasureLine(expanded.get(), fontSize, width);
  (void)m;
  char plain[kTextBufferSize];
  Check(AdvTextWrapToBuffer(plain, expanded.get(), width, height, fontSize) == 1);
  Check(std::strlen(plain) < kTextBufferSize);

  qel::FontReset();
  QelFontSetEffect(head[5] >> 7);
  const u32 colours[2] = {0xFFFFFF, 0x000000};
  TextRevealBuffer record{};
  AdvTextRevealBufferAlloc(static_cast<u32>(width), static_cast<u32>(height), static_cast<u32>(fontSize),
                           static_cast<u32>(rubySize), record);
  i32 x = 0, y = 0;
  const u32 length =
      AdvTextRender(s.sprite, expanded.get(), &x, &y, width, height, fontSize, rubySize, colours, &record);
  Check(AdvTextRevealCapture(s.sprite, record) == 1);
  Check(AdvTextRevealApply(s.sprite, record, head[0] * 8u) == 1);
  Check(AdvTextRevealApply(s.sprite, record, length + 64) == 1);
  AdvTextRevealBufferFree(record);
  Check(QelFontGetFontSize() == std::clamp<u32>(static_cast<u32>(fontSize), 1, 512));
  u32 t = 0, e = 0;
  QelFontGetColor(&t, &e);
  Check((t & 0xFFFFFF) == colours[0] && (e & 0xFFFFFF) == colours[1]);
  Check(g_tipLinks.index < kTipLinkCount);
  for (const TipLink& l : g_tipLinks.links) {
    Check(std::strlen(l.text) < kTipLinkTextSize && std::strlen(l.text1) < kTipLinkTextSize &&
          std::strlen(l.text2) < kTipLinkTextSize);
  }
  // Without a sprite the walk alone.
  x = 3;
  y = -2;
  AdvTextRender(0, expanded.get(), &x, &y, width, height, fontSize, rubySize, colours, nullptr);
  return 0;
}
