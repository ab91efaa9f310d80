// The layer block of the save stream: a round trip of layers 0..63 (state
// and frame), the byte layout, and streams that end early or lie.
#include <algorithm>

#include "core/save_buffer.h"
#include "core/script_files.h"
#include "layer_fixture.h"
#include "platform/byte_io.h"
#include "text/text_window.h"

namespace {

using layertest::LayerSession;
using layertest::LinesWith;
using layertest::Text;

// Checks the layer block of a save from three sides: that state and pixels come back, that each
// field sits at its fixed offset, and that damaged streams are refused without leaving half-built
// layers. Save returns a copy of the written bytes, tests may cut or patch that copy, and Load
// resets the layers before reading it back, so whatever is found afterwards came from the stream.
// The corrupt-stream tests start from one good block and count the "load error" lines, at most one
// for each load.
int LoadErrors() {
  int n = 0;
  for (const std::string& line : qel::LogLines(0)) n += line == "load error";
  return n;
}

// The faces come first, 16 bytes each: face 2 starts at byte 32, and eight of them fill the 128.
constexpr u32 kFaces = 128;
// After these bytes come the count (4), each text (36 and its characters) and, for a register
// picture, a 32-byte name. With one text of 3 characters the next entry starts 1324 + 4 + 36 + 3 +
// 32 = 1399 bytes on.
constexpr u32 kEntryFixed = 1324;  // picture word up to the text count

// Adds save buffers and a small File.dat to the layer session. Both hang on the context, so they
// are set up after the base class has made it; the buffers are freed after the base teardown, when
// the context object is still alive.
class LayerSaveTest : public LayerSession {
 protected:
  void SetUp() override {
    LayerSession::SetUp();
    ASSERT_TRUE(AdvSaveBuffersCreate(*ctx));
    // Two records are made so that index 1 exists: picture word 1 then means the colour #FF445566,
    // which is how the background of the round trip loads back.
    std::vector<adv::FileRecord> records(2);
    ASSERT_TRUE(adv::FileNameFromText("#FF445566", records[1]));
    fileDat = adv::WriteFileDat(records, false);
    // The context keeps a bare pointer into the fixture's vector, so fileDat must not be resized
    // while the pointer is set; TearDown clears it first.
    ctx->lists.fileDat = fileDat.data();
    ctx->lists.fileSize = static_cast<u32>(fileDat.size());
  }
  void TearDown() override {
    ctx->lists.fileDat = nullptr;
    ctx->lists.fileSize = 0;
    LayerSession::TearDown();
    AdvSaveBuffersFree(*ctx);
  }

  // Writes the block at position 0; its bytes.
  std::vector<u8> Save() {
    ctx->save.position = 0;
    AdvGraphicSave(*ctx);
    // The bytes are copied out because Load overwrites the same buffer before it reads.
    return {ctx->save.saveBuffer, ctx->save.saveBuffer + ctx->save.position};
  }
  // The reset, then the block read back from bytes.
  bool Load(const std::vector<u8>& bytes) {
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);
    // The filler replaces what the last save left behind. Without it, a reader running past a
    // shortened stream would find the old valid bytes and seem to work.
    std::fill(ctx->save.saveBuffer, ctx->save.saveBuffer + kSaveBufferSize, u8{0xEE});
    std::copy(bytes.begin(), bytes.end(), ctx->save.saveBuffer);
    ctx->save.position = 0;
    ctx->save.size = static_cast<u32>(bytes.size());
    return AdvGraphicLoad(*ctx);
  }

  // A layer whose picture loads back by name, placed and coloured.
  LayerRecord& Picture(i32 n, u32 picture, const char* colourName, i32 w, i32 h, u32 argb) {
    LayerRecord& r = Layer(n, w, h, argb, picture);
    // Only words with bit 0x10000000 carry a name. A plain word is an index into File.dat, so
    // colourName is ignored for it.
    if ((picture & 0x10000000u) != 0) std::memcpy(r.slot->name, colourName, std::strlen(colourName));
    // The place is stored in the sprite and in the slot, because the round trip compares both.
    // Layer 3, for example, stands at (30, 15).
    QelSpriteSetPos(r.slot->sprite, static_cast<float>(n * 10), static_cast<float>(n * 5), 0);
    r.slot->pos[0] = n * 10;
    r.slot->pos[1] = n * 5;
    return r;
  }

  std::vector<u8> fileDat;
};

// Reads a little-endian word. An offset past the end gives 0xDEADBEEF, so a block that is too
// short fails a comparison instead of being read outside its bounds. Each byte is widened to u32
// before the shift, as a high byte moved up 24 places would not fit a signed int.
u32 U32At(const std::vector<u8>& b, std::size_t at) {
  if (at + 4 > b.size()) return 0xDEADBEEFu;
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}

// Writes the low byte first, so 300 becomes 2C 01 00 00. There is no bounds check: the caller must
// keep at + 4 within the vector.
void PutU32(std::vector<u8>& b, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

// ---- round trip ---------------------------------------------------------------

TEST_F(LayerSaveTest, LayersSurviveASaveAndALoadInStateAndPixels) {
  LayerRecord& bg = Picture(0, 1, "", 64, 48, 0xFF445566u);
  bg.value = 9;
  bg.slot->colour = 0xFF80FF80u;
  bg.slot->scale[0] = 0.5f;
  bg.flags |= 1u << 2;
  QelSpriteSetOption(bg.slot->sprite, 2);  // as set_filter 0, 2 left it
  // A graphic.dat record the table no longer has: its saved copy is used.
  std::memcpy(bg.slot->datRecord.key, "BG", 2);
  std::memcpy(bg.slot->datRecord.file, "#FF445566", 9);
  bg.slot->datRecord.flags = kGraphicDatRenderMode | kGraphicDatScale;
  bg.slot->datRecord.renderMode = 1;
  bg.slot->datRecord.scalePercent = 50;
  QelSpriteSetRenderMode(bg.slot->sprite, 2);
  LayerRecord& reg = Picture(3, 0x10000002u, "#FF00FF00", 32, 32, 0xFF00FF00u);
  LayerRecord& texts = Picture(5, 0x10000001u, "#FF0000FF", 16, 16, 0xFF0000FFu);
  // 260 characters is the longest text that is saved. The 261-character one stands between two
  // good ones to show that dropping it does not disturb the text after it.
  texts.texts->push_back(Text(std::string(260, 'a'), 3, 4));
  texts.texts->push_back(Text(std::string(261, 'b')));
  texts.texts->push_back(Text("last", 5, 6));
  // sp_text draws a text when it records it.  The one too long to be saved
  // stays undrawn here, so that the frame after the load can match.
  AdvLayerTextDraw(texts.slot->sprite, (*texts.texts)[0]);
  AdvLayerTextDraw(texts.slot->sprite, (*texts.texts)[2]);
  LayerRecord& endless = Picture(10, 0x10000003u, "#FF101010", 8, 8, 0xFF101010u);
  endless.flags |= kLayerFlagShaking;
  endless.shakeType = 2;
  endless.shakeAmplitude = 6;
  // This duration marks a shake without end. Its saved start of 5 is replaced by the time of the
  // load, while the timed shake below must keep its 7.
  endless.shakeDuration = 0xFFFFFFFFu;
  endless.shakeStart = 5;
  LayerRecord& timed = Picture(12, 0x10000004u, "#FF202020", 8, 8, 0xFF202020u);
  timed.flags |= kLayerFlagShaking;
  timed.shakeType = 1;
  timed.shakeAmplitude = 4;
  timed.shakeDuration = 100000;
  timed.shakeStart = 7;
  LayerRecord& fading = Picture(2, 0x10000005u, "#FFFFFFFF", 8, 8, 0xFFFFFFFFu);
  fading.holder = 1;
  // The sprite moves from the slot to oldSprite and the slot's handle is zeroed, so that only one
  // of the two owns it when the layer is cleared.
  fading.oldSprite = fading.slot->sprite;
  fading.slot->sprite = 0;
  fading.transitionState = kLayerTransitionClear;
  Picture(70, 0x10000006u, "#FFFFFFFF", 8, 8, 0xFFFFFFFFu);
  ctx->faces[1] = FaceSlot{3, -134, 100, 200};
  QelSpriteViewCtrl(reg.slot->sprite, 0);  // a face is hidden with the text window

  const std::vector<u8> bytes = Save();
  EXPECT_EQ(LinesWith(0, "error write layerEx over string count=1"), 1);
  // What a load cannot bring back leaves the frame before it is taken.
  AdvLayerClear(ctx->layers[2]);
  AdvLayerClear(ctx->layers[70]);
  const qel::Frame before = qel::CaptureFrame();
  struct Kept {
    u32 picture, flags, value, colour;
    float scale;
    i32 x, y;
    QelSpriteInfo info;
  };
  // Values are copied out here because the reset inside Load wipes the records they come from.
  std::vector<std::pair<i32, Kept>> kept;
  for (i32 n : {0, 3, 5, 10, 12}) {
    const LayerRecord& r = ctx->layers[n];
    Kept k{r.slot->picture, r.flags, r.value, r.slot->colour, r.slot->scale[0], r.slot->pos[0], r.slot->pos[1], {}};
    QelSpriteGetInfo(r.slot->sprite, &k.info);
    kept.emplace_back(n, k);
  }

  // Moves the clock on between save and load, so that a restarted shake gets a start time other
  // than the saved one.
  Advance(1000);
  ASSERT_TRUE(Load(bytes));
  // Five sprites: layers 0, 3, 5, 10 and 12. Layers 2 and 70 must not add any.
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart + 5);
  for (const auto& [n, k] : kept) {
    const LayerRecord& r = ctx->layers[n];
    ASSERT_NE(r.slot, nullptr) << n;
    ASSERT_NE(r.slot->sprite, 0u) << n;
    EXPECT_EQ(r.slot->picture, k.picture) << n;
    EXPECT_EQ(r.flags, k.flags) << n;
    EXPECT_EQ(r.value, k.value) << n;
    EXPECT_EQ(r.slot->colour, k.colour) << n;
    EXPECT_EQ(r.slot->scale[0], k.scale) << n;
    EXPECT_EQ(r.slot->pos[0], k.x) << n;
    EXPECT_EQ(r.slot->pos[1], k.y) << n;
    EXPECT_EQ(r.pictureSet, 1u) << n;
    QelSpriteInfo info{};
    QelSpriteGetInfo(r.slot->sprite, &info);
    EXPECT_EQ(info.textureW, k.info.textureW) << n;
    EXPECT_EQ(info.textureH, k.info.textureH) << n;
    EXPECT_EQ(info.priority, k.info.priority) << n;
    EXPECT_EQ(info.x, k.info.x) << n;
    EXPECT_EQ(info.shown, k.info.shown) << n;
    EXPECT_EQ(info.option, k.info.option) << n;
  }
  EXPECT_STREQ(std::string(ctx->layers[3].slot->name, 9).c_str(), "#FF00FF00");
  const GraphicDatRecord& rec = ctx->layers[0].slot->datRecord;
  EXPECT_STREQ(rec.key, "BG");
  EXPECT_STREQ(rec.file, "#FF445566");
  EXPECT_EQ(rec.flags, kGraphicDatRenderMode | kGraphicDatScale);
  EXPECT_EQ(rec.scalePercent, 50);
  QelSpriteInfo bgInfo{};
  QelSpriteGetInfo(ctx->layers[0].slot->sprite, &bgInfo);
  EXPECT_EQ(bgInfo.renderMode, 2u);
  EXPECT_EQ(ctx->layers[2].slot, nullptr) << "a pending clear transition is saved as empty";
  EXPECT_EQ(ctx->layers[70].slot, nullptr) << "layers from 64 on are not saved";
  ASSERT_EQ(ctx->layers[5].texts->size(), 2u) << "the 261-character text is dropped";
  EXPECT_EQ((*ctx->layers[5].texts)[0].text, std::string(260, 'a'));
  EXPECT_EQ((*ctx->layers[5].texts)[0].x, 3);
  EXPECT_EQ((*ctx->layers[5].texts)[1].text, "last");
  EXPECT_EQ((*ctx->layers[5].texts)[1].y, 6);
  EXPECT_EQ(ctx->layers[10].shakeStart, QeltimeGetTime()) << "an endless shake restarts";
  EXPECT_EQ(ctx->layers[10].shakeAmplitude, 6u);
  EXPECT_EQ(ctx->layers[12].shakeStart, 7u) << "a timed shake keeps its start";
  EXPECT_EQ(ctx->faces[1].layer, 3);
  EXPECT_EQ(ctx->faces[1].anchorY, 200);
  EXPECT_EQ(ctx->faces[0].layer, -1);

  const qel::Frame after = qel::CaptureFrame();
  ASSERT_EQ(after.width, before.width);
  EXPECT_TRUE(after.rgba == before.rgba) << "the frame is the same";
}

TEST_F(LayerSaveTest, AnAsyncLoadedLayerComesBackWithoutTheAsyncFlag) {
  LayerRecord& r = Picture(1, 0x10000000u, "#FF303030", 8, 8, 0xFF303030u);
  r.flags = kLayerFlagAsync | kLayerFlagShakeLocked;
  ASSERT_TRUE(Load(Save()));
  EXPECT_EQ(ctx->layers[1].flags, kLayerFlagShakeLocked);
  const u32 before = timeGetTime();
  AdvLayerRelease(*ctx, ctx->layers[1]);
  // The virtual clock moves on when code sleeps, so an unchanged time shows that the release did
  // not wait for a background load.
  EXPECT_EQ(timeGetTime(), before) << "nothing to wait for";
}

TEST_F(LayerSaveTest, APictureThatCannotBeMadeLeavesAnEmptySlotAndTheRestLoads) {
  LayerRecord& missing = Picture(0, 0x10000000u, "NO_SUCH_FILE", 8, 8, 0xFF000000u);
  missing.flags = kLayerFlagOpLog | kLayerFlagAsync | (1u << 3);
  // The entry and the log flag are saved with the layer, so the replay meets a log whose owner has
  // no sprite and must still let the load succeed.
  missing.ops[0].kind = 7;
  Picture(1, 0x10000001u, "#FF303030", 8, 8, 0xFF303030u);
  ASSERT_TRUE(Load(Save()));
  ASSERT_NE(ctx->layers[0].slot, nullptr);
  EXPECT_EQ(ctx->layers[0].slot->sprite, 0u);
  EXPECT_EQ(ctx->layers[0].pictureSet, 0u);
  EXPECT_EQ(ctx->layers[0].flags & kLayerFlagAsync, 0u);
  ASSERT_NE(ctx->layers[1].slot, nullptr);
  EXPECT_NE(ctx->layers[1].slot->sprite, 0u);
}

TEST_F(LayerSaveTest, ReplayRunsAfterEveryLayerIsBackSoHigherSourcesAreThere) {
  // Layer 1 copies the pixels of layer 9 (loaded later in the stream).
  LayerRecord& dest = Picture(1, 0x10000000u, "#FF000000", 4, 4, 0xFF000000u);
  Picture(9, 0x10000001u, "#FFABCDEF", 4, 4, 0xFFABCDEFu);
  // The copy is only logged here, not run, so the saved layer is still black. The colour of layer
  // 9 can reach it only through the replay, and a replay straight after layer 1 was read would
  // find layer 9 empty.
  dest.flags |= kLayerFlagOpLog;
  dest.ops[0] = ImageOp{};
  dest.ops[0].kind = 2;
  dest.ops[0].source = 9;
  dest.ops[0].width = 4;
  dest.ops[0].height = 4;
  ASSERT_TRUE(Load(Save()));
  // Needs the pixel operations.
  const std::vector<u32> px = layertest::Pixels(ctx->layers[1].slot->sprite);
  ASSERT_FALSE(px.empty());
  EXPECT_EQ(px[0], 0xFFABCDEFu);
}

// ---- byte layout --------------------------------------------------------------

TEST_F(LayerSaveTest, TheBlockHasItsDocumentedLayout) {
  ctx->faces[2] = FaceSlot{4, -268, 11, -1};
  LayerRecord& r = Picture(0, 0x10000007u, "#FF010203", 20, 10, 0xFF010203u);
  std::memcpy(r.slot->datRecord.key, "KEY", 3);
  r.slot->datRecord.flags = 0x2000;
  r.slot->anime = 0;
  r.flags = kLayerFlagOpLog | kLayerFlagShaking;
  r.value = 0x11223344u;
  r.shakeType = 2;
  r.shakeAmplitude = 3;
  r.shakeDuration = 0xFFFFFFFFu;
  r.shakeStart = 99;
  r.movieParam = 0x55;
  r.ops[1].kind = kImageOpChildLink;
  r.ops[1].source = 4;
  std::memcpy(r.ops[1].name, "OPNAME", 6);
  r.texts->push_back(Text("hi", 7, 8));
  const std::vector<u8> b = Save();

  // One layer with one text of 2 characters and a name, then one zero word for each of the 63
  // empty layers: 1778 bytes in all.
  ASSERT_EQ(b.size(), kFaces + kEntryFixed + 4 + 36 + 2 + 32 + 63 * 4);
  EXPECT_EQ(U32At(b, 2 * 16), 4u);
  EXPECT_EQ(U32At(b, 2 * 16 + 4), static_cast<u32>(-268));
  EXPECT_EQ(U32At(b, 0), 0xFFFFFFFFu) << "an unbound face";
  const std::size_t e = kFaces;
  EXPECT_EQ(U32At(b, e + 0), 0x10000007u);
  // The sprite description starts right after the picture word, so word 7 lies at 4 + 28 = 32
  // bytes into the entry.
  EXPECT_EQ(U32At(b, e + 4 + 7 * 4), 20u) << "SpriteInfo word 7: the width";
  EXPECT_EQ(U32At(b, e + 4 + 8 * 4), 10u);
  EXPECT_EQ(U32At(b, e + 4 + 13 * 4), static_cast<u32>(AdvLayerPriority(*ctx, 0)));
  EXPECT_EQ(U32At(b, e + 372), 0u) << "slot x";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e + 520]), 3), "KEY");
  EXPECT_EQ(U32At(b, e + 520 + 32), 0x2000u) << "record flags";
  EXPECT_EQ(U32At(b, e + 652), 0u);
  EXPECT_EQ(U32At(b, e + 656), kLayerFlagOpLog | kLayerFlagShaking);
  EXPECT_EQ(U32At(b, e + 660), 0x11223344u);
  EXPECT_EQ(U32At(b, e + 664), 2u);
  EXPECT_EQ(U32At(b, e + 668), 3u);
  EXPECT_EQ(U32At(b, e + 672), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(b, e + 676), 99u);
  EXPECT_EQ(U32At(b, e + 680), 0x55u);
  // The log starts at 684 with 80 bytes an entry, so entry 1 is at 764 and its name, 48 bytes
  // further, at 812. Eight entries end at 1324, where the text count stands.
  EXPECT_EQ(U32At(b, e + 684 + 80), kImageOpChildLink);
  EXPECT_EQ(U32At(b, e + 684 + 80 + 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e + 684 + 80 + 48]), 6), "OPNAME");
  EXPECT_EQ(U32At(b, e + 1324), 1u) << "text count";
  EXPECT_EQ(U32At(b, e + 1328), 1u) << "the word that is always 1";
  EXPECT_EQ(U32At(b, e + 1328 + 24), 7u) << "x";
  EXPECT_EQ(U32At(b, e + 1328 + 28), 8u) << "y";
  // The length is the last of nine words before the characters, which therefore start at 1328 + 36
  // = 1364. They have no terminator: the name follows at 1366.
  EXPECT_EQ(U32At(b, e + 1328 + 32), 2u) << "length";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e + 1364]), 2), "hi");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[e + 1366]), 9), "#FF010203") << "the register name";
  // The name ends at 1366 + 32 = 1398, where the entry of layer 1 begins. An empty layer is a
  // single zero word.
  for (u32 n = 1; n < 64; ++n) EXPECT_EQ(U32At(b, e + 1398 + (n - 1) * 4), 0u) << n;
}

TEST_F(LayerSaveTest, APieceThatDoesNotFitIsDroppedAndTheNextIsTried) {
  Picture(0, 0x10000000u, "#FF010203", 4, 4, 0xFF010203u);
  // Room left, step by step: the faces take 128 of the 200 bytes and the picture word 4, leaving
  // 68. The eight record words bring that to 36, the text count to 32, and the name uses up the
  // rest, so the position ends exactly at the buffer's size.
  ctx->save.position = kSaveBufferSize - 200;
  AdvGraphicSave(*ctx);
  // 200 bytes: the faces, the picture word, the eight record words, the
  // text count and the name fit; the three descriptions, the ops and the
  // picture words of layers 1..63 are dropped, one line each.
  EXPECT_EQ(LinesWith(0, "save buffer over"), 4 + 63);
  EXPECT_EQ(ctx->save.position, kSaveBufferSize);
  const u8* end = ctx->save.saveBuffer + kSaveBufferSize;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(end - 32), 9), "#FF010203");
}

// ---- corrupt streams ------------------------------------------------------------

// A good stream: layer 0 with a text, layer 1 a register picture.
class LayerLoadCorruptTest : public LayerSaveTest {
 protected:
  // The bytes are copied before the reset, so the caller holds a good stream and an empty set of
  // layers. The 3-character text fixes where the entry of layer 1 starts, which the cut test
  // relies on.
  std::vector<u8> Good() {
    LayerRecord& a = Picture(0, 0x10000000u, "#FF111111", 4, 4, 0xFF111111u);
    a.texts->push_back(Text("abc"));
    Picture(1, 0x10000001u, "#FF222222", 4, 4, 0xFF222222u);
    std::vector<u8> b = Save();
    AdvLayerResetAll(*ctx);
    AdvDrawQueueFlush(*ctx);
    return b;
  }
  void ExpectClean() {
    // Nothing half built: every slot the load made belongs to a layer.
    for (u32 n = 0; n < kLayerCount; ++n) {
      const LayerRecord& r = ctx->layers[n];
      if (r.slot != nullptr) {
        // Slots after the system ones are numbered by layer, so layer n must hold slot
        // kSystemSlotCount + n; another index would mean that a layer points at a slot that is not
        // its own.
        EXPECT_EQ(r.slot->index, kSystemSlotCount + n);
      }
    }
  }
};

TEST_F(LayerLoadCorruptTest, AStreamCutAnywhereStopsWithLoadErrorAndKeepsWhatWasWhole) {
  const std::vector<u8> good = Good();
  // Byte 1527 of the stream: 128 for the faces and 1399 for layer 0. The check below guards this
  // sum, since the expectations for each cut are decided by it.
  const std::size_t layer1 = kFaces + kEntryFixed + 4 + 36 + 3 + 32;
  ASSERT_EQ(U32At(good, layer1), 0x10000001u);
  const std::size_t cuts[] = {0,
                              64,
                              kFaces,
                              kFaces + 2,
                              kFaces + 4,
                              kFaces + 4 + 100,
                              kFaces + 372,
                              kFaces + 520,
                              kFaces + 600,
                              kFaces + 652,
                              kFaces + 684,
                              kFaces + 1000,
                              kFaces + 1324,
                              kFaces + 1326,
                              kFaces + 1328,
                              kFaces + 1364,
                              kFaces + 1366,
                              kFaces + 1367,
                              kFaces + 1380,
                              layer1,
                              layer1 + 2,
                              layer1 + 500,
                              layer1 + kEntryFixed + 4,
                              layer1 + kEntryFixed + 4 + 31,
                              good.size() - 4,
                              good.size() - 1};
  for (std::size_t cut : cuts) {
    qel::LogClear();
    ASSERT_LT(cut, good.size());
    const std::vector<u8> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Load(part)) << cut;
    EXPECT_EQ(LoadErrors(), 1) << cut;
    // A layer is kept only when its whole entry was read. A cut at layer1 or later leaves layer 0
    // with its text; one byte earlier, inside its name, it must be gone altogether.
    if (cut >= layer1) {
      ASSERT_NE(ctx->layers[0].slot, nullptr) << cut;
      EXPECT_EQ(ctx->layers[0].texts->size(), 1u) << cut;
    } else {
      EXPECT_EQ(ctx->layers[0].slot, nullptr) << cut;
    }
    // The entry of layer 1 has no text, so it ends with its 32-byte name. The cut 31 bytes into
    // the name still loses the layer; the last two cuts fall in the word of layer 63 and keep it.
    if (cut >= layer1 + kEntryFixed + 4 + 32) {
      EXPECT_NE(ctx->layers[1].slot, nullptr) << cut;
    } else {
      EXPECT_EQ(ctx->layers[1].slot, nullptr) << cut;
    }
    for (u32 n = 2; n < kLayerCount; ++n) EXPECT_EQ(ctx->layers[n].slot, nullptr) << cut;
    ExpectClean();
  }
  AdvLayerResetAll(*ctx);
  AdvDrawQueueFlush(*ctx);
  // After all the cuts no sprite is left over, so those made for entries that were then given up
  // have been released too.
  EXPECT_EQ(qel::SpriteLiveCount(), liveAtStart);
}

struct Patch {
  const char* what;
  std::size_t at;  // from the start of layer 0's entry
  u32 value;
  bool loads;      // the stream is still read to its end
};

TEST_F(LayerLoadCorruptTest, LyingCountsAndNumbersAreRefusedWithoutReadingOutside) {
  const std::vector<u8> good = Good();
  const Patch patches[] = {
      {"text count 0xFFFFFFFF", 1324, 0xFFFFFFFFu, false},
      {"text count 2 with one text", 1324, 2, false},
      {"text length 5000", 1328 + 32, 5000, false},
      {"text length 0x7FFFFFFF", 1328 + 32, 0x7FFFFFFF, false},
      {"child 300", 684 + 4, 300, true},
      {"op layer 200", 684 + 4, 200, true},
      {"op destination layer 200", 684 + 8, 200, true},
      {"shake amplitude 0", 668, 0, true},
      {"File.dat index far out", 0, 0x0FFFFF00u, false},
  };
  for (const Patch& p : patches) {
    qel::LogClear();
    std::vector<u8> b = good;
    PutU32(b, kFaces + p.at, p.value);
    if (p.at == 684 + 4 || p.at == 684 + 8) {
      // Make entry 0 a link or a filter that names the number.
      PutU32(b, kFaces + 656, kLayerFlagOpLog | kLayerFlagShaking);
      // Number 300 is tried as the target of a child link, the two 200s as source and destination
      // of a filter. The word that is not patched stays 0, so only one number is bad at a time.
      PutU32(b, kFaces + 684, p.value == 300 ? kImageOpChildLink : 5u);
    }
    const bool ok = Load(b);
    if (p.loads) {
      EXPECT_TRUE(ok) << p.what;
      EXPECT_EQ(LoadErrors(), 0) << p.what;
      ASSERT_NE(ctx->layers[1].slot, nullptr) << p.what;
      // Running frames makes the layer code work with the loaded numbers, which a load alone would
      // not show.
      for (int f = 0; f < 3; ++f) AdvLayerUpdateFrame(*ctx);
    } else {
      // Success is not required or ruled out for these patches; what counts is that the result and
      // the log agree, one line for a failure and none for a success.
      EXPECT_EQ(LoadErrors(), ok ? 0 : 1) << p.what;
    }
    ExpectClean();
  }
}

TEST_F(LayerLoadCorruptTest, AnOverlongTextThatFitsIsSkippedAndTheNextItemReads) {
  LayerRecord& a = Picture(0, 0x10000000u, "#FF111111", 4, 4, 0xFF111111u);
  a.texts->push_back(Text("first"));
  a.texts->push_back(Text("second"));
  std::vector<u8> b = Save();
  // Grow the first text to 300 bytes, as an old writer could have left it.
  const std::size_t len = kFaces + 1328 + 32;
  ASSERT_EQ(U32At(b, len), 5u);
  PutU32(b, len, 300);
  // The 295 bytes go in after the 5 of "first", so the length word of 300 is true and the stream
  // stays in step. Over the limit of 260, the text is dropped, but its bytes must still be passed
  // over for "second" to be found.
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(len + 4 + 5), 295, 'x');
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(LinesWith(0, "error layerEx over string count=0"), 1);
  ASSERT_EQ(ctx->layers[0].texts->size(), 1u);
  EXPECT_EQ((*ctx->layers[0].texts)[0].text, "second");
}

TEST_F(LayerLoadCorruptTest, ABadReplayEntryIsLoggedAndSkipped) {
  LayerRecord& a = Picture(0, 0x10000000u, "#FF111111", 4, 4, 0xFF111111u);
  a.flags |= kLayerFlagOpLog;
  a.ops[0].kind = 2;
  a.ops[0].source = 200;  // a copy from a layer that cannot exist
  a.ops[1].kind = 5;
  a.ops[1].source = 0;
  a.ops[1].destX = -7;
  a.ops[2].kind = 3;
  a.ops[2].source = 0x0FFFFF00u;  // no such File.dat record
  a.ops[3].kind = 99;
  // Bad entries do not fail the load, and one does not stop the next: entries 0, 1 and 2 each
  // leave their own line. 0x0FFFFF00 appears there in decimal, as 268435200.
  ASSERT_TRUE(Load(Save()));
  EXPECT_EQ(LinesWith(0, "no = 200"), 1);
  EXPECT_EQ(LinesWith(0, "no = -7"), 1);
  EXPECT_EQ(LinesWith(0, "no = 268435200"), 1);
  EXPECT_EQ(LinesWith(0, "no = 99"), 0) << "unknown kinds are passed over";
}

}  // namespace
