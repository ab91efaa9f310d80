// The sprite store: handles, defaults, the sprite description, dead handles,
// info sprites, pixel access, rectangles and cells, draw order and hits,
// transitions, and the back-buffer copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/qel_time.h"

#include "qel_render_fixture.h"

namespace {

class SpriteTest : public qeltest::QelRenderFixture {
 protected:
  void TearDown() override {
    // Debug mode is a setting of the whole process. It is reset here as well so that a test
    // leaving early through a failed ASSERT does not pass it on to the next.
    qel::SetDebugMode(false);
    QelRenderFixture::TearDown();
  }

  // A shown sprite of one colour.
  u32 Solid(i32 w, i32 h, u32 argb, i32 z, float x = 0, float y = 0) {
    // The z argument is the drawing priority given at creation, where smaller is nearer. It is not
    // the z of the position, which stays 0.
    u32 s = QelSpriteCreate(render, w, h, z);
    QelSpritePaint(s, nullptr, argb);
    QelSpriteSetPos(s, x, y, 0);
    // New sprites are hidden, so without this call the sprite would neither be drawn nor be hit.
    QelSpriteViewCtrl(s, 1);
    return s;
  }

  // The captured frame's pixel as 0xAARRGGBB.
  static u32 FramePixel(const qel::Frame& f, int x, int y) {
    // The frame stores four bytes a pixel in the order R, G, B, A with no gap between rows. The
    // widening keeps the offset from being computed in int.
    const u8* p = f.rgba.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
    return u32{p[3]} << 24 | u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
  }
};

int ErrorLines(const char* needle) {
  int n = 0;
  // Each matching line adds 1 however often the text occurs in it.
  for (const std::string& line : qel::LogLines(0)) n += line.find(needle) != std::string::npos;
  return n;
}

TEST_F(SpriteTest, HandlesAreNeverReused) {
  std::set<u32> seen;
  for (int i = 0; i < 500; ++i) {
    u32 s = QelSpriteCreate(render, 2, 2, 0);
    ASSERT_NE(s, 0u);
    EXPECT_TRUE(seen.insert(s).second) << "handle " << s << " came back";
    // The sprite is released before the next one is created, which gives the store 500 chances to
    // hand the same number out again.
    QelSpriteRelease(render, s);
  }
  // A late release of an old handle leaves the new sprite alone.
  u32 old = QelSpriteCreate(render, 2, 2, 0);
  QelSpriteRelease(render, old);
  u32 fresh = QelSpriteCreate(render, 2, 2, 0);
  // The second release of the dead handle is the point of this part: had its number gone to the
  // new sprite, the call would destroy that one.
  QelSpriteRelease(render, old);
  EXPECT_TRUE(qel::SpriteAlive(fresh));
  EXPECT_FALSE(qel::SpriteAlive(old));
}

TEST_F(SpriteTest, NewSpritesAreHiddenTransparentAndPlain) {
  u32 s = QelSpriteCreate(render, 5, 3, 4999);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  EXPECT_EQ(info.shown, 0u);
  EXPECT_EQ(info.colour, 0xFFFFFFFFu);
  EXPECT_EQ(info.x, 0.0f);
  EXPECT_EQ(info.scaleX, 1.0f);
  EXPECT_EQ(info.scaleY, 1.0f);
  EXPECT_EQ(info.rotZ, 0.0f);
  EXPECT_EQ(info.renderMode, 1u);
  EXPECT_EQ(info.textureW, 5u);
  EXPECT_EQ(info.textureH, 3u);
  EXPECT_EQ(info.shownW, 5u);
  EXPECT_EQ(info.shownH, 3u);
  EXPECT_EQ(info.priority, 4999);
  EXPECT_EQ(info.kind, kQelSpritePixels);
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(s, &pitch, &rows);
  ASSERT_NE(px, nullptr);
  // Reading 5 x 3 = 15 texels in one run relies on the pitch being equal to the width.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(px[i], 0u);
  QelSpriteUnlock(s);
  // Painted but not shown: the frame stays black.
  QelSpritePaint(s, nullptr, 0xFFFFFFFF);
  qel::Frame f = qel::CaptureFrame();
  ASSERT_GT(f.width, 0);
  EXPECT_EQ(FramePixel(f, 0, 0), 0xFF000000u);
  QelSpriteViewCtrl(s, 1);
  f = qel::CaptureFrame();
  EXPECT_EQ(FramePixel(f, 0, 0), 0xFFFFFFFFu);
  // x = 5 is the first column to the right of the five-pixel sprite, so the picture is drawn at
  // its own size and not stretched.
  EXPECT_EQ(FramePixel(f, 5, 0), 0xFF000000u);
}

TEST_F(SpriteTest, SpriteInfoRoundTripsThroughGetSetAndTheSaveForm) {
  // Each setter below gets values that differ from the defaults and mostly from each other, so a
  // field stored in the wrong word shows up in the check of the save form.
  u32 s = QelSpriteCreate(render, 40, 30, 700);
  QelSpriteViewCtrl(s, 1);
  QelSpriteSetColor(s, 0x80112233);
  QelSpriteSetPos(s, 12.5f, -3.25f, 2.0f);
  QelSpriteSetOffsetPos(s, 4, -5);
  QelSpriteSetCenterOffset(s, 6, 7);
  QelSpriteSetScale(s, 0.5f, 2.0f);
  QelSpriteSetRotateEx(s, 10, 20, 30);
  QelSpriteSetRenderMode(s, 3);
  QelRect cell{10, 5, 20, 15};
  QelSpriteSetRect(s, &cell);
  QelSpriteSetOffsetRect(s, 10, 10);
  QelSpriteSetOption(s, 0x305);
  QelSpriteConvertAspectPosition(s, 2);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  // This entry comes out as word 39 below, so the reserved block starts at word 29. Its contents
  // must survive even though nothing reads them.
  info.reserved[10] = 0xDEADBEEF;  // reserved words are kept as given
  info.infoA = 77;
  info.infoX = 1.5f;
  info.infoY = -2.5f;
  info.infoB = 99;
  ASSERT_TRUE(QelSpriteSetInfo(s, &info));

  // The save form: 92 little-endian words in the documented places.
  QelSpriteInfo stored;
  // The description is read back after being set, so what is compared later is what the sprite
  // really holds, not what was passed in.
  ASSERT_TRUE(QelSpriteGetInfo(s, &stored));
  // 92 words of 4 bytes are 368 bytes. The writer must report the buffer as full, or part of the
  // form was not written.
  std::vector<u8> bytes(368);
  adv::SpanWriter out(bytes);
  qel::WriteSpriteInfo(stored, out);
  ASSERT_TRUE(out.full());
  adv::ByteReader words(bytes);
  std::vector<u32> w(92);
  for (u32& v : w) v = words.u32();
  // Floats are compared by their bit patterns, since the save form holds them as raw words and a
  // numeric conversion would lose the fraction.
  auto f32 = [](float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  };
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 0x80112233u);
  EXPECT_EQ(w[2], f32(12.5f));
  EXPECT_EQ(w[3], f32(-3.25f));
  EXPECT_EQ(w[4], f32(2.0f));
  EXPECT_EQ(w[5], 4u);
  EXPECT_EQ(w[6], static_cast<u32>(-5));
  EXPECT_EQ(w[7], 40u);
  // Words 7 and 8 are the texture's size, 9 and 10 the shown size. The latter follows from the
  // cell: 20 - 10 = 10 wide and 15 - 5 = 10 high.
  EXPECT_EQ(w[8], 30u);
  EXPECT_EQ(w[9], 10u);
  EXPECT_EQ(w[10], 10u);
  EXPECT_EQ(w[11], 6u);
  EXPECT_EQ(w[12], 7u);
  EXPECT_EQ(w[13], 700u);
  EXPECT_EQ(w[14], f32(0.5f));
  EXPECT_EQ(w[15], f32(2.0f));
  EXPECT_EQ(w[16], f32(10.0f));
  EXPECT_EQ(w[17], f32(20.0f));
  EXPECT_EQ(w[18], f32(30.0f));
  EXPECT_EQ(w[19], 3u);
  EXPECT_EQ((std::vector<u32>{w[20], w[21], w[22], w[23]}), (std::vector<u32>{10, 5, 20, 15}));
  EXPECT_EQ(w[24], 10u);
  EXPECT_EQ(w[25], 10u);
  EXPECT_EQ(w[26], 0x305u);
  EXPECT_EQ(w[27], 2u);
  EXPECT_EQ(w[28], kQelSpritePixels);
  EXPECT_EQ(w[39], 0xDEADBEEFu);
  EXPECT_EQ(w[88], 77u);
  EXPECT_EQ(w[89], f32(1.5f));
  EXPECT_EQ(w[90], f32(-2.5f));
  EXPECT_EQ(w[91], 99u);
  adv::ByteReader in(bytes);
  QelSpriteInfo back;
  ASSERT_TRUE(qel::ReadSpriteInfo(in, back));
  // The bytes of the whole structure are compared, so the reserved words count too, and so would
  // any padding if a field of another size were added.
  EXPECT_EQ(std::memcmp(&back, &stored, sizeof back), 0);
  // A form that is one byte short must be refused as a whole.
  adv::ByteReader shortForm(std::span<const u8>(bytes.data(), 367));
  EXPECT_FALSE(qel::ReadSpriteInfo(shortForm, back));

  // Restored on a sprite of another size: all but the read-only words.
  u32 other = QelSpriteInfoCreate(nullptr, 64, 64, 0);
  ASSERT_TRUE(QelSpriteSetInfo(other, &stored));
  QelSpriteInfo restored;
  ASSERT_TRUE(QelSpriteGetInfo(other, &restored));
  EXPECT_EQ(restored.textureW, 64u);
  EXPECT_EQ(restored.kind, kQelSpriteInfoOnly);
  // Once the three read-only fields are made equal by hand, the rest has to match byte for byte.
  restored.textureW = stored.textureW;
  restored.textureH = stored.textureH;
  restored.kind = stored.kind;
  EXPECT_EQ(std::memcmp(&restored, &stored, sizeof restored), 0);
}

TEST_F(SpriteTest, SetInfoSizesTheRectangleFromTheShownSize) {
  u32 s = QelSpriteCreate(render, 100, 100, 0);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  // Only the shown size is changed; the rectangle inside the description is left as it was read.
  // The shown size decides: the right edge becomes 30 and the bottom edge 20.
  info.shownW = 30;
  info.shownH = 20;
  ASSERT_TRUE(QelSpriteSetInfo(s, &info));
  EXPECT_EQ(QelSpriteGetWidth(s), 30);
  EXPECT_EQ(QelSpriteGetHeight(s), 20);
  QelRect r = QelSpriteGetRect(s);
  EXPECT_EQ(r.r, 30);
  EXPECT_EQ(r.b, 20);
}

TEST_F(SpriteTest, DeadHandlesDoNothingAndReturnZero) {
  u32 dead = QelSpriteCreate(render, 2, 2, 0);
  QelSpriteRelease(render, dead);
  qel::SetDebugMode(true);
  // These are the null handle, one that was released and one that was not created here. The three
  // must behave alike.
  for (u32 h : {0u, dead, 0x7FFFFFF0u}) {
    QelSpriteInfo info{};
    EXPECT_FALSE(QelSpriteGetInfo(h, &info));
    EXPECT_FALSE(QelSpriteSetInfo(h, &info));
    // Starting from 5 shows that a failed lock clears both outputs, so a caller that loops over
    // the rows does nothing.
    i32 pitch = 5, rows = 5;
    EXPECT_EQ(QelSpriteLock(h, &pitch, &rows), nullptr);
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(QelGetPixel(h, 0, 0), 0u);
    EXPECT_EQ(QelSpriteGetWidth(h), 0);
    EXPECT_EQ(QelSpriteGetHeight(h), 0);
    EXPECT_FALSE(QelSpriteHit(h, 0, 0, 0));
    QelRect r = QelSpriteGetRect(h);
    EXPECT_EQ(r.r, 0);
    // These calls return nothing to check. They have to leave without touching memory, and in
    // debug mode they write the log lines looked for below.
    QelSpriteSetPos(h, 1, 2, 3);
    QelSpriteViewCtrl(h, 1);
    QelSetPixel(h, 0, 0, 1);
    QelSpritePaint(h, nullptr, 1);
    QelSpriteRelease(render, h);
    EXPECT_FALSE(QelSpriteSaveTextureToPngFile(h, "x.png"));
    EXPECT_FALSE(QelSpriteLoadTextureToFile(h, "x.png"));
  }
  // Debug mode names the call and the handle.
  EXPECT_GE(ErrorLines("QelSpriteSetPos: no sprite 0x00000000"), 1);
  char line[64];
  // The handle's number depends on how many sprites came before, so the expected text is built
  // from it.
  std::snprintf(line, sizeof line, "QelSpriteViewCtrl: no sprite 0x%08X", dead);
  EXPECT_GE(ErrorLines(line), 1);
  qel::SetDebugMode(false);
  qel::LogClear();
  // Outside debug mode the same call stays silent, so the log is emptied first and must still hold
  // no such line.
  QelSpriteSetPos(dead, 1, 2, 3);
  EXPECT_EQ(ErrorLines("no sprite"), 0);
}

TEST_F(SpriteTest, InfoSpritesHaveSizeButNoPixels) {
  u32 s = QelSpriteInfoCreate(nullptr, 64, 32, 5);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(QelSpriteGetWidth(s), 64);
  EXPECT_EQ(QelSpriteGetHeight(s), 32);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  EXPECT_EQ(info.kind, kQelSpriteInfoOnly);
  EXPECT_EQ(info.priority, 5);
  EXPECT_EQ(info.shown, 0u);
  i32 pitch = 1;
  // The row count may be left out by passing null. The lock itself fails, as there is no pixel
  // memory to point to.
  EXPECT_EQ(QelSpriteLock(s, &pitch, nullptr), nullptr);
  QelSpritePaint(s, nullptr, 0xFFFFFFFF);
  QelSetPixel(s, 0, 0, 0xFFFFFFFF);
  EXPECT_EQ(QelGetPixel(s, 0, 0), 0u);
  QelSpriteViewCtrl(s, 1);
  qel::Frame f = qel::CaptureFrame();
  EXPECT_EQ(FramePixel(f, 0, 0), 0xFF000000u);  // never drawn
  // The sprite is shown and its area covers (1, 1), yet it is not found there: a sprite without
  // pixels takes no part in hits either.
  EXPECT_EQ(QelSpriteGetForeground(1, 1, 0), 0u);
  // Placement still works: the engine reads positions back from it.
  QelSpriteSetPos(s, 10, 20, 0);
  ASSERT_TRUE(QelSpriteGetInfo(s, &info));
  EXPECT_EQ(info.x, 10.0f);
}

TEST_F(SpriteTest, LockGivesThePitchInPixelsAndEditsAreSeen) {
  u32 s = QelSpriteCreate(render, 3, 2, 0);
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(s, &pitch, &rows);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(pitch, 3);
  EXPECT_EQ(rows, 2);
  // The pitch counts pixels, not bytes, so texel (2, 1) is at index 1 x 3 + 2 = 5 of the 32-bit
  // array.
  px[1 * pitch + 2] = 0x80FF00FF;
  QelSpriteUnlock(s);
  EXPECT_EQ(QelGetPixel(s, 2, 1), 0x80FF00FFu);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      if (x != 2 || y != 1) {
        EXPECT_EQ(QelGetPixel(s, x, y), 0u);
      }
}

// What drawing derives from a texture (the premultiplied copy a turned
// sprite is sampled from, whether a full-screen sprite is opaque enough to
// hide what is behind it) follows every edit, writes through a lock that is
// still held included.
TEST_F(SpriteTest, TurnedAndHidingSpritesShowEveryPixelEdit) {
  i32 w = 0, h = 0;
  // The front sprite must cover the whole screen, since only then may drawing leave out what is
  // behind it.
  qel::ScreenSize(w, h);
  const struct {
    const char* name;
    std::function<void(u32)> clear;  // makes texel (0, 0) transparent
  } edits[] = {
      {"set pixel", [](u32 s) { QelSetPixel(s, 0, 0, 0); }},
      {"paint", [](u32 s) {
         QelRect r{0, 0, 1, 1};
         QelSpritePaint(s, &r, 0);
       }},
      {"lock, write, unlock", [](u32 s) {
         QelSpriteLock(s, nullptr, nullptr)[0] = 0;
         QelSpriteUnlock(s);
       }},
      {"lock, draw a frame, write", [](u32 s) {
         u32* p = QelSpriteLock(s, nullptr, nullptr);
         // This frame makes drawing derive its data from the texel as it was before the edit. The
         // write after it goes through a pointer handed out earlier, with no call in between that
         // could announce the change.
         qel::CaptureFrame();
         p[0] = 0;
       }},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    // Smaller priorities are nearer: the turned sprite (0) lies over the screen-filling one (10),
    // and that one over the small green one (20).
    const u32 behind = Solid(2, 2, 0xFF00FF00u, 20);
    const u32 front = Solid(w, h, 0xFFFF0000u, 10);
    const u32 turned = Solid(4, 4, 0xFF0000FFu, 0, 8, 0);
    // The sprite covers x 8 to 11 and y 0 to 3 and turns about its centre (10, 2), so its first
    // texel, at (8, 0), ends up in the opposite corner.
    QelSpriteSetRotateEx(turned, 0, 0, 180);  // texel (0, 0) lands on pixel (11, 3)
    // The first capture checks the starting picture and also gives drawing the chance to keep
    // derived data that the edits then have to replace.
    qel::Frame f = qel::CaptureFrame();
    EXPECT_EQ(FramePixel(f, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(FramePixel(f, 11, 3), 0xFF0000FFu);
    e.clear(front);
    e.clear(turned);
    f = qel::CaptureFrame();
    EXPECT_EQ(FramePixel(f, 0, 0), 0xFF00FF00u) << "the front sprite no longer hides the one behind";
    // Through the cleared texel the red front sprite is seen, while (10, 3), the texel next to it,
    // must stay blue.
    EXPECT_EQ(FramePixel(f, 11, 3), 0xFFFF0000u) << "the turned sprite's texel is gone";
    EXPECT_EQ(FramePixel(f, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(FramePixel(f, 10, 3), 0xFF0000FFu);
    for (u32 s : {behind, front, turned}) {
      // Two of the edits leave their lock held, or have already ended it. Unlocking every sprite
      // alike brings all cases to the same end before the release.
      QelSpriteUnlock(s);
      QelSpriteRelease(render, s);
    }
  }
}

TEST_F(SpriteTest, PaintReplacesAClippedRectangleAndPixelsStayInBounds) {
  u32 s = QelSpriteCreate(render, 4, 3, 0);
  QelSpritePaint(s, nullptr, 0xFF102030);
  // Clipped to the 4 x 3 texture, the rectangle becomes x 2 to 3 and y 0 to 1, which is the
  // condition in the loop below.
  QelRect r{2, -5, 10, 2};  // reaches past the top and the right
  QelSpritePaint(s, &r, 0x00ABCDEF);  // no blending: alpha 0 is written as is
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(QelGetPixel(s, x, y), x >= 2 && y < 2 ? 0x00ABCDEFu : 0xFF102030u) << x << "," << y;
  QelSetPixel(s, -1, 0, 1);
  QelSetPixel(s, 4, 0, 1);
  QelSetPixel(s, 0, 3, 1);
  EXPECT_EQ(QelGetPixel(s, -1, 0), 0u);
  // Without a check of x, index 4 would be texel (0, 1), which was painted 0xFF102030. The 0 shows
  // that the row's end is respected.
  EXPECT_EQ(QelGetPixel(s, 4, 0), 0u);
  EXPECT_EQ(QelGetPixel(s, 0, 3), 0u);
  QelSetPixel(s, 3, 2, 0x12345678);
  EXPECT_EQ(QelGetPixel(s, 3, 2), 0x12345678u);
}

TEST_F(SpriteTest, RectanglesAndCells) {
  u32 s = QelSpriteCreate(render, 64, 32, 0);
  QelRect tall{0, 0, 16, 100};  // taller than the texture: clamped
  QelSpriteSetRect(s, &tall);
  QelRect r = QelSpriteGetRect(s);
  EXPECT_EQ(r.b, 32);
  EXPECT_EQ(QelSpriteGetWidth(s), 16);
  EXPECT_EQ(QelSpriteGetHeight(s), 32);
  QelRect cell{0, 0, 16, 16};
  QelSpriteSetRect(s, &cell);
  // The cell is in column 3 and row 1. With no pitch set, the 16 x 16 shown size is the step, so
  // the left edge is 3 x 16 = 48 and the top 16.
  QelSpriteRectSetPos(s, 3, 1);  // the pitch defaults to the shown size
  r = QelSpriteGetRect(s);
  EXPECT_EQ((std::vector<i32>{r.l, r.t, r.r, r.b}), (std::vector<i32>{48, 16, 64, 32}));
  // From here the step is 20 x 8 while the cell stays 16 x 16: column 2 starts at 40 and row 3 at
  // 24. The bottom edge of 40 lies past the texture's 32 rows and is not clamped, unlike in
  // SetRect.
  QelSpriteSetOffsetRect(s, 20, 8);
  QelSpriteRectSetPos(s, 2, 3);
  r = QelSpriteGetRect(s);
  EXPECT_EQ((std::vector<i32>{r.l, r.t, r.r, r.b}), (std::vector<i32>{40, 24, 56, 40}));
  EXPECT_EQ(QelSpriteGetWidth(s), 16);  // the cell keeps its size past the edge
  // A null rectangle goes back to the whole texture.
  QelSpriteSetRect(s, nullptr);
  EXPECT_EQ(QelSpriteGetWidth(s), 64);
}

TEST_F(SpriteTest, ReleaseArrayZeroesWhatItReleased) {
  // The array mixes live handles with a zero and a number that was not created here. Every slot
  // ends as 0, including those that had nothing to release.
  u32 a[4] = {QelSpriteCreate(render, 1, 1, 0), 0, QelSpriteCreate(render, 1, 1, 0), 12345678};
  // The handles are copied first because the call overwrites the array.
  u32 first = a[0], third = a[2];
  QelSpriteReleaseArray(render, a, 4);
  EXPECT_EQ((std::vector<u32>(a, a + 4)), (std::vector<u32>{0, 0, 0, 0}));
  EXPECT_FALSE(qel::SpriteAlive(first));
  EXPECT_FALSE(qel::SpriteAlive(third));
}

TEST_F(SpriteTest, SmallerPriorityIsInFrontAndTiesGoToTheLaterSprite) {
  u32 back = Solid(4, 4, 0xFFFF0000, 5000);
  // The second sprite starts at x = 2, so x 2 and 3 are shared by both, x 0 and 1 show only the
  // first, and (3, 1) tells which is in front.
  u32 front = Solid(4, 4, 0xFF00FF00, 4000, 2, 0);
  qel::Frame f = qel::CaptureFrame();
  EXPECT_EQ(FramePixel(f, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(FramePixel(f, 3, 1), 0xFF00FF00u);
  EXPECT_EQ(QelSpriteGetForeground(3, 1, 0), front);
  EXPECT_EQ(QelSpriteGetForeground(1, 1, 0), back);
  EXPECT_EQ(QelSpriteGetForeground(9, 9, 0), 0u);
  // 3000 is now smaller than the other sprite's 4000, so the order flips although the creation
  // order is unchanged.
  QelSpriteChangePriority(back, 3000);
  f = qel::CaptureFrame();
  EXPECT_EQ(FramePixel(f, 3, 1), 0xFFFF0000u);
  // Equal priorities: creation order, later in front.
  u32 tie = Solid(4, 4, 0xFF0000FF, 3000, 1, 0);
  f = qel::CaptureFrame();
  EXPECT_EQ(FramePixel(f, 2, 1), 0xFF0000FFu);
  EXPECT_EQ(QelSpriteGetForeground(2, 1, 0), tie);
  // The position's z is a depth for 3D, not the drawing order.
  QelSpriteSetPos(tie, 1, 0, -100000);
  EXPECT_EQ(QelSpriteGetForeground(2, 1, 0), tie);
  QelSpriteSetPos(tie, 1, 0, 100000);
  EXPECT_EQ(QelSpriteGetForeground(2, 1, 0), tie);
}

TEST_F(SpriteTest, HitFollowsThePlacementAndCanIgnoreClearTexels) {
  u32 s = Solid(10, 10, 0xFFFFFFFF, 0, 20, 20);
  // The texel keeps its white colour and only its alpha is 0, so it is the alpha that decides
  // whether it counts as clear.
  QelSetPixel(s, 0, 0, 0x00FFFFFF);
  EXPECT_TRUE(QelSpriteHit(s, 20, 20, 0));
  // With a last argument of 1 a clear texel does not count as hit; with 0 only the outline
  // matters.
  EXPECT_FALSE(QelSpriteHit(s, 20, 20, 1));
  EXPECT_TRUE(QelSpriteHit(s, 29, 29, 1));
  // The sprite covers x 20 to 29, so 30 is already outside.
  EXPECT_FALSE(QelSpriteHit(s, 30, 29, 0));
  QelSpriteSetScale(s, 2, 2);  // about the centre (25, 25): now 15..34
  EXPECT_TRUE(QelSpriteHit(s, 16, 16, 0));
  EXPECT_FALSE(QelSpriteHit(s, 14, 25, 0));
  QelSpriteViewCtrl(s, 0);
  // A hidden sprite is not hit even at its centre.
  EXPECT_FALSE(QelSpriteHit(s, 25, 25, 0));
}

TEST_F(SpriteTest, CopyScalesThePictureAndItsCells) {
  u32 sheet = QelSpriteCreate(render, 8, 4, 0);
  QelRect left{0, 0, 4, 4};
  QelSpritePaint(sheet, &left, 0xFFFF0000);
  QelRect right{4, 0, 8, 4};
  QelSpritePaint(sheet, &right, 0xFF00FF00);
  QelRect cell{0, 0, 4, 4};
  QelSpriteSetRect(sheet, &cell);
  QelRect src{0, 0, 8, 4}, dst{0, 0, 4, 2};
  // The 8 x 4 source shrinks to 4 x 2, a factor of one half each way. The 4 x 4 cell is scaled
  // with it and becomes 2 x 2, so cell numbers used on the sheet keep working on the copy.
  u32 half = QelSpriteCopy(render, sheet, &src, &dst, 10);
  ASSERT_NE(half, 0u);
  QelSpriteInfo info;
  ASSERT_TRUE(QelSpriteGetInfo(half, &info));
  EXPECT_EQ(info.textureW, 4u);
  EXPECT_EQ(info.textureH, 2u);
  EXPECT_EQ(info.shownW, 2u);
  EXPECT_EQ(info.shownH, 2u);
  EXPECT_EQ(info.priority, 10);
  EXPECT_EQ(info.shown, 0u);
  EXPECT_EQ(QelGetPixel(half, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(QelGetPixel(half, 3, 1), 0xFF00FF00u);
  QelSpriteRectSetPos(half, 1, 0);
  // Column 1 of the copy starts at 1 x 2 = 2, which shows that the step between cells was halved
  // as well.
  EXPECT_EQ(QelSpriteGetRect(half).l, 2);
}

// ---- transitions ----------------------------------------------------------

TEST_F(SpriteTest, TransitionStatesFollowTheClock) {
  u32 now = QeltimeGetTime();
  u32 t = QelSpriteCreateTransitionHandle();
  ASSERT_NE(t, 0u);
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionIdle);
  u32 old = Solid(2, 2, 0xFFFF0000, 0);
  u32 fresh = Solid(2, 2, 0xFF00FF00, 0);
  ASSERT_TRUE(QelSpriteSetTransition(render, fresh, old, 0, now, 100, t));
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionRunning);
  // Starting 100 ms in the past with a length of 100 ms puts the clock exactly on the end, and
  // that already counts as finished.
  ASSERT_TRUE(QelSpriteSetTransition(render, fresh, old, 0, now - 100, 100, t));
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionFinished);
  ASSERT_TRUE(QelSpriteSetTransition(render, fresh, old, 0, now, 0, t));  // time 0: done at once
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionFinished);
  // Cancelling ends the transition and releases the old sprite it held, while the new one stays.
  // The state goes back to idle, so code waiting for "finished" would not see it after a cancel.
  ASSERT_TRUE(QelSpriteCancelTransition(t));
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionIdle);  // not "finished"
  EXPECT_FALSE(qel::SpriteAlive(old));
  EXPECT_TRUE(qel::SpriteAlive(fresh));
  QelSpriteReleaseTransitionHandle(t);
  // A released transition handle is dead: setting and cancelling fail, and its state reads as
  // idle.
  EXPECT_FALSE(QelSpriteSetTransition(render, fresh, 0, 0, now, 0, t));
  EXPECT_FALSE(QelSpriteCancelTransition(t));
  EXPECT_EQ(QelSpriteGetTransitionState(t), kQelTransitionIdle);
}

TEST_F(SpriteTest, TheTransitionOwnsTheOldSprite) {
  u32 now = QeltimeGetTime();
  u32 t = QelSpriteCreateTransitionHandle();
  u32 old = Solid(1, 1, 0xFFFF0000, 0);
  ASSERT_TRUE(QelSpriteSetTransition(render, 0, old, 0, now, 1000, t));
  // The sprite belongs to the transition by now, so an ordinary release must not take it away
  // while it is still fading out.
  QelSpriteRelease(render, old);  // a queued release after the transition took it
  EXPECT_TRUE(qel::SpriteAlive(old));
  // The next transition on the handle lets the previous old sprite go.
  u32 second = Solid(1, 1, 0xFF00FF00, 0);
  ASSERT_TRUE(QelSpriteSetTransition(render, 0, second, 0, now, 1000, t));
  EXPECT_FALSE(qel::SpriteAlive(old));
  EXPECT_TRUE(qel::SpriteAlive(second));
  // Releasing the handle also lets go of the old sprite it holds at that time.
  QelSpriteReleaseTransitionHandle(t);
  EXPECT_FALSE(qel::SpriteAlive(second));
}

TEST_F(SpriteTest, TransitionOpacityIsSeparateFromColour) {
  // Half-way: opaque red old, opaque green new in front, over black.
  struct Case {
    u32 kind;
    bool withNew;
    u32 expected;
  };
  // Halfway the old sprite has opacity 127 and the new one 128. Green at 128 lets 127 / 255 of
  // what is below through: with red already faded to 127 that leaves 63 (0x3F), and with red still
  // whole it leaves 127 (0x7F).
  const Case cases[] = {
      {0, true, 0xFF3F8000},   // red at 127, then green at 128: m(127, 127) = 63
      {1, true, 0xFF7F8000},   // red stays whole under green at 128
      {0, false, 0xFF7F0000},  // a clear: red fades out alone
  };
  u32 now = QeltimeGetTime();
  for (const Case& c : cases) {
    u32 old = Solid(1, 1, 0xFFFF0000, 0);
    u32 fresh = c.withNew ? Solid(1, 1, 0xFF00FF00, 0) : 0;
    u32 t = QelSpriteCreateTransitionHandle();
    // The start lies 50 ms back in a 100 ms transition, which puts it at the halfway point without
    // waiting.
    ASSERT_TRUE(QelSpriteSetTransition(render, fresh, old, c.kind, now - 50, 100, t));
    qel::Frame f = qel::CaptureFrame();
    EXPECT_EQ(FramePixel(f, 0, 0), c.expected) << "kind " << c.kind << (c.withNew ? "" : " clear");
    // The fade is not written into the colour, which the engine rewrites
    // every frame.
    QelSpriteInfo info;
    ASSERT_TRUE(QelSpriteGetInfo(old, &info));
    EXPECT_EQ(info.colour, 0xFFFFFFFFu);
    // The handle takes the old sprite with it, so only the new one is left to release. For the
    // clear that is handle 0, which does nothing.
    QelSpriteReleaseTransitionHandle(t);
    QelSpriteRelease(render, fresh);
  }
}

TEST_F(SpriteTest, BackBufferCopyTakesTheScreenOpaque) {
  Solid(2, 2, 0x80FF0000, 0);
  u32 target = QelSpriteCreate(render, 4, 3, 0);
  // The target is still hidden, so it is not part of the picture it receives. It takes the
  // screen's top-left 4 x 3 pixels with full alpha: the red at 0x80 over black becomes opaque
  // 0xFF800000.
  QelSpriteBackBafferCopy(target);
  EXPECT_EQ(QelGetPixel(target, 0, 0), 0xFF800000u);  // half red over black
  EXPECT_EQ(QelGetPixel(target, 1, 1), 0xFF800000u);
  EXPECT_EQ(QelGetPixel(target, 2, 0), 0xFF000000u);
  EXPECT_EQ(QelGetPixel(target, 3, 2), 0xFF000000u);
}

TEST_F(SpriteTest, UninitReleasesTheRendersSprites) {
  u32 other = QelRenderInit();
  ASSERT_NE(other, render);
  u32 mine = QelSpriteCreate(render, 1, 1, 0);
  u32 theirs = QelSpriteCreate(other, 1, 1, 0);
  // Shutting a render down releases the sprites created on it and no others, and the first render
  // must be the active one afterwards.
  QelRenderUninit(other);
  EXPECT_TRUE(qel::SpriteAlive(mine));
  EXPECT_FALSE(qel::SpriteAlive(theirs));
  EXPECT_EQ(QelRenderGetActive(), render);
  EXPECT_FALSE(Qel3DIs());
}

}  // namespace
