// The image-operation executors and the replay of a layer's log: what each
// kind does to the owning layer's pixels, and the numbers it refuses.
#include "../platform/picture_builders.h"
#include "layer_fixture.h"
#include "support/sandbox.h"

namespace {

using layertest::LayerSession;
using layertest::LinesWith;
using layertest::Pixels;

// Runs single image operations, and the replay of a whole log, on layers a few pixels wide, so
// that results can be written out pixel by pixel. Row builds a layer from literal pixels, Op packs
// an entry, and Run stores that entry in the owner's log, sets the log flag and executes it; a
// result of 1 means success and 0 a refusal. The later tests feed numbers that must be refused,
// and cover fast-forwarding and the kind that does nothing.
class LayerImageOpTest : public LayerSession {
 protected:
  // Layer n with the given pixels in one row.
  LayerRecord& Row(i32 n, const std::vector<u32>& px) {
    LayerRecord& r = Layer(n, static_cast<i32>(px.size()), 1);
    i32 pitch = 0;
    u32* p = QelSpriteLock(r.slot->sprite, &pitch, nullptr);
    // The pixels go in as one run without regard to pitch, which holds only because the sprite is
    // one row high.
    std::copy(px.begin(), px.end(), p);
    QelSpriteUnlock(r.slot->sprite);
    return r;
  }
  // The name stays zeroed, so a test that loads a file by name copies the text into op.name
  // itself.
  static ImageOp Op(u32 kind, u32 source, i32 dx, i32 dy, i32 sx, i32 sy, i32 w, i32 h) {
    ImageOp op{};
    op.kind = kind;
    op.source = source;
    op.destX = dx;
    op.destY = dy;
    op.srcX = sx;
    op.srcY = sy;
    op.width = w;
    op.height = h;
    return op;
  }
  // The entry is stored before the executor reads it back by index, so entry must lie within the
  // log. The log flag stays set on the layer afterwards.
  u32 Run(LayerRecord& r, const ImageOp& op, u32 entry = 0) {
    r.ops[entry] = op;
    r.flags |= kLayerFlagOpLog;
    return AdvImageOpExecute(*ctx, r, entry);
  }
};

// ---- what the kinds do (these need the pixel operations) ----------------------

TEST_F(LayerImageOpTest, DeleteKindsClearPixelsByTheirAlpha) {
  const std::vector<u32> row = {0x00112233u, 0x80112233u, 0xFF112233u, 0x01445566u};
  LayerRecord& a = Row(0, row);
  EXPECT_EQ(Run(a, Op(7, 0, 0, 0, 0, 0, 4, 1)), 1u);
  EXPECT_EQ(Pixels(a.slot->sprite), (std::vector<u32>{0, 0x80112233u, 0xFF112233u, 0x01445566u}));
  LayerRecord& b = Row(1, row);
  // Kind 9 clears the pixels in its block whose alpha is short of 0xFF: 0x80 and 0x01 go, 0xFF
  // stays. Pixel 0 lies left of the block and keeps its colour.
  EXPECT_EQ(Run(b, Op(9, 0, 1, 0, 0, 0, 3, 1)), 1u);
  EXPECT_EQ(Pixels(b.slot->sprite), (std::vector<u32>{0x00112233u, 0, 0xFF112233u, 0})) << "from x 1 only";
}

TEST_F(LayerImageOpTest, CopyRgbTakesTheSourceLayersBlockUnblended) {
  LayerRecord& dest = Row(0, {1, 2, 3, 4});
  Row(5, {0x10101010u, 0x20202020u, 0x30303030u});
  // Source pixels 1 and 2 of layer 5 land at x 2 and 3 of the owner; their alphas, 0x20 and 0x30,
  // arrive unchanged, which a blend would not give.
  EXPECT_EQ(Run(dest, Op(2, 5, 2, 0, 1, 0, 2, 1)), 1u);
  EXPECT_EQ(Pixels(dest.slot->sprite), (std::vector<u32>{1, 2, 0x20202020u, 0x30303030u}));
}

TEST_F(LayerImageOpTest, FileKindsLoadTheSourceAsATemporaryScreenSizeSprite) {
  LayerRecord& dest = Row(0, {0xFF000000u, 0xFF000000u});
  std::snprintf(ctx->memory.strings[1], kStringRegisterSize, "#FF00FF00");
  ImageOp op = Op(3, 0x10000001u, 1, 0, 0, 0, 1, 1);
  std::memcpy(op.name, "#FF00FF00", 9);
  // Counted after Row has made the owner's sprite, so only a sprite left behind by the operation
  // can change it.
  const u32 live = qel::SpriteLiveCount();
  EXPECT_EQ(Run(dest, op), 1u);
  EXPECT_EQ(Pixels(dest.slot->sprite), (std::vector<u32>{0xFF000000u, 0xFF00FF00u}));
  EXPECT_EQ(qel::SpriteLiveCount(), live) << "the temporary sprite is released";
  op.kind = 1;
  // String register 1 still holds green, whose low byte is 0, so a low byte near 0x80 shows that
  // the picture comes from op.name. Both names have nine characters, so nothing of the old one
  // remains.
  std::memcpy(op.name, "#80FFFFFF", 9);
  op.destX = 0;
  EXPECT_EQ(Run(dest, op), 1u);
  const u32 mixed = Pixels(dest.slot->sprite)[0];
  EXPECT_GT(mixed & 0xFF, 0x70u) << "half white over black";
  EXPECT_LT(mixed & 0xFF, 0x90u);
  EXPECT_EQ(qel::SpriteLiveCount(), live);
}

TEST_F(LayerImageOpTest, TheAlphaMaskComesFromATgaFile) {
  advtest::Sandbox box;
  pictest::TgaSpec grey;
  grey.type = 3;
  grey.depth = 8;
  grey.width = 2;
  grey.height = 1;
  grey.pixels = {0x40, 0xC0};
  const std::vector<u8> tga = pictest::Tga(grey);
  box.writeGameFile("MASK.tga", std::string(tga.begin(), tga.end()));
  LayerRecord& dest = Row(0, {0xFF112233u, 0xFF445566u});
  ImageOp op = Op(4, 0x10000000u, 0, 0, 0, 0, 2, 1);
  std::memcpy(op.name, "MASK", 4);
  EXPECT_EQ(Run(dest, op), 1u);
  const std::vector<u32> px = Pixels(dest.slot->sprite);
  EXPECT_EQ(px[0] >> 24, 0x40u);
  EXPECT_EQ(px[1] >> 24, 0xC0u);
  std::memcpy(op.name, "NOMASK", 6);
  EXPECT_EQ(Run(dest, op), 0u) << "a missing mask file";
}

TEST_F(LayerImageOpTest, AlphaCopyClampsItsAlphaToAByte) {
  LayerRecord& src = Row(0, {0xFF102030u});
  Row(1, {0});
  // For kind 12 destX is the destination layer and destY the alpha. 300 has to become 255; cut to
  // its low byte it would be 44, and the result would not be the source pixel in full.
  ImageOp op = Op(12, 0, 1, 300, 0, 0, 0, 0);
  EXPECT_EQ(Run(src, op), 1u);
  EXPECT_EQ(Pixels(ctx->layers[1].slot->sprite)[0], 0xFF102030u);
}

TEST_F(LayerImageOpTest, ReplayRunsLoggedEntriesInOrderAndSkipsLinksAndUnknownKinds) {
  LayerRecord& dest = Row(0, {1, 2});
  Row(4, {0x00AABBCCu, 0xFFAABBCCu});
  dest.ops[0] = Op(kImageOpChildLink, 4, 0, 0, 0, 0, 0, 0);  // a child link only
  dest.ops[1] = Op(2, 4, 0, 0, 0, 0, 2, 1);
  dest.ops[2] = Op(7, 0, 0, 0, 0, 0, 2, 1);  // after the copy: its alpha-0 pixel goes
  dest.ops[3] = Op(14, 0, 0, 0, 0, 0, 0, 0);
  AdvImageOpReplay(*ctx, dest);
  EXPECT_EQ(Pixels(dest.slot->sprite), (std::vector<u32>{1, 2})) << "without the log flag nothing runs";
  dest.flags |= kLayerFlagOpLog;
  AdvImageOpReplay(*ctx, dest);
  // Pixel 0 proves the order: had the clearing entry run first, the copy would have left
  // 0x00AABBCC there.
  EXPECT_EQ(Pixels(dest.slot->sprite), (std::vector<u32>{0, 0xFFAABBCCu}));
  EXPECT_EQ(LinesWith(0, "graph error"), 0);
}

// ---- refused entries (independent of the pixel operations) ---------------------

struct RefusedCase {
  const char* what;
  ImageOp op;
  const char* line;  // the range error's number, null: refused without a line
};

TEST_F(LayerImageOpTest, LayerNumbersOutOfRangeAreRefusedAndNamed) {
  const RefusedCase cases[] = {
      {"box blur from 200", Op(5, 200, 1, 0, 0, 0, 0, 0), "no = 200"},
      {"box blur into -1", Op(5, 1, -1, 0, 0, 0, 0, 0), "no = -1"},
      {"stretch into 128", Op(8, 1, 128, 0, 0, 0, 0, 0), "no = 128"},
      {"gaussian from 0x80000000", Op(10, 0x80000000u, 1, 0, 0, 0, 0, 0), "no = -2147483648"},
      {"alpha copy into 999", Op(12, 1, 999, 0, 0, 0, 0, 0), "no = 999"},
      {"motion blur from 300", Op(13, 300, 1, 0, 0, 0, 0, 0), "no = 300"},
      {"copy from 128", Op(2, 128, 0, 0, 0, 0, 0, 0), "no = 128"},
      {"channel copy from 4096", Op(6, 4096, 0, 0, 0, 0, 0, 0), "no = 4096"},
      {"file index past File.dat", Op(1, 5000, 0, 0, 0, 0, 0, 0), "no = 5000"},
      {"no file", Op(3, 0x0FFFFFFFu, 0, 0, 0, 0, 0, 0), "no = 268435455"},
      {"filter from an empty layer", Op(5, 50, 1, 0, 0, 0, 0, 0), nullptr},
  };
  // Layers 0 and 1 both hold a picture, so a case that names layer 1 can fail only through its
  // other number.
  LayerRecord& owner = Row(0, {1});
  Row(1, {2});
  for (const RefusedCase& c : cases) {
    qel::LogClear();
    EXPECT_EQ(Run(owner, c.op), 0u) << c.what;
    if (c.line != nullptr) {
      EXPECT_EQ(LinesWith(0, c.line), 1) << c.what;
    } else {
      EXPECT_EQ(LinesWith(0, "graph error"), 0) << c.what;
    }
  }
  qel::LogClear();
  // Called directly, since Run would first store an entry at ops[8], past the eight that the log
  // holds.
  EXPECT_EQ(AdvImageOpExecute(*ctx, owner, 8), 0u) << "entry beyond the log";
  EXPECT_EQ(LinesWith(0, "no = 8"), 1);
  EXPECT_EQ(AdvImageOpExecute(*ctx, ctx->layers[30], 0), 0u) << "an empty owner";
}

TEST_F(LayerImageOpTest, WhileFastForwardingEveryKindDoesNothingButSucceed) {
  // Alpha 0 makes this pixel one that kind 7 would clear if it ran.
  LayerRecord& a = Row(0, {0x00112233u});
  ctx->flags.sceneSkip = 1;
  for (u32 kind = 1; kind <= 13; ++kind) {
    EXPECT_EQ(Run(a, Op(kind, 0, 0, 0, 0, 0, 1, 1)), 1u) << kind;
  }
  ctx->flags.sceneSkip = 0;
  EXPECT_EQ(Pixels(a.slot->sprite)[0], 0x00112233u);
}

TEST_F(LayerImageOpTest, KindElevenIsANoOperation) {
  LayerRecord& a = Row(0, {5});
  // Source 999 is no layer, yet the call succeeds: this kind does not check its numbers.
  EXPECT_EQ(Run(a, Op(11, 999, 0, 0, 0, 0, 0, 0)), 1u);
  EXPECT_EQ(Pixels(a.slot->sprite)[0], 5u);
}

}  // namespace
