// A movie sprite's layer through a save and a load: the picture comes back
// as a movie sprite, and the movie-sprite flag makes it play again with its
// saved loop word.
#include <string>

#include "core/save_buffer.h"
#include "core/script_files.h"
#include "layer_fixture.h"
#include "platform/qel/qel_video.h"
#include "support/sandbox.h"

namespace {

using layertest::LayerSession;

// Takes one layer through save, reset and load three times, varying the movie flag and the loop
// word, and checks the state of the sprite that comes back. The movie is put in the sandbox before
// the session starts; the save buffers are freed after the base teardown, while the context they
// belong to still exists.
class LayerSaveMovieTest : public LayerSession {
 protected:
  void SetUp() override {
    box.writeGameFile("LOOP.mpg", advtest::Sandbox::readReal(std::string(ADV_TEST_MOVIES) + "/movie60.mpg"));
    LayerSession::SetUp();
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
  }
  void TearDown() override {
    LayerSession::TearDown();
    AdvSaveBuffersFree(*ctx);
  }
  advtest::Sandbox box;
};

TEST_F(LayerSaveMovieTest, TheMovieFlagRestartsTheSpriteWithItsLoopWord) {
  struct Case {
    const char* label;
    u32 flags, loop, state;
  };
  const Case cases[] = {
      {"looping movie sprite", kLayerFlagMovie, 1, kQelMSpritePlaying | kQelMSpriteLooping},
      {"movie sprite played once", kLayerFlagMovie, 0, kQelMSpritePlaying},
      {"no flag: loaded, not playing", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The layer starts as a plain black sprite and only its saved name refers to the movie, so a
    // movie sprite found afterwards was made by the load.
    LayerRecord& r = Layer(2, 160, 120, 0xFF000000u, 0x10000000u);
    std::memcpy(r.slot->name, "LOOP", 4);
    r.flags = c.flags;
    // The last case saves loop word 1 without the flag: the word alone must not start playback.
    r.movieParam = c.loop;
    ctx->save.position = 0;
    AdvGraphicSave(*ctx);
    const u32 size = ctx->save.position;
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);
    ctx->save.position = 0;
    ctx->save.size = size;
    ASSERT_TRUE(AdvGraphicLoad(*ctx));
    const GraphicSlot* slot = ctx->layers[2].slot;
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(QelMSpriteCheck(slot->sprite));
    EXPECT_EQ(QelMSpriteGetState(slot->sprite), c.state);
    EXPECT_EQ(QelSpriteGetWidth(slot->sprite), 160);
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);
  }
}

}  // namespace
