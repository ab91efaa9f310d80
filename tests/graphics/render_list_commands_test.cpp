// render_list_clear, render_list_add and render_list_draw end to end: the
// listed layers drawn into the back buffer that get_backbuffer copies, as
// the same layers look when the scene shows them; refused objects; a layer
// released while listed.
#include <gtest/gtest.h>

#include <vector>

#include "layer_command_fixture.h"
#include "platform/qel/qel_render_list.h"

namespace {

using Pixels = std::vector<u32>;

class RenderListCommandTest : public layertest::LayerCommandFixture {
 protected:
  void SetUp() override {
    LayerCommandFixture::SetUp();
    if (HasFatalFailure()) return;
    QelTargetRenderListClear();
    // A shown grey backdrop; two overlapping plain layers made but not yet
    // shown (their show waits in the draw queue): red behind, half-green in
    // front.
    ASSERT_EQ(Cmd("sp_set_ex", {Str(1, "#FF404040"), 0, 0, 0, 0}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
    ASSERT_EQ(Cmd("sp_create", {2, Str(2, "#FFFF0000"), 10, 20, 16, 16}), 1u);
    ASSERT_EQ(Cmd("sp_create", {3, Str(3, "#8000FF00"), 18, 24, 16, 16}), 1u);
    ASSERT_FALSE(Shown(SpriteOf(2)));
  }
  void TearDown() override {
    QelTargetRenderListClear();
    qel::ForgetTargetDraws();
    LayerCommandFixture::TearDown();
  }
  u32 Cmd(const char* name, std::initializer_list<i64> args = {}) { return Call(advtest::CommandFor(name), args); }

  // get_backbuffer into a fresh hidden 64 x 48 layer; its pixels.
  Pixels Capture(u32 layer) {
    EXPECT_EQ(Cmd("sp_create", {layer, Str(9, "#FF000000"), 0, 0, 64, 48}), 1u);
    EXPECT_EQ(Cmd("get_backbuffer", {layer}), 1u);
    const u32 sprite = SpriteOf(layer);
    i32 pitch = 0, rows = 0;
    const u32* px = QelSpriteLock(sprite, &pitch, &rows);
    Pixels out;
    if (px != nullptr) out.assign(px, px + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(sprite);
    return out;
  }
  static u32 At(const Pixels& p, int x, int y) { return p[static_cast<std::size_t>(y) * 64 + x]; }
};

TEST_F(RenderListCommandTest, ListedLayersAreDrawnIntoTheBackBufferInOrder) {
  const Pixels scene = Capture(10);
  EXPECT_EQ(Cmd("render_list_clear"), 1u);
  EXPECT_EQ(Cmd("render_list_add", {2}), 1u);
  EXPECT_EQ(Cmd("render_list_add", {3}), 1u);
  EXPECT_EQ(Cmd("render_list_draw"), 1u);
  const Pixels listed = Capture(11);
  // The same two layers shown by the scene, without the list.
  qel::ForgetTargetDraws();
  QelSpriteViewCtrl(SpriteOf(2), 1);
  QelSpriteViewCtrl(SpriteOf(3), 1);
  const Pixels shown = Capture(12);
  EXPECT_EQ(listed, shown);
  EXPECT_NE(listed, scene);
  EXPECT_EQ(At(listed, 12, 22), 0xFFFF0000u);
  EXPECT_EQ(At(listed, 2, 2), 0xFF404040u);
  const u32 mixed = At(listed, 20, 26);
  EXPECT_NE(mixed, 0xFFFF0000u);
  EXPECT_NE(mixed & 0xFF00u, 0u) << "green over red";
}

TEST_F(RenderListCommandTest, ObjectsWithoutAPictureAreRefused) {
  for (const i64 object : {-1LL, 5LL, 127LL, 0x7FFFFFFFLL}) {
    SCOPED_TRACE(object);
    EXPECT_EQ(Cmd("render_list_add", {object}), 0u);
  }
  EXPECT_EQ(qel::TargetRenderListSize(), 0u);
  EXPECT_EQ(Cmd("render_list_add", {2}), 1u);
  EXPECT_EQ(qel::TargetRenderListSize(), 1u);
  EXPECT_EQ(Cmd("render_list_clear"), 1u);
  EXPECT_EQ(qel::TargetRenderListSize(), 0u);
}

TEST_F(RenderListCommandTest, AddPlacesTheSpriteWhereItsLayerIs) {
  // A layer moved after its picture was made: the add brings the sprite
  // to the layer's place before it is drawn.
  GraphicSlot& slot = *L(2).slot;
  slot.pos[0] = 30;
  slot.pos[1] = 5;
  slot.fpos[0] = 30.0f;
  slot.fpos[1] = 5.0f;
  ASSERT_EQ(Cmd("render_list_add", {2}), 1u);
  ASSERT_EQ(Cmd("render_list_draw"), 1u);
  const Pixels listed = Capture(10);
  EXPECT_EQ(At(listed, 32, 7), 0xFFFF0000u);
  EXPECT_EQ(At(listed, 12, 22), 0xFF404040u);
}

TEST_F(RenderListCommandTest, ALayerReleasedWhileListedIsDropped) {
  ASSERT_EQ(Cmd("render_list_add", {2}), 1u);
  ASSERT_EQ(Cmd("render_list_draw"), 1u);
  const Pixels redOnly = Capture(10);
  qel::ForgetTargetDraws();
  ASSERT_EQ(Cmd("render_list_clear"), 1u);
  ASSERT_EQ(Cmd("render_list_add", {2}), 1u);
  ASSERT_EQ(Cmd("render_list_add", {3}), 1u);
  const u32 green = SpriteOf(3);
  AdvLayerRelease(*ctx, L(3));
  AdvDrawQueueFlush(*ctx);  // where the release takes the sprite away
  ASSERT_FALSE(qel::SpriteAlive(green));
  EXPECT_EQ(Cmd("render_list_draw"), 1u);
  EXPECT_EQ(Capture(11), redOnly);
}

TEST_F(RenderListCommandTest, AFullListRefusesTheNextLayer) {
  for (u32 i = 0; i < kQelTargetRenderListCapacity; ++i) ASSERT_EQ(Cmd("render_list_add", {2}), 1u);
  EXPECT_EQ(Cmd("render_list_add", {3}), 1u) << "the command still reports the layer's picture";
  EXPECT_EQ(qel::TargetRenderListSize(), kQelTargetRenderListCapacity);
  EXPECT_TRUE(HasLine(0, "QelTargetRenderListAdd: the list is full (256 sprites)")) << Lines(0);
}

}  // namespace
