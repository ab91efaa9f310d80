// The image operations kept in a layer's log and the live pixel commands:
// 4 x 4 pixel tables per logged operation and their replay after a load,
// logging while fast-forwarding, a new operation replacing an entry's kind,
// the raw-buffer tokens and their bounds, the pixel ring copy, paint, alpha
// fill, single pixels, and the bad arguments each must refuse or bound.
#include "core/save_buffer.h"
#include "layer_command_fixture.h"
#include "layer_save_round_trip.h"
#include "platform/qel/qel_texture.h"

namespace {

using layertest::kNone;
using layertest::RangeLine;
using Pixels = std::vector<u32>;

// Colours are 32-bit words with alpha in the top byte, then red, green and blue. K and T differ
// only in alpha, so a table tells opaque black from a cleared texel.
constexpr u32 W = 0xFFFFFFFFu, K = 0xFF000000u, R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, T = 0u;

// An uncompressed 8-bit grey TGA, rows bottom-up.
std::string GreyTga(const std::vector<u8>& grey, int w, int h) {
  std::string f(18, '\0');
  // Type 3 is uncompressed grey. Bytes 12 to 15 hold width and height, low byte first, and byte 16
  // the bits per pixel.
  f[2] = 3;
  f[12] = static_cast<char>(w), f[13] = static_cast<char>(w >> 8);
  f[14] = static_cast<char>(h), f[15] = static_cast<char>(h >> 8);
  f[16] = 8;
  // The descriptor byte 17 stays 0, which puts the origin at the bottom left, so the last row goes
  // first: for 4 x 4 the first data byte is grey[12].
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) f.push_back(static_cast<char>(grey[static_cast<std::size_t>(y * w + x)]));
  return f;
}

// Tests put small pictures on layers, run script commands by name and compare texels. Layer
// numbers are free for each test to choose; string register 14 carries picture names for the
// set-up, so register 3 stays with the tests' own arguments.
class ImageOpTest : public layertest::LayerCommandFixture {
 protected:
  // A failed ASSERT leaves a test body early, possibly with sceneSkip still 1, so the flag is
  // cleared here. The save buffers are freed while the context still exists, before the base
  // fixture's own teardown.
  void TearDown() override {
    ctx->flags.sceneSkip = 0;
    if (ctx->save.saveBuffer != nullptr) AdvSaveBuffersFree(*ctx);
    LayerCommandFixture::TearDown();
  }
  // Returns the command's own return code. A value the command hands back to the script is a
  // different thing and is read with Result().
  u32 Cmd(const char* name, std::initializer_list<i64> args = {}) { return Call(advtest::CommandFor(name), args); }
  // A 4 x 4 picture file on the layer.
  void Picture(u32 layer, const std::string& name, const Pixels& px) {
    box.writeGameFile(name + ".png", advtest::PngBytes(px, 4, 4));
    // A failing ASSERT in this helper returns from Picture, not from the calling test, which then
    // goes on without the picture.
    ASSERT_EQ(Cmd("sp_set_ex", {Str(14, name), layer, 0, 0, 0}), 1u) << Lines(0);
    AdvDrawQueueFlush(*ctx);
  }
  // The pitch here counts pixels, not bytes as sp_lock_ptr reports it. A null lock gives an empty
  // vector, so a comparison fails instead of reading through null. The raw-buffer tests call this
  // while they hold a token and go on using that token, so this lock and unlock must not end the
  // script's lock.
  Pixels Texels(u32 layer) {
    i32 pitch = 0, rows = 0;
    const u32* px = QelSpriteLock(SpriteOf(layer), &pitch, &rows);
    Pixels out;
    if (px != nullptr) out.assign(px, px + static_cast<std::size_t>(pitch) * rows);
    QelSpriteUnlock(SpriteOf(layer));
    return out;
  }
  // Runs the command, then checks the destination against expected, and
  // again after a save and a load (the replay).
  void ExpectAndReplay(u32 layer, const Pixels& expected) {
    // The first comparison checks the live command, the second what the log makes of the layer
    // after loading. Both must give the same table.
    EXPECT_EQ(Texels(layer), expected);
    layertest::LayerSaveRoundTrip(*ctx);
    EXPECT_EQ(Texels(layer), expected) << "after the load";
  }

  // Solid opaque black, so a stray write shows, even one that changes nothing but alpha.
  const Pixels dest{K, K, K, K, K, K, K, K, K, K, K, K, K, K, K, K};
  // The T texels in rows 1 and 2 tell a blend, which lets the layer show through, from a copy,
  // which overwrites it.
  const Pixels src{R, G, B, W, T, R, G, B, R, T, G, T, W, W, W, W};
};

// ---- logged operations: 4 x 4 tables --------------------------------------------

TEST_F(ImageOpTest, MixBlendsTheFileOverTheLayer) {
  Picture(1, "DEST", dest);
  box.writeGameFile("SRC.png", advtest::PngBytes(src, 4, 4));
  // Source (0, 1) 4 x 2 onto dest (0, 2): the transparent texels leave black.
  ASSERT_EQ(Cmd("sp_mix_file_to_sprite", {1, 0, 2, 4, 2, Str(3, "src"), 0, 1, 0}), 1u) << Lines(0);
  // The last argument of the command, 0 here, picks the log entry that is written.
  EXPECT_EQ(L(1).ops[0].kind, 1u);
  // The script passed the name in lower case; the entry holds it in upper case.
  EXPECT_STREQ(L(1).ops[0].name, "SRC");
  EXPECT_NE(L(1).flags & kLayerFlagOpLog, 0u);
  EXPECT_TRUE(HasLine(
      10, "sp_mix_file_to_sprite 1, 0, 2, 4, 2, " + std::to_string(static_cast<i32>(Str(3, "src"))) + ", 0, 1, 0"))
      << Lines(10);
  std::snprintf(ctx->memory.strings[3], kStringRegisterSize, "%s", "other");  // the entry kept the name
  // Source rows T R G B and R T G T land on rows 2 and 3. Each T lets the black through, giving K
  // R G B and R K G K.
  ExpectAndReplay(1, {K, K, K, K, K, K, K, K, K, R, G, B, R, K, G, K});
}

TEST_F(ImageOpTest, BitbltCopiesALayerBlockAlphaIncluded) {
  Picture(1, "DEST", dest);
  Picture(2, "SRC", src);
  // Source (2, 0) 2 x 3 onto dest (1, 1).
  ASSERT_EQ(Cmd("sp_bitblt", {1, 1, 1, 2, 3, 2, 2, 0, 4}), 1u) << Lines(0);
  EXPECT_EQ(L(1).ops[4].kind, 2u);
  EXPECT_EQ(L(1).ops[4].source, 2u);
  // The source block is B W, G B, G T from top to bottom and lands in columns 1 and 2 of rows 1 to
  // 3. Its T replaces the black texel at (2, 3), where the mix would have kept it.
  ExpectAndReplay(1, {K, K, K, K, K, B, W, K, K, G, B, K, K, G, T, K});
}

TEST_F(ImageOpTest, BitbltFileCopiesAFileBlock) {
  Picture(1, "DEST", dest);
  box.writeGameFile("SRC.png", advtest::PngBytes(src, 4, 4));
  ASSERT_EQ(Cmd("sp_bitblt_file", {1, 2, 2, 2, 2, Str(3, "src"), 0, 0, 1}), 1u) << Lines(0);
  EXPECT_EQ(L(1).ops[1].kind, 3u);
  // The block R G, T R fills the bottom right corner. Like the layer copy, and unlike the mix, it
  // carries the T over.
  ExpectAndReplay(1, {K, K, K, K, K, K, K, K, K, K, R, G, K, K, T, R});
}

TEST_F(ImageOpTest, MaskSetsAlphaFromTheGreyPicture) {
  Picture(1, "DEST", {W, W, W, W, R, R, R, R, G, G, G, G, B, B, B, B});
  // Rows 2 and 3 of the mask differ from the first two and lie outside the 4 x 2 block used. A
  // reader that took the file upside down would bring them in and miss the expected table.
  box.writeGameFile("MASK.tga", GreyTga({0, 64, 128, 255, 0, 64, 128, 255, 255, 255, 0, 0, 1, 2, 3, 4}, 4, 4));
  ASSERT_EQ(Cmd("sp_set_mask", {1, 0, 1, 4, 2, Str(3, "mask"), 0, 0, 2}), 1u) << Lines(0);
  EXPECT_EQ(L(1).ops[2].kind, 4u);
  // Grey replaces the alpha byte and leaves the colour alone: 64 over R gives 0x40FF0000, and 255
  // gives R unchanged. Rows 0 and 3 are outside the rectangle.
  ExpectAndReplay(
      1, {W, W, W, W, 0x00FF0000, 0x40FF0000, 0x80FF0000, R, 0x0000FF00, 0x4000FF00, 0x8000FF00, G, B, B, B, B});
}

TEST_F(ImageOpTest, MaskThatIsNotATgaFailsAndStaysLogged) {
  Picture(1, "DEST", dest);
  box.writeGameFile("NOTTGA.tga", "PNG? no, just words that are no picture at all");
  EXPECT_EQ(Cmd("sp_set_mask", {1, 0, 0, 4, 4, Str(3, "nottga"), 0, 0, 0}), 0u);
  // The entry is written although the operation itself fails, so a 0 from the command does not
  // mean that the log is untouched.
  EXPECT_EQ(L(1).ops[0].kind, 4u) << "tried again after a load";
  EXPECT_EQ(Texels(1), dest);
  EXPECT_EQ(Cmd("sp_set_mask", {1, 0, 0, 4, 4, Str(3, "absent"), 0, 0, 0}), 0u);
}

TEST_F(ImageOpTest, DeleteNoAlphaClearsByAlpha) {
  // Alphas sit right beside both limits: 0 and 1 for the first command, 0xFE and 0xFF for the
  // second.
  const Pixels mixed{0x00123456, 0x01123456, 0x80123456, 0xFF123456, R, T, G, 0xFE00FF00,
                     R,          R,          R,          R,          B, B, B, 0x7F0000FF};
  Picture(1, "MIXED", mixed);
  ASSERT_EQ(Cmd("sp_delete_no_alpha", {1, 0, 0, 4, 1, 0}), 1u);
  EXPECT_EQ(Texels(1)[0], 0u) << "alpha 0 is cleared to 0";
  EXPECT_EQ(Texels(1)[1], 0x01123456u);
  // This variant clears what is not fully opaque. Its rectangle starts at row 1, so 0x01123456 and
  // 0x80123456 in row 0 survive, while 0xFE00FF00 and 0x7F0000FF become 0.
  ASSERT_EQ(Cmd("sp_delete_no_alpha255", {1, 0, 1, 4, 3, 1}), 1u);
  EXPECT_EQ(L(1).ops[1].kind, 9u);
  EXPECT_TRUE(HasLine(10, "sp_delete_no_alpha255 1, xywh(0, 1, 4, 3), 1")) << Lines(10);
  ExpectAndReplay(1, {0, 0x01123456, 0x80123456, 0xFF123456, R, T, G, 0, R, R, R, R, B, B, B, 0});
}

TEST_F(ImageOpTest, ChannelCopyMovesOneByte) {
  Picture(1, "DEST", {W, W, W, W, W, W, W, W, W, W, W, W, W, W, W, W});
  Picture(2, "SRC", {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, K, K, K, K, K, K, K, K, K, K, K, K});
  // The source's red (2) into the destination's blue (0), row 0 into row 3.
  ASSERT_EQ(Cmd("sp_channel_copy", {1, 0, 3, 4, 1, 0, 2, 0, 0, 2, 5}), 1u) << Lines(0);
  // For this kind the entry keeps the destination channel in extra1 and the source channel in
  // extra2.
  EXPECT_EQ(L(1).ops[5].extra1, 0);
  EXPECT_EQ(L(1).ops[5].extra2, 2);
  EXPECT_TRUE(HasLine(10, "sp_channel_copy 1, xywhc(0, 3, 4, 1, 0), 2, xyc(0, 0, 2)")) << Lines(10);
  // The red bytes of the source row are 10, 40, 70 and A0. Each replaces the lowest byte of a
  // white texel, so the first becomes 0xFFFFFF10.
  ExpectAndReplay(1, {W, W, W, W, W, W, W, W, W, W, W, W, 0xFFFFFF10, 0xFFFFFF40, 0xFFFFFF70, 0xFFFFFFA0});
  // A channel outside the pixel's four bytes is not treated as a range error: the command still
  // returns 1 and the pixels stay as they were.
  for (const i64 channel : {4, -1}) {
    const Pixels before = Texels(1);
    EXPECT_EQ(Cmd("sp_channel_copy", {1, 0, 0, 4, 4, channel, 2, 0, 0, 0, 6}), 1u);
    EXPECT_EQ(Texels(1), before) << "channel " << channel << " is no channel";
  }
}

TEST_F(ImageOpTest, FiltersAreLoggedAndReplayed) {
  Picture(1, "SRC", src);
  Picture(2, "DEST", dest);
  Picture(3, "DEST3", dest);
  Picture(4, "DEST4", dest);
  Picture(5, "DEST5", dest);
  Picture(6, "SELF", src);
  ASSERT_EQ(Cmd("sp_alpha_copy", {2, 1, 300, 0}), 1u);  // alpha clamped to 255 when run
  // At full alpha this is a plain copy: even the transparent texels of the source replace the
  // black ones.
  EXPECT_EQ(Texels(2), src);
  ASSERT_EQ(Cmd("sp_gaussblur", {3, 1, 2, 7}), 1u);
  EXPECT_TRUE(HasLine(10, "sp_boxblur  3, 1, 2")) << "the trace keeps its old name";
  ASSERT_EQ(Cmd("sp_motionblur", {4, 1, 3, -1024, 4, 0}), 1u);
  ASSERT_EQ(Cmd("sp_boxblur", {5, 1, 1, 1, 2, 3}), 1u);
  ASSERT_EQ(Cmd("sp_boxblur", {6, 6, 1, 1, 1, 0}), 1u) << "a layer blurred into itself";
  // The motion blur has no rectangle, so its parameters 3, -1024 and 4 are stored in the entry's
  // destY, srcX and srcY.
  const ImageOp& m = L(4).ops[0];
  EXPECT_EQ((std::vector<i32>{m.kind == 13u, static_cast<i32>(m.source), m.destX, m.destY, m.srcX, m.srcY}),
            (std::vector<i32>{1, 1, 4, 3, -1024, 4}));
  std::vector<Pixels> before;
  for (u32 layer = 2; layer <= 6; ++layer) before.push_back(Texels(layer));
  // Index i stands for layer i + 2. Layer 2 is left out because its exact content was checked
  // above. Blur results are not compared with a table, just shown to have changed something.
  for (std::size_t i = 1; i < before.size(); ++i) EXPECT_NE(before[i], dest) << "layer " << i + 2 << " changed";
  // Layer 6 started as src, not dest, so the loop above proves nothing about it and it needs this
  // check of its own.
  EXPECT_NE(before[4], src);
  layertest::LayerSaveRoundTrip(*ctx);
  for (u32 layer = 2; layer <= 6; ++layer) EXPECT_EQ(Texels(layer), before[layer - 2]) << "layer " << layer;
}

TEST_F(ImageOpTest, HugeBlurParametersAreBounded) {
  Picture(1, "SRC", src);
  Picture(2, "DEST", dest);
  // These values would overflow or run for ages if used as radii or counts unbounded. The test
  // asks that each call returns 1 and that the sprite keeps its 16 texels, not for particular
  // pixels.
  for (const i64 p : {INT32_MAX, INT32_MIN, -1, 1 << 20}) {
    EXPECT_EQ(Cmd("sp_boxblur", {2, 1, p, p, p, 0}), 1u);
    EXPECT_EQ(Cmd("sp_gaussblur", {2, 1, p, 1}), 1u);
    EXPECT_EQ(Cmd("sp_motionblur", {2, 1, p, p, p, 2}), 1u);
  }
  EXPECT_EQ(Texels(2).size(), 16u);
}

// ---- fast-forward, kinds, ranges ------------------------------------------------

TEST_F(ImageOpTest, LoggedWhileFastForwardingIsDrawnByTheReplay) {
  Picture(1, "DEST", dest);
  Picture(2, "SRC", src);
  // The flag suppresses the drawing but not the log entry, so a layer skipped over still gets its
  // picture when a save is loaded.
  ctx->flags.sceneSkip = 1;
  ASSERT_EQ(Cmd("sp_bitblt", {1, 0, 0, 4, 4, 2, 0, 0, 0}), 1u);
  ctx->flags.sceneSkip = 0;
  EXPECT_EQ(Texels(1), dest) << "not drawn while fast-forwarding";
  EXPECT_EQ(L(1).ops[0].kind, 2u);
  layertest::LayerSaveRoundTrip(*ctx);
  EXPECT_EQ(Texels(1), src);
}

TEST_F(ImageOpTest, ANewOperationReplacesTheEntrysKind) {
  Picture(1, "DEST", dest);
  Picture(2, "SRC", src);
  box.writeGameFile("OTHER.png", advtest::PngBytes(Pixels(16, G), 4, 4));
  ASSERT_EQ(Cmd("sp_mix_file_to_sprite", {1, 0, 0, 4, 4, Str(3, "other"), 0, 0, 0}), 1u);
  ASSERT_EQ(Cmd("sp_bitblt", {1, 0, 0, 4, 4, 2, 0, 0, 0}), 1u);
  // Entry 0 already held kind 1. Combining the bits would give 3, the kind of sp_bitblt_file, and
  // the replay would run a different operation.
  EXPECT_EQ(L(1).ops[0].kind, 2u) << "kind 2, not 1 | 2";
  // The file name of the mix must go too, as the new operation takes its pixels from a layer.
  EXPECT_EQ(L(1).ops[0].name[0], '\0');
  layertest::LayerSaveRoundTrip(*ctx);
  EXPECT_EQ(Texels(1), src) << "the replay runs only the later copy";

  Picture(5, "CHILD", dest);
  ASSERT_EQ(Cmd("sp_set_child", {1, 5, 0, 0, 3}), 1u);
  ASSERT_EQ(Cmd("sp_delete_no_alpha", {1, 0, 0, 4, 4, 3}), 1u);
  // The child link is a flag beside the kind in the same field. A new operation replaces the kind,
  // 7 here, and must keep the flag, or the layer would lose its child.
  EXPECT_EQ(L(1).ops[3].kind, kImageOpChildLink | 7u) << "the child link stays";
}

TEST_F(ImageOpTest, RangesOfLayersAndEntriesAreRefused) {
  Picture(1, "DEST", dest);
  Picture(2, "SRC", src);
  const struct {
    const char* command;
    std::vector<i64> args;
    // The offending value, which the logged range line has to quote.
    i32 named;
  } cases[] = {
      {"sp_bitblt", {128, 0, 0, 4, 4, 2, 0, 0, 0}, 128},
      {"sp_bitblt", {1, 0, 0, 4, 4, -1, 0, 0, 0}, -1},
      {"sp_bitblt", {1, 0, 0, 4, 4, 2, 0, 0, 8}, 8},
      {"sp_bitblt", {1, 0, 0, 4, 4, 2, 0, 0, -1}, -1},
      {"sp_mix_file_to_sprite", {1, 0, 0, 4, 4, 5, 0, 0, 9}, 9},
      {"sp_bitblt_file", {-3, 0, 0, 4, 4, 5, 0, 0, 0}, -3},
      {"sp_set_mask", {1, 0, 0, 4, 4, 5, 0, 0, 100}, 100},
      {"sp_boxblur", {1, 300, 1, 1, 1, 0}, 300},
      {"sp_gaussblur", {1, 2, 1, 8}, 8},
      {"sp_alpha_copy", {999, 2, 1, 0}, 999},
      {"sp_motionblur", {1, 2, 1, 1, 1, -1}, -1},
      {"sp_channel_copy", {1, 0, 0, 4, 4, 0, 128, 0, 0, 0, 0}, 128},
      {"sp_delete_no_alpha", {1, 0, 0, 4, 4, 8}, 8},
      {"sp_delete_no_alpha255", {128, 0, 0, 4, 4, 0}, 128},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or a line left by an earlier case with the same value would satisfy
    // the check.
    qel::LogClear();
    // Pushed last to first, so the first argument ends on top of the stack.
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) AdvStackPush(*ctx, static_cast<i32>(*it));
    EXPECT_EQ(advtest::CommandFor(c.command)(*ctx), 0u) << c.command << " " << c.named;
    // A refused command must still take all its arguments, or the leftovers would be read by the
    // next command.
    EXPECT_EQ(ctx->memory.stackCount, 0u);
    EXPECT_TRUE(HasLine(0, RangeLine(c.named))) << c.command << Lines(0);
  }
  for (const ImageOp& op : L(1).ops) EXPECT_EQ(op.kind, 0u);
  EXPECT_EQ(Texels(1), dest);
}

TEST_F(ImageOpTest, EmptyLayersAndNoPictureLogNothing) {
  Picture(1, "DEST", dest);
  // An empty layer within the range is no error: the command returns 1, does nothing and leaves no
  // entry.
  EXPECT_EQ(Cmd("sp_bitblt", {1, 0, 0, 4, 4, 9, 0, 0, 0}), 1u) << "an empty source";
  EXPECT_EQ(Cmd("sp_bitblt", {9, 0, 0, 4, 4, 1, 0, 0, 0}), 1u) << "an empty destination";
  EXPECT_EQ(Cmd("sp_mix_file_to_sprite", {1, 0, 0, 4, 4, kNone, 0, 0, 0}), 1u);
  EXPECT_EQ(Cmd("sp_gaussblur", {1, 9, 3, 0}), 1u);
  EXPECT_EQ(L(1).flags & kLayerFlagOpLog, 0u);
  EXPECT_EQ(L(9).flags, 0u);
}

TEST_F(ImageOpTest, RectanglesOutsideTheSpriteAreClipped) {
  Picture(1, "DEST", dest);
  Picture(2, "SRC", src);
  // Columns are destination x, y, width and height, then source x, y. The INT32_MAX row makes x +
  // width overflow 32 bits, and the INT32_MIN row does the same for offsets moved further down.
  const std::vector<std::vector<i64>> rects = {
      {-2, -2, 4, 4, 0, 0},
      {3, 3, 100, 100, 0, 0},
      {0, 0, 4, 4, -8, 2},
      {0, 0, -4, -4, 0, 0},
      {INT32_MAX, 0, INT32_MAX, 4, 0, 0},
      {0, 0, 4, 4, INT32_MIN, INT32_MIN},
  };
  for (const auto& r : rects) {
    EXPECT_EQ(Cmd("sp_bitblt", {1, r[0], r[1], r[2], r[3], 2, r[4], r[5], 0}), 1u);
    EXPECT_EQ(Cmd("sp_delete_no_alpha255", {1, r[0], r[1], r[2], r[3], 1}), 1u);
    EXPECT_EQ(Cmd("sp_channel_copy", {1, r[0], r[1], r[2], r[3], 1, 2, r[4], r[5], 3, 2}), 1u);
  }
  EXPECT_EQ(Texels(1).size(), 16u);
  // (-2, -2) 4 x 4: only its bottom-right 2 x 2, source (2, 2) on, lands.
  Picture(3, "DEST3", dest);
  ASSERT_EQ(Cmd("sp_bitblt", {3, -2, -2, 4, 4, 2, 0, 0, 0}), 1u);
  // Cutting two columns and rows off the destination must move the source start by the same two,
  // so G T and W W land at the corner, not R G and T R.
  EXPECT_EQ(Texels(3), (Pixels{G, T, K, K, W, W, K, K, K, K, K, K, K, K, K, K}));
}

// ---- raw buffers -----------------------------------------------------------------

class RawBufferTest : public ImageOpTest {
 protected:
  // Locks the layer into TempMemory 10 (token) and 11 (pitch in bytes).
  u32 Lock(u32 layer) {
    // Both variables are overwritten by the next Lock, so a test that locks two layers has to keep
    // the returned tokens.
    EXPECT_EQ(Cmd("sp_lock_ptr", {layer, 10, 11}), 1u);
    return static_cast<u32>(ctx->memory.TempMemory[10]);
  }
  i32 Peek(const char* command, i64 layer, i64 token, i64 offset) {
    // The preset value makes a 0 meaningful: the command must have stored it, not left the result
    // alone.
    AdvResultSet(*ctx, 12345);
    EXPECT_EQ(Cmd(command, {layer, token, offset}), 1u);
    return Result();
  }
};

TEST_F(RawBufferTest, PeekAndPokeInsideTheLockedBuffer) {
  Picture(1, "SRC", src);
  const u32 token = Lock(1);
  EXPECT_NE(token, 0u);
  EXPECT_EQ(ctx->memory.TempMemory[11], 16) << "4 pixels of 4 bytes a row";
  // Offsets count bytes, so 4 is the start of pixel 1.
  EXPECT_EQ(static_cast<u32>(Peek("sp_peek32", 1, token, 4)), G);
  EXPECT_EQ(Peek("sp_peek8", 1, token, 2), 0xFF) << "red's byte 2 of pixel 0";
  EXPECT_EQ(Peek("sp_peek8", 1, token, 63), 0xFF);
  EXPECT_EQ(Cmd("sp_poke32", {1, token, 60, static_cast<i64>(0x11223344)}), 1u);
  EXPECT_EQ(Result(), 1);
  // Just the low byte of the value is stored: 0x1AB writes 0xAB.
  EXPECT_EQ(Cmd("sp_poke8", {1, token, 0, 0x1AB}), 1u);
  EXPECT_EQ(Peek("sp_peek8", 1, token, 0), 0xAB);
  EXPECT_EQ(static_cast<u32>(Peek("sp_peek32", 1, token, 60)), 0x11223344u);
  // Bytes 1 to 3 of pixel 0 are 00 FF FF and the first byte of G is 00. Read low byte first, they
  // make 0x00FFFF00.
  EXPECT_EQ(static_cast<u32>(Peek("sp_peek32", 1, token, 1)), 0x00FFFF00u) << "an unaligned word spans two pixels";
  ASSERT_EQ(Cmd("sp_unlock_ptr", {1}), 1u);
  EXPECT_EQ(Texels(1)[15], 0x11223344u);
  EXPECT_EQ(Texels(1)[0], 0xFFFF00ABu);
}

TEST_F(RawBufferTest, OffendingAccessesAreRefused) {
  Picture(1, "SRC", src);
  Picture(2, "DEST", dest);
  const u32 token = Lock(1);
  const u32 other = Lock(2);
  // The buffer has 16 x 4 = 64 bytes. A word at 61 would need bytes 61 to 64, one too many.
  const struct {
    const char* why;
    i64 layer, token, offset;
  } cases[] = {
      {"past the end", 1, token, 64},
      {"the last word past the end", 1, token, 61},
      {"negative", 1, token, -1},
      {"far negative", 1, token, INT32_MIN},
      {"forged", 1, token ^ 1, 0},
      {"zero", 1, 0, 0},
      {"another layer's token", 1, other, 0},
      {"a layer without it", 3, token, 0},
      {"a layer out of range", 128, token, 0},
      {"a negative layer", -1, token, 0},
  };
  const Pixels before = Texels(1);
  for (const auto& c : cases) {
    EXPECT_EQ(Peek("sp_peek32", c.layer, c.token, c.offset), 0) << c.why;
    // Offset 61 is valid for a single byte, so the byte commands get 64 in that case.
    EXPECT_EQ(Peek("sp_peek8", c.layer, c.token, c.offset == 61 ? 64 : c.offset), 0) << c.why;
    AdvResultSet(*ctx, 7);
    EXPECT_EQ(Cmd("sp_poke32", {c.layer, c.token, c.offset, -1}), 1u);
    EXPECT_EQ(Result(), 0) << c.why;
    EXPECT_EQ(Cmd("sp_poke8", {c.layer, c.token, c.offset == 61 ? 64 : c.offset, -1}), 1u);
  }
  EXPECT_EQ(Texels(1), before) << "nothing written";
  ASSERT_EQ(Cmd("sp_unlock_ptr", {1}), 1u);
  EXPECT_EQ(Peek("sp_peek8", 1, token, 0), 0) << "after the unlock";
  const u32 again = Lock(1);
  EXPECT_NE(again, token) << "a new lock, a new token";
  EXPECT_EQ(Peek("sp_peek8", 1, token, 0), 0) << "the old token stays dead";
  // The token is tied to the sprite that was locked, not to the layer number, so replacing the
  // picture ends it without an unlock.
  Picture(1, "SRC", src);  // a new picture on the layer
  EXPECT_EQ(Peek("sp_peek8", 1, again, 0), 0) << "the lock was on the old sprite";
}

TEST_F(RawBufferTest, LockRefusesBadVariablesAndSkipsWhileFastForwarding) {
  Picture(1, "SRC", src);
  EXPECT_EQ(Cmd("sp_lock_ptr", {1, 4096, 11}), 0u);
  EXPECT_TRUE(HasLine(0, RangeLine(4096)));
  EXPECT_EQ(Cmd("sp_lock_ptr", {1, 10, -1}), 0u);
  // A non-zero start value shows that the command itself writes the 0.
  ctx->memory.TempMemory[10] = 99;
  ctx->flags.sceneSkip = 1;
  EXPECT_EQ(Cmd("sp_lock_ptr", {1, 10, 11}), 1u);
  EXPECT_EQ(ctx->memory.TempMemory[10], 0) << "zeroed, no lock";
  ctx->flags.sceneSkip = 0;
  EXPECT_EQ(Cmd("sp_lock_ptr", {20, 10, 11}), 1u);
  EXPECT_EQ(ctx->memory.TempMemory[10], 0) << "an empty layer gives no buffer";
}

TEST_F(RawBufferTest, MemCopyStaysInsideBothBuffers) {
  Picture(1, "SRC", src);
  Picture(2, "DEST", dest);
  const u32 s = Lock(1), d = Lock(2);
  ASSERT_EQ(Cmd("sp_mem_copy", {2, d, 8, 1, s, 0, 8}), 1u);
  EXPECT_EQ(Result(), 1);
  // Eight bytes are two pixels: R and G arrive at byte 8, which is pixel 2.
  EXPECT_EQ(Texels(2), (Pixels{K, K, R, G, K, K, K, K, K, K, K, K, K, K, K, K}));
  ASSERT_EQ(Cmd("sp_mem_copy", {1, s, 4, 1, s, 0, 12}), 1u) << "overlapping, within one buffer";
  EXPECT_EQ(Texels(1)[1], R);
  // Row 0 must become R R G B. A plain forward copy would read pixels it had just overwritten and
  // leave R here.
  EXPECT_EQ(Texels(1)[3], B);
  const Pixels before1 = Texels(1), before2 = Texels(2);
  // In turn: destination end, source end, a count over 64, a negative count, a negative offset, a
  // forged token, another layer's token, and an offset plus count that wraps to -2 in 32 bits and
  // would pass a plain upper bound.
  for (const auto& args : std::vector<std::vector<i64>>{{2, d, 60, 1, s, 0, 8},
                                                        {2, d, 0, 1, s, 60, 8},
                                                        {2, d, 0, 1, s, 0, 65},
                                                        {2, d, 0, 1, s, 0, -1},
                                                        {2, d, -4, 1, s, 0, 4},
                                                        {2, d, 0, 1, s ^ 7, 0, 4},
                                                        {2, s, 0, 1, s, 0, 4},
                                                        {2, d, 0, 1, s, INT32_MAX, INT32_MAX}}) {
    AdvResultSet(*ctx, 7);
    ASSERT_EQ(Call(advtest::CommandFor("sp_mem_copy"), {args[0], args[1], args[2], args[3], args[4], args[5], args[6]}),
              1u);
    EXPECT_EQ(Result(), 0);
  }
  EXPECT_EQ(Texels(1), before1);
  EXPECT_EQ(Texels(2), before2);
}

TEST_F(RawBufferTest, PixelRingCopyWrapsTheSource) {
  // A 4 x 1 source: its ring is 16 bytes.
  box.writeGameFile("RING.png", advtest::PngBytes({0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}, 4, 1));
  ASSERT_EQ(Cmd("sp_set_ex", {Str(14, "ring"), 1, 0, 0, 0}), 1u);
  Picture(2, "DEST", dest);
  const u32 s = Lock(1), d = Lock(2);
  // Source offsets are bytes, counts are pixels. Offset 8 starts at pixel 2 and gives 3, 4, 1, 2.
  // Offset 24 is taken as 24 - 16 = 8. Offset 14 has two bytes left in the ring, less than a
  // pixel, so reading starts again at pixel 1's value.
  const struct {
    i64 destOffset, srcOffset, count;
    std::vector<u8> firstBytes;  // byte 0 of dest pixels 0..5 after the copy
  } cases[] = {
      {0, 8, 4, {3, 4, 1, 2, 0, 0}},  {0, 0, 6, {1, 2, 3, 4, 1, 2}},
      {4, 12, 3, {0, 4, 1, 2, 0, 0}}, {0, 24, 2, {3, 4, 0, 0, 0, 0}},  // beyond the ring once: taken round
      {0, 14, 2, {1, 2, 0, 0, 0, 0}},                                  // no whole pixel left: from the start
  };
  for (const auto& c : cases) {
    // Blanks the destination to 0, so that untouched pixels read 0 and a copied alpha of 0xFF
    // would show in the upper bytes.
    ASSERT_EQ(Cmd("sp_paint", {2, kNone, 0, 0, 0, 0}), 1u);
    ASSERT_EQ(Cmd("sp_copy_pixels", {2, d, c.destOffset, 1, s, c.srcOffset, c.count}), 1u);
    EXPECT_EQ(Result(), 1) << c.srcOffset;
    const Pixels px = Texels(2);
    std::vector<u8> got;
    for (int i = 0; i < 6; ++i) got.push_back(static_cast<u8>(px[static_cast<std::size_t>(i)] & 0xFF));
    EXPECT_EQ(got, c.firstBytes) << "offset " << c.srcOffset << " count " << c.count;
    EXPECT_EQ(px[0] >> 8, 0u) << "only byte 0 of each pixel is written";
  }
  // A run past the destination is refused whole; so are bad offsets.
  ASSERT_EQ(Cmd("sp_paint", {2, kNone, 0, 0, 0, 0}), 1u);
  // 17 pixels need 68 bytes of 64. Source offset 32 is two whole rings on, and just one is taken
  // round.
  for (const auto& args : std::vector<std::vector<i64>>{{2, d, 0, 1, s, 0, 1000000},
                                                        {2, d, 0, 1, s, 0, 17},
                                                        {2, d, 63, 1, s, 0, 2},
                                                        {2, d, 0, 1, s, 32, 1},
                                                        {2, d, 0, 1, s, -4, 1},
                                                        {2, d, 0, 1, s, 0, -1},
                                                        {2, d ^ 1, 0, 1, s, 0, 1}}) {
    AdvResultSet(*ctx, 7);
    ASSERT_EQ(
        Call(advtest::CommandFor("sp_copy_pixels"), {args[0], args[1], args[2], args[3], args[4], args[5], args[6]}),
        1u);
    EXPECT_EQ(Result(), 0) << args[5] << " " << args[6];
  }
  EXPECT_EQ(Texels(2), Pixels(16, 0u));
  // Bytes 60 to 63 end exactly at the buffer's end, the furthest a copy may reach.
  ASSERT_EQ(Cmd("sp_copy_pixels", {2, d, 60, 1, s, 0, 1}), 1u);
  EXPECT_EQ(Result(), 1) << "the last pixel of the destination";
}

// ---- paint, alpha fill and single pixels --------------------------------------------

TEST_F(ImageOpTest, PaintFillsTheRectOrTheWholeSpriteAndForgetsTexts) {
  Picture(1, "SRC", src);
  ASSERT_EQ(Cmd("sp_paint", {1, Str(3, "#80FF0000"), 1, 1, 3, 2}), 1u);
  EXPECT_TRUE(HasLine(10, "sp_paint 1, 0x80FF0000, 1, 1, 3, 2")) << Lines(10);
  Pixels expected = src;
  // The last two arguments are the right and bottom edges, exclusive, not a size: 1, 1, 3, 2
  // covers x 1 and 2 in row 1, which are indexes 5 and 6.
  expected[5] = expected[6] = 0x80FF0000u;
  EXPECT_EQ(Texels(1), expected);
  LayerExText text{};
  text.one = 1;
  text.text = "kept?";
  L(1).texts->push_back(text);
  // Four zeros mean the whole sprite. Texts recorded on the layer are dropped with it, since the
  // paint has covered them.
  ASSERT_EQ(Cmd("sp_paint", {1, Str(3, "#FF00FF00"), 0, 0, 0, 0}), 1u);
  EXPECT_EQ(Texels(1), Pixels(16, G));
  EXPECT_TRUE(L(1).texts->empty());
  ASSERT_EQ(Cmd("sp_paint", {1, kNone, 0, 0, 0, 0}), 1u);
  // Without a colour string the paint clears to transparent, which other tests use to blank a
  // layer.
  EXPECT_EQ(Texels(1), Pixels(16, 0u));
  EXPECT_EQ(Cmd("sp_paint", {128, kNone, 0, 0, 0, 0}), 0u);
}

TEST_F(ImageOpTest, FillAlphaSetsOnlyTheAlphaByte) {
  Picture(1, "SRC", src);
  // The value is cut to its low byte, 0xC0. Transparent texels change as well: T becomes
  // 0xC0000000.
  ASSERT_EQ(Cmd("sp_fill_alpha", {1, 0x1C0}), 1u);
  Pixels expected;
  for (const u32 p : src) expected.push_back((p & 0x00FFFFFFu) | 0xC0000000u);
  EXPECT_EQ(Texels(1), expected);
  EXPECT_EQ(Cmd("sp_fill_alpha", {9, 0}), 1u) << "an empty layer";
}

TEST_F(ImageOpTest, SinglePixels) {
  Picture(1, "SRC", src);
  ASSERT_EQ(Cmd("sp_get_pixel", {1, 1, 0}), 1u);
  EXPECT_EQ(static_cast<u32>(Result()), G);
  ASSERT_EQ(Cmd("sp_set_pixel", {1, 3, 3, static_cast<i64>(0x12345678)}), 1u);
  EXPECT_EQ(Texels(1)[15], 0x12345678u);
  EXPECT_TRUE(HasLine(10, "sp_set_pixel  1, 3, 3, (hex)12345678")) << Lines(10);
  ASSERT_EQ(Cmd("sp_set_pixel", {1, 4, 0, 0}), 1u) << "outside the texture: ignored";
  // A position outside the picture reads as 0 and the command still succeeds.
  ASSERT_EQ(Cmd("sp_get_pixel", {1, -1, 0}), 1u);
  EXPECT_EQ(Result(), 0);
  ctx->flags.sceneSkip = 1;
  ASSERT_EQ(Cmd("sp_get_pixel", {1, 1, 0}), 1u);
  EXPECT_EQ(Result(), 0) << "not read while fast-forwarding";
  ASSERT_EQ(Cmd("sp_set_pixel", {1, 0, 0, 0}), 1u);
  EXPECT_EQ(Texels(1)[0], R) << "not written while fast-forwarding";
  ctx->flags.sceneSkip = 0;
  // Unlike the block operations, the single-pixel commands treat an empty layer as an error: they
  // return 0 and log the call.
  EXPECT_EQ(Cmd("sp_get_pixel", {9, 1, 2}), 0u);
  EXPECT_TRUE(HasLine(0, "error, sp_get_pixel  9, 1, 2")) << Lines(0);
  EXPECT_EQ(Cmd("sp_set_pixel", {9, 1, 2, 255}), 0u);
  EXPECT_TRUE(HasLine(0, "error, sp_set_pixel  9, 1, 2, (hex)000000FF")) << Lines(0);
}

}  // namespace
