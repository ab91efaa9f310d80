// What the SDL window draws over the frame: the name-entry box on a software
// renderer (box font, so glyph widths are exact) and the dialog's layout.
#include <SDL.h>

#include <gtest/gtest.h>

#include "platform/backend/sdl_overlay.h"
#include "platform/qel/qel_font.h"

namespace {

// Checks the edit box by drawing it into an off-screen surface and reading single pixels back, and
// the dialog by comparing rectangles without drawing. The renderer draws into the surface, so it
// is created after the surface and destroyed before it. Pixel reads turn the byte pitch into
// 32-bit pixels and drop alpha, so expected colours are plain RGB.
struct SoftwareTarget {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 200, 80, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ~SoftwareTarget() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  u32 at(int x, int y) const {
    return static_cast<const u32*>(surface->pixels)[y * (surface->pitch / 4) + x] & 0xFFFFFF;
  }
};

TEST(SdlOverlay, TheEditControlShowsItsTextAndCaretAtItsScaledPlace) {
  // The box font is a shared setting, so the test switches it back at its end.
  qel::FontUseBoxFont(true);
  SoftwareTarget t;
  ASSERT_NE(t.renderer, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(t.renderer, 0, 0, 0, 255);
  SDL_RenderClear(t.renderer);
  backend::EditControlView view;
  view.exists = view.visible = view.focused = true;
  // At scale 2 the box starts at 10, 10 and measures 160 by 40, so its last pixel is 169, 49 and
  // 170, 50 is already outside.
  view.layout = {.x = 5, .y = 5, .w = 80, .h = 20, .fontHeight = 8, .mincho = false};
  view.text = "\x82\xa0" "a";  // a full-width box (16) and a half-width one (8) at twice the size
  const SDL_Rect caret = qel::SdlDrawEditControl(t.renderer, view, 2.0f);
  EXPECT_EQ(t.at(10, 10), 0x005AC8u) << "a focused box has the focus border, at twice its place";
  EXPECT_EQ(t.at(169, 49), 0x005AC8u) << "and twice its size";
  EXPECT_EQ(t.at(160, 20), 0xFFFFFFu) << "white where no text is";
  EXPECT_EQ(t.at(9, 9), 0u) << "nothing outside the box";
  EXPECT_EQ(t.at(170, 50), 0u);
  EXPECT_EQ(caret.x, 10 + 2 + 16 + 8) << "after the pad and both characters";
  EXPECT_EQ(caret.h, 16);
  EXPECT_EQ(t.at(caret.x, caret.y + 2), 0u) << "the caret is black";
  qel::FontUseBoxFont(false);
}

TEST(SdlOverlay, TheDialogFitsItsOutputWithItsPartsInside) {
  // Sizes run from smaller than a usual window to very large, to show that the panel adapts in
  // both directions.
  for (SDL_Point out : {SDL_Point{1280, 720}, SDL_Point{800, 600}, SDL_Point{320, 240}, SDL_Point{3840, 2160}}) {
    const qel::SdlEditDialogLayout l = qel::SdlEditDialogLayoutOf(out.x, out.y);
    auto inside = [&](const SDL_Rect& r) {
      return r.x >= l.panel.x && r.y >= l.panel.y && r.x + r.w <= l.panel.x + l.panel.w &&
             r.y + r.h <= l.panel.y + l.panel.h;
    };
    EXPECT_TRUE(inside(l.field) && inside(l.counter) && inside(l.ok) && inside(l.cancel)) << out.x;
    EXPECT_GE(l.panel.x, 0);
    EXPECT_LE(l.panel.x + l.panel.w, out.x);
    // Strictly less, so at least one pixel separates the two buttons.
    EXPECT_LT(l.ok.x + l.ok.w, l.cancel.x) << "OK stands left of Cancel";
  }
}

}  // namespace
