// The button block of the save stream: its layout, the round trip of groups
// 0..3, and streams that are damaged.
#include "ui/button_save.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "platform/byte_io.h"
#include "save/snapshot.h"
#include "ui/button_fixture.h"

namespace {

using buttontest::ButtonFixture;
using buttontest::kNone;
using buttontest::LabelOffset;

// A button that is present takes 584 bytes: 552 for the picture word, the eight button words, the
// sprite description and the slot's block, then its 32-byte name. An absent button takes one zero
// word, so a record's place depends on which buttons before it exist.
constexpr u32 kRecordBytes = 4 + 32 + 368 + 148;
constexpr u32 kNameBytes = 32;
// The group word, two sound words and six style words, 36 bytes in all. The first button's picture
// word follows at once.
constexpr u32 kGroupHeadBytes = 4 + 8 + 24;

// The tests save real groups, patch the copied bytes at known offsets and feed them back in two
// ways. Walks runs the strict check, while Reload runs the reader, which drops some bad values and
// goes on. A stream the walk refuses may therefore still load, and a test has to choose which of
// the two it means.
class ButtonSaveTest : public ButtonFixture {
 protected:
  // Writes the block at position 0; its bytes.
  std::vector<u8> Save() {
    SaveState& s = ctx->save;
    s.position = 0;
    s.overflow = 0;
    AdvButtonSave(*ctx);
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void. After a
    // failure the bytes still come back, cut short.
    EXPECT_EQ(s.overflow, 0u);
    // The block began at 0, so the position is also its length. The bytes are copied out, and a
    // later save or Stream into the same buffer leaves them as they were.
    return {s.saveBuffer, s.saveBuffer + s.position};
  }
  // Puts bytes into the save buffer as the stream to read, from position 0.
  void Stream(const std::vector<u8>& bytes) {
    SaveState& s = ctx->save;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    // The cut at 0 comes through here.
    if (!bytes.empty()) std::memcpy(s.saveBuffer, bytes.data(), bytes.size());
    // Only the size marks the end of the stream. Bytes of an earlier, longer save stay in the
    // buffer behind it, so a reader that ignored the size would find plausible data there.
    s.size = static_cast<u32>(bytes.size());
    s.position = 0;
  }
  bool Walks(const std::vector<u8>& bytes, std::size_t* end = nullptr) {
    // The walk reads the caller's bytes and not the save buffer, so a test can walk a stream
    // before or after loading it. The end position is worth comparing only when the walk succeeds.
    adv::ByteReader in({bytes.data(), bytes.size()});
    const bool ok = AdvButtonBlockWalk(*ctx, in);
    if (end != nullptr) *end = in.pos();
    return ok;
  }
  // Releases every group, as the reset before a load does, and reads.
  u32 Reload(const std::vector<u8>& bytes) {
    // The release comes first so that whatever a test finds afterwards was built by the reader.
    // Reload(Save()) is fine, since the argument is complete before the groups go.
    AdvButtonReleaseAll(*ctx);
    Stream(bytes);
    return AdvButtonLoad(*ctx);
  }
  static void PutU32(std::vector<u8>& b, std::size_t at, u32 v) {
    // Lowest byte first, whatever the host's byte order: 0x8000 is stored as 00 80 00 00. The
    // vector must already hold at + 4 bytes.
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
  }
  static u32 GetU32(const std::vector<u8>& b, std::size_t at) {
    // Each byte is widened to u32 before its shift; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
  }
  // Group 0 with one button 0 and nothing else: where its record's pieces lie.
  static constexpr std::size_t kButtonWordsAt = kGroupHeadBytes + 4;
  // In bytes from the block's start, the button words lie at 40, the sprite description at 72, the
  // slot's block at 440 and the name at 588. These hold only while button 0 is the first record of
  // group 0.
  static constexpr std::size_t kInfoAt = kButtonWordsAt + 32;
  static constexpr std::size_t kBlockAt = kInfoAt + 368;
  std::vector<u8> OneButton(u32 picture) {
    EXPECT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
    EXPECT_EQ(Call("btn_set_ex", {0, 0, picture, 1, 2, 3, 0, 10, 20, 0, 0, 40, 20}), 1u);
    return Save();
  }
};

// ---- layout --------------------------------------------------------------------

TEST_F(ButtonSaveTest, TheBlockHoldsGroupsZeroToThreeInTheirLayout) {
  const u32 picture = Str(2, "#FF112233");
  // This save only serves to build the button. The fields changed below reach the stream with the
  // second save, which replaces these bytes.
  std::vector<u8> bytes = OneButton(picture);
  ButtonSlot& b = B(0, 0);
  b.link = 7;
  b.tips = -3;
  b.flags = kButtonDisabled;
  G(0).styleButtons[1] = 0;
  ASSERT_EQ(Call("btn_init", {4, kNone, kNone}), 1u);
  ASSERT_EQ(Make(4, 1), 1u);
  bytes = Save();
  // 36 + 552 + 32 + 127 * 4 = 1128 bytes for group 0, and 1140 with the three words that follow
  // it.
  const std::size_t group0 = kGroupHeadBytes + kRecordBytes + kNameBytes + 127 * 4;
  ASSERT_EQ(bytes.size(), group0 + 3 * 4) << "groups 1..3 are one word each; group 4 is not saved";
  EXPECT_EQ(GetU32(bytes, 0), 1u);
  EXPECT_EQ(GetU32(bytes, 4), 0u) << "sounds";
  EXPECT_EQ(static_cast<i32>(GetU32(bytes, 12)), -1) << "style 1";
  EXPECT_EQ(GetU32(bytes, 16), 0u) << "style 3";
  EXPECT_EQ(GetU32(bytes, kGroupHeadBytes), picture);
  // The link, tips and flags set above are words 5, 6 and 7. The negative tips value travels as
  // its two's complement bits.
  const u32 words[8] = {0, LabelOffset(1), LabelOffset(2), LabelOffset(3), 0, 7, static_cast<u32>(-3), kButtonDisabled};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(GetU32(bytes, kButtonWordsAt + 4 * i), words[i]) << "word " << i;
  float x;
  // The float's bits are fetched as an integer and copied over, as reading them through a cast
  // pointer would break the aliasing rules.
  const u32 xBits = GetU32(bytes, kInfoAt + 8);
  std::memcpy(&x, &xBits, 4);
  EXPECT_EQ(x, 10.0f) << "the sprite description";
  EXPECT_EQ(GetU32(bytes, kBlockAt), 10u) << "the slot's base x";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[kBlockAt + 148])), "#FF112233") << "the name";
  EXPECT_EQ(GetU32(bytes, kBlockAt + 148 + 32), 0u) << "button 1 is absent";
  std::size_t end = 0;
  // Success alone would not show a walk that stopped early, so its end must also match the length
  // of the block.
  EXPECT_TRUE(Walks(bytes, &end));
  EXPECT_EQ(end, bytes.size());
}

TEST_F(ButtonSaveTest, APieceThatDoesNotFitIsDroppedAndMarksTheSnapshot) {
  OneButton(Str(2, "#FF112233"));
  SaveState& s = ctx->save;
  // The block needs 1140 bytes and finds 100, so it cannot fit whatever order its pieces are
  // written in.
  s.position = kSaveBufferSize - 100;
  s.overflow = 0;
  AdvButtonSave(*ctx);
  EXPECT_EQ(s.overflow, 1u);
  EXPECT_LE(s.position, kSaveBufferSize);
  EXPECT_TRUE(HasLine(0, "save buffer over")) << Lines(0);
}

// ---- round trip --------------------------------------------------------------------

TEST_F(ButtonSaveTest, GroupsZeroToThreeComeBackAndGroupFourIsGone) {
  for (u32 g = 0; g < 5; ++g) {
    ASSERT_EQ(Call("btn_init", {g, kNone, kNone}), 1u);
    // Group g gets button 2g + 1, so a reader that mixed up groups or buttons would put one where
    // none is expected. Group 4 gets button 9, which must be gone after the load.
    ASSERT_EQ(Make(g, 2 * g + 1, 0xFF000000u | (g * 0x30), static_cast<i32>(20 * g), 40, 30, 10), 1u);
    B(g, 2 * g + 1).tips = static_cast<i32>(g) + 100;
  }
  G(2).styleButtons[3] = 5;
  GraphicSlot* slot = B(3, 7).slot;
  slot->localPos[0] = 6;
  slot->localFpos[0] = 6.0f;
  QelSpriteSetColor(slot->sprite, 0x80FFFFFFu);
  const std::vector<u8> bytes = Save();
  // Set after the save to a value that is not 0, so the 0 found below must come from the reload.
  ctx->buttons.invalidTime = 0xFFFFFFFFu;

  ASSERT_EQ(Reload(bytes), 1u);
  EXPECT_EQ(ctx->save.position, bytes.size());
  EXPECT_EQ(ctx->buttons.invalidTime, 0u);
  for (u32 g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    ASSERT_EQ(G(g).initialised, 1u);
    const ButtonSlot& b = B(g, 2 * g + 1);
    ASSERT_NE(b.slot, nullptr);
    // The graphic slot follows from the group and button numbers: group 2, button 5 gives 144 +
    // 256 + 5 = 405.
    EXPECT_EQ(b.slot, AdvGraphicSlotFromIndex(static_cast<i32>(144 + g * 128 + 2 * g + 1)));
    EXPECT_EQ(b.clickRoutine, LabelOffset(1));
    EXPECT_EQ(b.offRoutine, LabelOffset(3));
    EXPECT_EQ(b.tips, static_cast<i32>(g) + 100);
    ASSERT_NE(b.slot->sprite, 0u);
    const QelSpriteInfo info = Info(b.slot->sprite);
    EXPECT_EQ(info.x, static_cast<float>(20 * g));
    EXPECT_EQ(info.shownW, 30u);
    EXPECT_EQ(b.slot->pos[0], static_cast<i32>(20 * g));
    EXPECT_EQ(G(g).hovered, nullptr);
  }
  EXPECT_EQ(G(2).styleButtons[3], 5);
  EXPECT_EQ(B(3, 7).slot->localPos[0], 6);
  EXPECT_EQ(Info(B(3, 7).slot->sprite).colour, 0x80FFFFFFu);
  EXPECT_EQ(G(4).initialised, 0u);
  EXPECT_EQ(B(4, 9).slot, nullptr);
  // A whole second save also covers fields that are not checked one by one above.
  EXPECT_EQ(Save(), bytes) << "saved again, the very same bytes";
}

TEST_F(ButtonSaveTest, TheHoveredButtonIsSavedWithItsLookAtMouseOn) {
  ASSERT_EQ(Call("btn_init", {1, kNone, kNone}), 1u);
  ASSERT_EQ(Make(1, 3, 0xFFFF0000u, 50, 60), 1u);
  ButtonGroup& g = G(1);
  ButtonSlot& b = B(1, 3);
  g.hovered = &b;
  g.hoveredSlot = b.slot;
  // The copy has to be taken before the look changes below, because the save writes this copy for
  // the hovered button and not the sprite's current state. Otherwise a load would keep the hover
  // look with no hover left to undo it.
  QelSpriteGetInfo(b.slot->sprite, &g.hoverCopy);
  // The mouse-on routine changes the look afterwards.
  QelSpriteSetColor(b.slot->sprite, 0x40FFFFFFu);
  QelSpriteSetPos(b.slot->sprite, 300, 300, 0);
  ASSERT_EQ(Reload(Save()), 1u);
  const QelSpriteInfo info = Info(B(1, 3).slot->sprite);
  EXPECT_EQ(info.colour, 0xFFFFFFFFu);
  EXPECT_EQ(info.x, 50.0f);
  EXPECT_EQ(info.y, 60.0f);
  EXPECT_EQ(G(1).hovered, nullptr) << "no hover after a load";
}

TEST_F(ButtonSaveTest, AGroupSoundThatDoesNotLoadLeavesTheRestOfTheBlockInPlace) {
  ASSERT_EQ(Call("btn_init", {0, Str(5, "NOSUCHSOUND"), kNone}), 1u);
  ASSERT_EQ(Make(0, 1), 1u);
  ASSERT_EQ(Call("btn_init", {1, kNone, kNone}), 1u);
  ASSERT_EQ(Make(1, 2), 1u);
  std::vector<u8> bytes = Save();
  // The extra byte lets the position check tell a reader that stops at the block's end from one
  // that runs on to the end of the stream.
  bytes.push_back(0xA5);  // what follows the block
  qel::LogClear();
  EXPECT_EQ(Reload(bytes), 1u);
  EXPECT_EQ(ctx->save.position, bytes.size() - 1) << "the next block starts where it should";
  EXPECT_TRUE(HasLine(0, "btn load : group 0 sound 1 not loaded")) << Lines(0);
  EXPECT_EQ(G(0).initialised, 1u);
  EXPECT_EQ(G(0).soundHandle1, 0u);
  EXPECT_NE(B(0, 1).slot, nullptr);
  EXPECT_NE(B(1, 2).slot, nullptr);
}

// ---- damaged streams -----------------------------------------------------------------

struct Damage {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::size_t at;  // from the start of the one-button block
  u32 value;
};

// Each row spoils one word of a valid block. Offset 0 is the group word, 12 the first style word,
// 36 the picture, 40 the start of the button words, 72 the sprite description and 440 the slot's
// block. A change of layout moves these places, and a row could then hit a different field and
// still be refused.
const Damage kRefused[] = {
    {"GroupWordTwo", 0, 2},
    {"StyleButton128", 12, 128},
    {"PictureBeyondTheRegisters", kGroupHeadBytes, 0x10000010u},
    {"PictureWithHighBits", kGroupHeadBytes, 0x20000001u},
    {"ClickRoutineAtTheCodeSize", kGroupHeadBytes + 4 + 4, buttontest::kCodeSize - 12},
    {"MouseOnRoutineInsideAWord", kGroupHeadBytes + 4 + 8, 102},
    {"MouseOffRoutineHuge", kGroupHeadBytes + 4 + 12, 0xFFFFFFF0u},
    {"InfoXNotANumber", kGroupHeadBytes + 4 + 32 + 8, 0x7FC00000u},
    {"BlockXHuge", kGroupHeadBytes + 4 + 32 + 368, 0x40000000u},
    {"BlockScaleInfinite", kGroupHeadBytes + 4 + 32 + 368 + 4 * 17, 0x7F800000u},
};

class ButtonDamagedTest : public ButtonSaveTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ButtonDamagedTest, TheWalkRefusesIt) {
  std::vector<u8> bytes = OneButton(Str(2, "#FF112233"));
  // The sound block must pass first, so that the refusal below can only come from the one changed
  // word.
  ASSERT_TRUE(Walks(bytes));
  PutU32(bytes, GetParam().at, GetParam().value);
  EXPECT_FALSE(Walks(bytes));
  // Read directly, it is bounded: no crash, nothing beyond the stream.
  Reload(bytes);
  // The load's result is left unchecked because the reader accepts some of these streams and drops
  // just the bad part. What must hold for each row is that the position stays within the stream.
  EXPECT_LE(ctx->save.position, bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonDamagedTest, ::testing::ValuesIn(kRefused),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ButtonSaveTest, AStreamCutAnywhereIsRefusedAndReadsNoFurther) {
  const std::vector<u8> bytes = OneButton(Str(2, "#FF112233"));
  // The step of 7 is no multiple of 4, so the cuts also fall inside words. The last is at 1134 of
  // 1140 bytes, and the complete block is never among them.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    const std::vector<u8> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Walks(part)) << cut;
    EXPECT_EQ(Reload(part), 0u) << cut;
    EXPECT_LE(ctx->save.position, cut);
  }
}

TEST_F(ButtonSaveTest, ARoutinePastTheCodeIsDroppedByTheReader) {
  std::vector<u8> bytes = OneButton(Str(2, "#FF112233"));
  // This is the click routine, the second button word. The walk refuses such a stream, but the
  // reader clears that one routine, keeps the others and still reports success.
  PutU32(bytes, kButtonWordsAt + 4, 0x8000);
  qel::LogClear();
  ASSERT_EQ(Reload(bytes), 1u);
  EXPECT_EQ(B(0, 0).clickRoutine, 0u);
  EXPECT_EQ(B(0, 0).onRoutine, LabelOffset(2));
  EXPECT_TRUE(HasLine(0, "btn load : btn[0][0] routine 32768 past the code")) << Lines(0);
}

TEST_F(ButtonSaveTest, BadPlacementIsPassedOverByTheReaderAndTheRestIsRead) {
  ASSERT_EQ(Call("btn_init", {0, kNone, kNone}), 1u);
  ASSERT_EQ(Make(0, 0), 1u);
  ASSERT_EQ(Make(0, 1), 1u);
  std::vector<u8> bytes = Save();
  PutU32(bytes, kBlockAt, 0x40000000u);
  ASSERT_EQ(Reload(bytes), 1u);
  EXPECT_EQ(B(0, 0).slot, nullptr);
  EXPECT_NE(B(0, 1).slot, nullptr);
  // The position shows that the bad button's whole record was consumed. Had the reader stopped at
  // the placement, button 1 would have been read from the wrong place.
  EXPECT_EQ(ctx->save.position, bytes.size());
  EXPECT_TRUE(HasLine(0, "btn load : btn[0][0] placement out of range")) << Lines(0);
}

TEST_F(ButtonSaveTest, AnUnterminatedNameAndAWildPriorityAreBounded) {
  std::vector<u8> bytes = OneButton(Str(2, "#FF112233"));
  std::memset(&bytes[kBlockAt + 148], 'A', kNameBytes);
  // Word 13 of the sprite description is the priority. The walk accepts both this value and the
  // name without a terminator, so the reader must cope with them itself.
  PutU32(bytes, kInfoAt + 13 * 4, 0x80000000u);
  ASSERT_TRUE(Walks(bytes));
  ASSERT_EQ(Reload(bytes), 1u);
  ASSERT_NE(B(0, 0).slot, nullptr);
  EXPECT_EQ(B(0, 0).slot->sprite, 0u) << "no picture of that name";
  // The string is built with an explicit length, since the 32 bytes hold no zero to stop at.
  EXPECT_EQ(std::string(B(0, 0).slot->name, kNameBytes), std::string(kNameBytes, 'A'));
  EXPECT_EQ(ctx->save.position, bytes.size());

  // A picture that loads takes the priority as it stands.
  bytes = OneButton(Str(2, "#FF112233"));
  PutU32(bytes, kInfoAt + 13 * 4, 0x80000000u);
  ASSERT_EQ(Reload(bytes), 1u);
  ASSERT_NE(SpriteOf(0, 0), 0u);
  EXPECT_EQ(Info(SpriteOf(0, 0)).priority, std::numeric_limits<i32>::min());
}

TEST_F(ButtonSaveTest, ASoundArgumentBeyondFileDatIsLoggedAndLeftOut) {
  std::vector<u8> bytes = OneButton(Str(2, "#FF112233"));
  // The two sound words sit at 4 and 8, right after the group word. Neither failure makes the load
  // fail, and button 0 is still built.
  PutU32(bytes, 4, 0x00FFFFFFu);
  PutU32(bytes, 8, 0x1000000Fu);  // register 15, empty
  qel::LogClear();
  ASSERT_EQ(Reload(bytes), 1u);
  EXPECT_TRUE(HasLine(0, "btn load : group 0 sound 1 not loaded")) << Lines(0);
  EXPECT_TRUE(HasLine(0, "btn load : group 0 sound 2 not loaded")) << Lines(0);
  EXPECT_NE(B(0, 0).slot, nullptr);
}

// ---- inside the snapshot ------------------------------------------------------------

TEST_F(ButtonSaveTest, TheSnapshotCarriesTheBlockAndRefusesADamagedOne) {
  ASSERT_EQ(Call("btn_init", {2, kNone, kNone}), 1u);
  ASSERT_EQ(Make(2, 9, 0xFF00FF00u, 33, 44), 1u);
  SaveState& s = ctx->save;
  s.resumePc = 12;
  s.afterLoadLabel = -1;
  s.position = 0;
  AdvSnapshotWrite(*ctx);
  ASSERT_EQ(s.snapshotValid, 1u) << Lines(0);
  std::vector<u8> stream(s.saveBuffer, s.saveBuffer + s.snapshotLength);
  ASSERT_TRUE(AdvSnapshotValidate(*ctx, stream));

  // The button's routine words, found by their values.
  const u8 pattern[16] = {0, 0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 44, 1, 0, 0};
  // The pattern is the words 0, 100, 200 and 300 in little-endian order (300 = 44 + 1 * 256).
  // Searching spares the test from knowing what the snapshot puts before the button block.
  auto it = std::search(stream.begin(), stream.end(), std::begin(pattern), std::end(pattern));
  ASSERT_NE(it, stream.end());
  std::vector<u8> damaged = stream;
  // Four bytes past the match is the click routine, changed from 100 to 32768.
  PutU32(damaged, static_cast<std::size_t>(it - stream.begin()) + 4, 0x8000);
  qel::LogClear();
  EXPECT_FALSE(AdvSnapshotValidate(*ctx, damaged));
  EXPECT_TRUE(HasLine(10, "snapshot: buttons block")) << Lines(10);

  AdvButtonReleaseAll(*ctx);
  // The intact stream is put back with its size and position, which the reader needs whatever the
  // steps before have left there.
  std::memcpy(s.saveBuffer, stream.data(), stream.size());
  s.size = static_cast<u32>(stream.size());
  s.position = 0;
  ASSERT_TRUE(AdvSnapshotRead(*ctx));
  ASSERT_NE(SpriteOf(2, 9), 0u);
  EXPECT_EQ(Info(SpriteOf(2, 9)).x, 33.0f);
  EXPECT_EQ(B(2, 9).onRoutine, LabelOffset(2));
}

}  // namespace
