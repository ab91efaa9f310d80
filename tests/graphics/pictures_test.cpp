// Picture loading by name (colour pictures, the extension order, fast-forward
// info sprites, load errors) and the picture table "graphic.dat".
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/game_context.h"
#include "graphics/draw_queue.h"
#include "graphics/graphic_slots.h"
#include "graphics/pictures.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_list.h"
#include "platform/qel/qel_memory.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "save/snapshot.h"
#include "support/graphic_dat_builder.h"
#include "support/picture_files.h"
#include "support/qel_readback.h"
#include "support/sandbox.h"

namespace {

using advtest::LinesWith;
using advtest::Pixels;

// Fills the whole picture with one colour, so a test can tell which file was loaded from its
// pixels. The default size gives the four pixels that the extension test compares.
std::string Png(u32 argb, int w = 2, int h = 2) {
  return advtest::PngBytes(std::vector<u32>(static_cast<std::size_t>(w) * h, argb), w, h);
}

// Our container around a PNG: "PGD1" a whole picture, "PGD3" a patch over
// the base picture named at offset 14.
std::string Pgd(const char* magic, const std::string& base, const std::string& png) {
  std::string b(magic, 4);
  // Ten filler bytes after the four of the magic bring the base name to offset 14. It takes 32
  // bytes, so the PNG starts at offset 46.
  b.append(10, '\0');
  std::string name = base.substr(0, 32);
  // Pads short names with NULs. A name of 32 characters fills the field and has no NUL, so the PNG
  // bytes follow it directly.
  name.resize(32, '\0');
  return b + name + png;
}

// Gives each test a fresh slot pool, render and game context. The context is also set globally, so
// it has to be unset before the object goes away.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::LogClear();
    // The pool outlives a single test, so it is emptied both here and in TearDown to keep slots
    // from passing between tests.
    AdvGraphicSlotPoolReset();
    render = QelRenderInit();
    QelRenderSetActive(render);
    ctx = std::make_unique<GameContext>();
    ctx->callList = QelListCreate();
    AdvGameContextSet(ctx.get());
    qel::SetLastReadBytes("", 0);
  }
  void TearDown() override {
    AdvGameContextSet(nullptr);
    AdvGraphicDatFreeTable();
    // Runs while the context and the render still exist, because queued sprite releases need both.
    AdvDrawQueueFlush(*ctx);
    QelListRelease(ctx->callList);
    AdvGraphicSlotPoolReset();
    QelRenderUninit(render);
    qel::LogClear();
  }

  // The folder that game files are written to. It is built before SetUp runs and, being declared
  // first, destroyed after the context.
  advtest::Sandbox box;
  u32 render = 0;
  std::unique_ptr<GameContext> ctx;
};

// ---- picture loading ------------------------------------------------------

TEST_F(PictureTest, ColourNameMakesAPlainSpriteOrAnInfoSpriteWhileFastForwarding) {
  const u32 sprite = AdvSpriteLoad("#80FF0000", 64, 32, 4999);
  ASSERT_NE(sprite, 0u);
  EXPECT_EQ(Pixels(sprite), std::vector<u32>(64 * 32, 0x80FF0000));
  QelSpriteInfo info{};
  ASSERT_TRUE(QelSpriteGetInfo(sprite, &info));
  EXPECT_EQ(info.shown, 0u) << "nothing shows before the draw queue says so";
  EXPECT_EQ(info.priority, 4999);

  // Fast-forwarding swaps the picture for a sprite that only knows its size. Layout code still
  // gets 64 x 32, but there is nothing to lock.
  ctx->flags.sceneSkip = 1;
  const u32 fast = AdvSpriteLoad("#80FF0000", 64, 32, 4999);
  ASSERT_NE(fast, 0u);
  EXPECT_EQ(QelSpriteGetWidth(fast), 64);
  EXPECT_EQ(QelSpriteGetHeight(fast), 32);
  EXPECT_EQ(QelSpriteLock(fast, nullptr, nullptr), nullptr) << "no pixels";
}

// A size no real sprite can have gives nothing either way, so a layer loaded
// while fast-forwarding ends up as it would while playing.
TEST_F(PictureTest, AColourNameOfNoSizeGivesNoSpritePlayingOrFastForwarding) {
  // Zero in both, a negative height, and zero in one direction at a time, so a check of only one
  // side or of the product's sign is not enough.
  const std::pair<i32, i32> sizes[] = {{0, 0}, {2, -1}, {0, 8}, {8, 0}};
  for (bool fast : {false, true}) {
    ctx->flags.sceneSkip = fast ? 1 : 0;
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(testing::Message() << (fast ? "fast " : "playing ") << w << " x " << h);
      EXPECT_EQ(AdvSpriteLoad("#FF445566", w, h, 10), 0u);
    }
  }
  ctx->flags.sceneSkip = 1;
  // Guards against a size check that refuses too much: 1 x 1 has to pass where 0 does not.
  EXPECT_NE(AdvSpriteLoad("#FF445566", 1, 1, 10), 0u) << "the smallest real size still works";
}

TEST_F(PictureTest, ColourNamesTakeTheLow32BitsOfTheirDigits) {
  // Missing digits count as zero and not as opaque: "#FF" is blue with alpha 0, and "#" alone is a
  // valid name for fully transparent black.
  const struct {
    const char* name;
    u32 colour;
  } cases[] = {
      {"#FF", 0x000000FF},
      {"#ff00ff00", 0xFF00FF00},
      {"#1FF00FF00", 0xFF00FF00},  // nine digits: the top one falls off
      {"#", 0x00000000},
  };
  for (const auto& c : cases) {
    const u32 sprite = AdvSpriteLoad(c.name, 2, 1, 0);
    ASSERT_NE(sprite, 0u) << c.name;
    EXPECT_EQ(Pixels(sprite), std::vector<u32>(2, c.colour)) << c.name;
  }
  // 100000 * 100000 is ten thousand million pixels, more than 32 bits can count, so the size must
  // not wrap into one that looks possible.
  EXPECT_EQ(AdvSpriteLoad("#FFFFFFFF", 100000, 100000, 0), 0u) << "a size no texture can have";
}

struct OrderCase {
  const char* what;
  std::map<std::string, std::string> files;  // below the game folder
  u32 expected;                               // colour of the picture that loads
};

TEST_F(PictureTest, ExtensionsAreTriedInTheirFixedOrder) {
  // The picture files hold PNG bytes whatever their extension, bare or inside the container, so
  // the extension decides only the order of the search. The colour that comes back names the file
  // that won.
  const OrderCase cases[] = {
      {"tga before png", {{"o1/A.tga", Png(0xFF0000FF)}, {"o1/A.png", Png(0xFF00FF00)}}, 0xFF0000FF},
      {"png before jpg", {{"o2/A.png", Png(0xFF00FF00)}, {"o2/A.jpg", Png(0xFFFF0000)}}, 0xFF00FF00},
      {"pgd before png",
       {{"o3/A.pgd", Pgd("PGD1", "", Png(0xFF112233))}, {"o3/A.png", Png(0xFF00FF00)}},
       0xFF112233},
      {"an undecodable mpg is passed over", {{"o4/A.mpg", "not a movie"}, {"o4/A.bmp", Png(0xFF445566)}},
       0xFF445566},
      {"a broken tga is passed over like a missing one",
       {{"o5/A.tga", "broken"}, {"o5/A.jpg", Png(0xFF778899)}},
       0xFF778899},
  };
  int n = 0;
  for (const OrderCase& c : cases) {
    for (const auto& [path, bytes] : c.files) box.writeGameFile(path, bytes);
    // Each row has its own folder, so files of earlier rows cannot answer for it. The counter has
    // to keep step with the o1 to o5 in the table, and the name uses a backslash where the files
    // were written with a slash.
    const std::string name = "o" + std::to_string(++n) + "\\A";
    const u32 sprite = AdvSpriteLoad(name.c_str(), 0, 0, 0);
    ASSERT_NE(sprite, 0u) << c.what;
    EXPECT_EQ(Pixels(sprite), std::vector<u32>(4, c.expected)) << c.what;
  }
}

TEST_F(PictureTest, FastForwardMakesInfoSpritesFromTheFileHeader) {
  box.writeGameFile("B.png", Png(0xFF00FF00, 5, 3));
  // The second of the two skip flags. Either one is enough to get size-only sprites.
  ctx->flags.historySkip = 1;
  const u32 sprite = AdvSpriteLoad("B", 0, 0, 7);
  ASSERT_NE(sprite, 0u);
  // The size arguments were 0, so 5 and 3 can only come from the file. They differ, so swapped
  // sides would be noticed.
  EXPECT_EQ(QelSpriteGetWidth(sprite), 5);
  EXPECT_EQ(QelSpriteGetHeight(sprite), 3);
  EXPECT_EQ(QelSpriteLock(sprite, nullptr, nullptr), nullptr);
}

TEST_F(PictureTest, AMissingPictureIsLoggedByItsNameOrItsMissingBase) {
  EXPECT_EQ(AdvSpriteLoad("A", 0, 0, 0), 0u);
  EXPECT_EQ(LinesWith(0, "sprite load error [A]"), 1);

  // A differential picture whose base is missing names the base.
  box.writeGameFile("D.pgd", Pgd("PGD3", "BASE", Png(0xFF000000)));
  // Empties the log, so that the count below covers this load alone.
  qel::LogClear();
  EXPECT_EQ(AdvSpriteLoad("D", 0, 0, 0), 0u);
  // The file D itself exists, so the message names what is really absent and not the picture that
  // was asked for.
  EXPECT_EQ(LinesWith(0, "sprite base load error [BASE]"), 1);

  // A base name filling all 32 bytes is cut there, not read on into the PNG.
  const std::string longBase(32, 'L');
  box.writeGameFile("E.pgd", Pgd("PGD3", longBase, Png(0xFF000000)));
  qel::LogClear();
  EXPECT_EQ(AdvSpriteLoad("E", 0, 0, 0), 0u);
  EXPECT_EQ(LinesWith(0, "sprite base load error [" + longBase + "]"), 1);
}

TEST_F(PictureTest, ALoadedPictureIsComposedWhereItsSlotSaysOnceShown) {
  std::vector<u32> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
  box.writeGameFile("bg/P.png", advtest::PngBytes(px, 2, 2));
  GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 0);
  ASSERT_NE(slot, nullptr);
  slot->sprite = AdvSpriteLoad("bg\\P", 0, 0, 4999);
  ASSERT_NE(slot->sprite, 0u);
  slot->pos[0] = 10, slot->pos[1] = 20;
  slot->frame.shake[0] = 1;
  // Copies the slot's position and frame offset to the sprite: x is 10 + 1 = 11 and y is 20. The
  // sprite was loaded hidden, so it also has to be shown before the capture.
  AdvGraphicSlotSyncAll(*ctx);
  QelSpriteViewCtrl(slot->sprite, 1);

  const qel::Frame f = qel::CaptureFrame();
  ASSERT_GT(f.width, 12);
  // Packs the red, green and blue bytes of one pixel as 0xRRGGBB and drops alpha, since the
  // captured frame is already blended.
  auto at = [&](int x, int y) {
    const u8* p = &f.rgba[(static_cast<std::size_t>(y) * f.width + x) * 4];
    return u32{p[0]} << 16 | u32{p[1]} << 8 | u32{p[2]};
  };
  EXPECT_EQ(at(11, 20), 0xFF0000u);
  EXPECT_EQ(at(12, 20), 0x00FF00u);
  EXPECT_EQ(at(11, 21), 0x0000FFu);
  // Alpha 0x80 of 255 over black leaves 255 * 128 / 255 = 128, which is 0x80 in each channel.
  EXPECT_EQ(at(12, 21), 0x808080u) << "half-transparent white over black";
  // Column 10 is the position without the shake and column 13 lies just past the two-pixel
  // picture. Both stay black, so the picture was moved and not drawn twice or stretched.
  EXPECT_EQ(at(10, 20), 0u);
  EXPECT_EQ(at(13, 20), 0u);
}

// ---- the picture table ----------------------------------------------------

using advtest::DatRecord;
using advtest::GraphicDat;

const std::string kLongKey = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32: no NUL in the record
const std::string kLongFile(32, 'F');

// BG01 and BG02 share a first byte, so a lookup has to compare whole keys within a group. The
// other rows test fields filled to the last byte, flags of 0 and a first byte that is negative as
// a signed char.
std::vector<DatRecord> Records() {
  return {
      {.key = "BG01", .file = "BG01_ALT", .anime = "WAVE", .flags = 0x1FE000, .priority = 2, .renderMode = 1,
       .x = 30, .y = -20, .scale = 50, .colour = 0x80FF0000, .centreX = 4, .centreY = 5},
      {.key = kLongKey, .file = kLongFile, .anime = kLongFile, .flags = 0x2000, .renderMode = 3},
      {.key = "BG02", .flags = 0},
      {.key = "\x82\xa0" "ABC", .flags = 0x2000},  // CP932 hiragana a: first byte above 0x7F
  };
}

TEST_F(PictureTest, GraphicDatFindsRecordsPlainAndScrambled) {
  // The second round loads over the first table without freeing it, and the results must be the
  // same for both forms.
  for (bool scrambled : {false, true}) {
    const std::vector<u8> bytes = GraphicDat(Records(), scrambled);
    ASSERT_EQ(AdvGraphicDatLoadBytes(bytes.data(), static_cast<u32>(bytes.size())), 1u);
    GraphicDatRecord r{};
    ASSERT_EQ(AdvGraphicDatFind("BG01", &r), 1u) << scrambled;
    EXPECT_STREQ(r.file, "BG01_ALT");
    EXPECT_STREQ(r.anime, "WAVE");
    EXPECT_EQ(r.flags, 0x1FE000u);
    EXPECT_EQ(r.priority, 2);
    EXPECT_EQ(r.y, -20);
    EXPECT_EQ(r.colour, 0x80FF0000u);
    EXPECT_EQ(r.centreY, 5);

    // The stored key has no NUL, so the comparison has to stop after 32 bytes and not run on into
    // the next field.
    ASSERT_EQ(AdvGraphicDatFind(kLongKey.c_str(), &r), 1u) << "a 32-byte key without NUL matches";
    EXPECT_EQ(std::string(r.key), kLongKey);
    EXPECT_EQ(std::string(r.file), kLongFile) << "32-byte names are cut at 32";
    EXPECT_EQ(std::string(r.anime), kLongFile);
    EXPECT_EQ(r.renderMode, 3);

    EXPECT_EQ(AdvGraphicDatFind("BG03", &r), 0u) << "same first byte, other key";
    // The record still held the 32-byte key's data from the call above, so zero shows that a miss
    // does not leave old fields for the caller to use.
    EXPECT_EQ(r.flags, 0u) << "out is zeroed on a miss";
    EXPECT_EQ(AdvGraphicDatFind("bg01", &r), 0u) << "keys are upper case";
    // BG01 is a prefix of this name. A comparison that stopped at the end of the stored key would
    // accept it.
    EXPECT_EQ(AdvGraphicDatFind("BG01_LONGER", &r), 0u);
    EXPECT_EQ(AdvGraphicDatFind("BG02", &r), 1u) << "flags 0 is found";
    EXPECT_EQ(AdvGraphicDatFind("\x82\xa0" "ABC", &r), 1u) << "a first byte above 0x7F is taken unsigned";
    EXPECT_EQ(AdvGraphicDatFind("\xff" "X", &r), 0u) << "255 has no index entry";
  }
}

TEST_F(PictureTest, GraphicDatLoadsFromTheGameFolderAndIsOptional) {
  // Without the file, loading reports 0 and lookups simply find nothing, so a game can run without
  // a table.
  EXPECT_EQ(AdvGraphicDatLoad(*ctx), 0u);
  GraphicDatRecord r{};
  EXPECT_EQ(AdvGraphicDatFind("BG01", &r), 0u);
  const std::vector<u8> bytes = GraphicDat(Records(), true);
  box.writeGameFile("graphic.dat", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(AdvGraphicDatLoad(*ctx), 1u);
  EXPECT_EQ(AdvGraphicDatFind("BG01", &r), 1u);
  AdvGraphicDatFree(*ctx);
  // Freeing has to drop the lookup as well as the memory, or this call would read a released
  // table.
  EXPECT_EQ(AdvGraphicDatFind("BG01", &r), 0u);
}

struct ApplyCase {
  // The bits allowed to take effect. The other members are the sprite values expected after
  // applying the BG01 record.
  u32 mask;
  u32 renderMode;
  u32 colour;
  float scale, x, y;
  i32 centreX;
};

TEST_F(PictureTest, ApplyUsesOnlyWhatTheMaskSelects) {
  const std::vector<u8> bytes = GraphicDat(Records(), false);
  ASSERT_EQ(AdvGraphicDatLoadBytes(bytes.data(), static_cast<u32>(bytes.size())), 1u);
  GraphicDatRecord record{};
  ASSERT_EQ(AdvGraphicDatFind("BG01", &record), 1u);
  // Bit 0x2000 turns the record's render mode 1 into sprite mode 2, while 0x4000 alone changes
  // none of the values checked. With all bits, scale 50 is read as percent, 0.5, and the position
  // is an offset: 10 + 30 = 40 and 10 - 20 = -10.
  const ApplyCase cases[] = {
      {0x2000, 2, 0xFFFFFFFF, 1.0f, 10, 10, 0},
      {0x4000, 1, 0xFFFFFFFF, 1.0f, 10, 10, 0},
      {0x6000, 2, 0xFFFFFFFF, 1.0f, 10, 10, 0},
      {0xFFFFFFFF, 2, 0x80FF0000, 0.5f, 40, -10, 4},
  };
  for (const ApplyCase& c : cases) {
    GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 1);
    slot->sprite = QelSpriteCreate(render, 4, 4, 0);
    // A start other than zero tells a position that is added from one that is set, and shows that
    // it stays when the mask leaves it out.
    QelSpriteSetPos(slot->sprite, 10, 10, 0);
    AdvGraphicDatApply(*slot, record, c.mask);
    QelSpriteInfo info{};
    ASSERT_TRUE(QelSpriteGetInfo(slot->sprite, &info));
    EXPECT_EQ(info.renderMode, c.renderMode) << std::hex << c.mask;
    EXPECT_EQ(info.colour, c.colour) << std::hex << c.mask;
    EXPECT_EQ(info.scaleX, c.scale) << std::hex << c.mask;
    EXPECT_EQ(info.scaleY, c.scale) << std::hex << c.mask;
    EXPECT_EQ(info.x, c.x) << std::hex << c.mask;
    EXPECT_EQ(info.y, c.y) << std::hex << c.mask;
    EXPECT_EQ(info.centreX, c.centreX) << std::hex << c.mask;
    // The slot keeps a copy of the record for each of these masks, even when few of its values are
    // used.
    EXPECT_STREQ(slot->datRecord.key, "BG01");
    AdvGraphicSlotRelease(slot);
  }

  // A record with flags 0 changes nothing, not even the slot's copy.
  GraphicDatRecord none{};
  ASSERT_EQ(AdvGraphicDatFind("BG02", &none), 1u);
  GraphicSlot* slot = AdvGraphicSlotAlloc(*ctx, GraphicSlotKind::Layer, 2);
  slot->sprite = QelSpriteCreate(render, 4, 4, 0);
  AdvGraphicDatApply(*slot, none, 0xFFFFFFFF);
  // An empty key shows that the slot took no copy: the early exit is decided by the record's
  // flags, not by the mask, which is full here.
  EXPECT_EQ(slot->datRecord.key[0], '\0');
  EXPECT_EQ(QelSpriteGetWidth(slot->sprite), 4);
}

TEST_F(PictureTest, CorruptGraphicDatFindsNothingAndReadsNothingOutside) {
  const std::vector<u8> good = GraphicDat(Records(), false);
  struct Corrupt {
    const char* what;
    std::vector<u8> bytes;
    bool loads;
    bool otherGroupsFound;  // only group 'B' is broken
  };
  // Copies the good table and rewrites one index entry. Entries are 8 bytes and follow a 16-byte
  // header, so 'B', 66, is at 16 + 528 = 544. The count takes two bytes and the offset four, from
  // the fifth byte on, both lowest byte first.
  auto withIndex = [&](u8 first, u16 count, u32 offset) {
    std::vector<u8> b = good;
    const std::size_t at = 16 + 8u * first;
    b[at] = static_cast<u8>(count), b[at + 1] = static_cast<u8>(count >> 8);
    for (int i = 0; i < 4; ++i) b[at + 4 + i] = static_cast<u8>(offset >> (8 * i));
    return b;
  };
  std::vector<u8> scrambledShort(10, 0);
  scrambledShort[0] = '$';
  // Header and index take 16 + 255 * 8 = 2056 bytes: 1000 is refused, while exactly 2056 loads as
  // a table without records. In the last row the offset is 128 below the 32-bit limit and two
  // records need more than that, so a 32-bit sum would wrap to a small number and pass a plain end
  // check.
  const Corrupt cases[] = {
      {"empty", {}, false, false},
      {"shorter than the header, scrambled", scrambledShort, false, false},
      {"header and half the index", std::vector<u8>(good.begin(), good.begin() + 1000), false, false},
      {"index without records", std::vector<u8>(good.begin(), good.begin() + 2056), true, false},
      {"group offset past the end", withIndex('B', 1, 0x7FFFFFF0), true, true},
      {"count running past the end", withIndex('B', 0xFFFF, 0), true, true},
      {"offset plus count wrapping 32 bits", withIndex('B', 2, 0xFFFFFF80), true, true},
  };
  for (const Corrupt& c : cases) {
    // For the empty row data() may be null, so the size has to be checked before the first byte is
    // read.
    EXPECT_EQ(AdvGraphicDatLoadBytes(c.bytes.data(), static_cast<u32>(c.bytes.size())), c.loads ? 1u : 0u)
        << c.what;
    GraphicDatRecord r{};
    // The last two names have no usable group: 255 lies past the index, and an empty name has no
    // first character.
    for (const char* name : {"BG01", "BG02", "\xff", ""})
      EXPECT_EQ(AdvGraphicDatFind(name, &r), 0u) << c.what << " " << name;
    // A damaged group must not take the others with it. This key is still found when only the 'B'
    // entry is bad, which shows that ranges are checked per group at lookup and not by refusing
    // the table.
    EXPECT_EQ(AdvGraphicDatFind("\x82\xa0" "ABC", &r), c.otherGroupsFound ? 1u : 0u) << c.what;
  }
}

}  // namespace
