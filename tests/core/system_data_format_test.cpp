// "system.dat": the default file byte by byte, a full round trip, corrupt
// files, the bounds of the bit arrays, the access transitions and the
// atomic write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/system_data_format.h"
#include "platform/qel/qel_debug.h"
#include "platform/win32/paths.h"
#include "support/sandbox.h"

namespace {

using Bytes = std::vector<u8>;

// Overwrites four bytes in place, lowest byte first, and does not grow the vector, so at + 3 must
// already be inside it. The damage functions below rely on the length staying as it was.
void Put32(Bytes& b, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<u8>(v >> (8 * i));
}
// Makes no bounds check, so callers first make sure the file has its full length.
u32 Get32(const Bytes& b, std::size_t at) {
  return static_cast<u32>(b[at]) | static_cast<u32>(b[at + 1]) << 8 | static_cast<u32>(b[at + 2]) << 16 |
         static_cast<u32>(b[at + 3]) << 24;
}

// A failed serialization is recorded but does not stop the test, so the result may then be empty.
// Tests that index into the bytes check the size before they do.
Bytes Serialized(const SystemData& d) {
  Bytes out;
  EXPECT_TRUE(SystemDataSerialize(d, out));
  return out;
}

// ---- defaults ---------------------------------------------------------------------

TEST(SystemDataTest, TheDefaultFileForSeventeenTextsAndFiveFiles) {
  // Built from the layout, offset by offset.
  constexpr u32 kStamp = 0x5A17C0DE;
  // 7866 is the size of everything but the two arrays, with their size words included. 17 texts
  // need 17 / 8 + 1 = 3 bytes and 5 files need 5 / 4 + 1 = 2, so the file is 7871 bytes long.
  Bytes want(7866 + 3 + 2, 0);
  want[0] = 0x1A;
  want[1] = 0x00;
  // The setting words begin right after the two leading bytes, so word k is at 2 + 4k; word 4, for
  // one, is at 18. Words not set here are expected to be zero.
  auto word = [&](int k, i32 v) { Put32(want, 2 + 4 * static_cast<std::size_t>(k), static_cast<u32>(v)); };
  word(0, static_cast<i32>(kStamp));
  word(4, 1);
  word(5, 1);
  word(6, -1);
  word(7, 50);
  word(8, 50);
  word(10, -1);
  word(11, -1);
  // Volumes in file order: master, BGM, bgv, voice, SE0, SE1, SE2.
  const u32 volumes[7] = {5000, 5000, 0, 5000, 5000, 5000, 5000};
  // The seven volumes take 818..845 and the seven enable words 846..873. The BGM auto group
  // follows at 874, which puts its middle word at 878.
  for (std::size_t k = 0; k < 7; ++k) Put32(want, 818 + 4 * k, volumes[k]);
  for (std::size_t k = 0; k < 7; ++k) Put32(want, 846 + 4 * k, 1);
  Put32(want, 878, 5000);  // BGM auto volume {0, 5000, 0}
  // The first array starts at 7862, behind its size word. Its three bytes push the second size
  // word to 7865, so that offset depends on the text count.
  Put32(want, 7858, 3);    // N1 = 17 / 8 + 1
  Put32(want, 7865, 2);    // N2 = 5 / 4 + 1

  SystemData d;
  ASSERT_TRUE(SystemDataDefaults(d, kStamp, 17, 5));
  Bytes got = Serialized(d);
  ASSERT_EQ(got.size(), want.size());
  // Stops at the first mismatch, since one shifted field would otherwise report thousands of
  // bytes. The offset printed is enough to find the field in the layout.
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at offset " << i;
      break;
    }
  }
  EXPECT_EQ(d.settings.word[kSettingLastSlot], -1);
  EXPECT_EQ(d.sound.volume[kVolumeBgv], 0u);
  EXPECT_EQ(d.sound.volume[kVolumeVoice], 5000u);
}

struct CountCase {
  // Counts go in and expected array sizes come out: textCount / 8 + 1 bytes at one bit a text, and
  // fileCount / 4 + 1 at two bits a file. The extra byte is there even when the division is exact,
  // so 8 texts give 2 bytes and a count of 0 still gives 1.
  u32 textCount, fileCount;
  std::size_t readTextBytes, accessBytes;
  bool textWarns, fileWarns;
};

class SystemDataCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(SystemDataCountTest, ArraySizesAndWarnings) {
  const CountCase& c = GetParam();
  SystemData d;
  // The call has to succeed for the counts that warn as well. A warning does not limit the arrays,
  // which keep growing with the count.
  ASSERT_TRUE(SystemDataDefaults(d, 0, c.textCount, c.fileCount));
  EXPECT_EQ(d.readText.size(), c.readTextBytes);
  EXPECT_EQ(d.access.size(), c.accessBytes);
  EXPECT_EQ(SystemTextCountWarns(c.textCount), c.textWarns);
  EXPECT_EQ(SystemFileCountWarns(c.fileCount), c.fileWarns);
  EXPECT_EQ(Serialized(d).size(), kSystemDataMinBytes + c.readTextBytes + c.accessBytes);
}

// The rows come in pairs around a step: 7 and 8 texts or 3 and 4 files change the array size,
// while 200000 to 200001 and 65535 to 65536 turn the warnings on. The text array is 25001 bytes on
// both sides of its warning, so the warning follows the count and not the size.
INSTANTIATE_TEST_SUITE_P(Cases, SystemDataCountTest,
                         ::testing::Values(CountCase{0, 0, 1, 1, false, false},
                                           CountCase{7, 3, 1, 1, false, false},
                                           CountCase{8, 4, 2, 2, false, false},
                                           CountCase{200000, 65535, 25001, 16384, false, false},
                                           CountCase{200001, 65536, 25001, 16385, true, true}));

// ---- a full file ------------------------------------------------------------------

// Every field distinct, for Text.dat count 100 and File.dat count 40.
SystemData Full() {
  SystemData d;
  EXPECT_TRUE(SystemDataDefaults(d, 0, 100, 40));
  // Runs from -3000 through 0 at k = 3 and upward, so a word that loses its sign on the way
  // through the file is noticed.
  for (u32 k = 0; k < kSettingWords; ++k) d.settings.word[k] = static_cast<i32>(k * 1000) - 3000;
  for (u32 i = 0; i < kSpeakerColors; ++i) {
    SpeakerColor& s = d.settings.speaker[i];
    s.used = i & 1;
    // The multiplication binds before the OR, so speaker i gets i in each of the three low bytes
    // below a top byte of 0xFF.
    s.colour = 0xFF000000u | i * 0x10101;
    s.edgeColour = 0x00FF0000u | i;
    // Deliberately unrelated to the text below: "speaker 0" has nine characters and gets the
    // length 2. A round trip therefore passes only if the stored length is kept as it is and not
    // worked out again from the name.
    s.nameLength = i + 2;
    std::snprintf(s.name, sizeof s.name, "speaker %u", i);
  }
  for (u32 i = 0; i < kVolumeWords; ++i) {
    d.sound.volume[i] = 100 + i;
    d.sound.enable[i] = 10 + i;
  }
  // These four lines must come after the loop, which has already given the same entries plain
  // running values. They go through the named indexes, so the checks at fixed file offsets can
  // tell bgv and voice apart if the two are swapped.
  d.sound.volume[kVolumeBgv] = 1234;
  d.sound.volume[kVolumeVoice] = 4321;
  d.sound.enable[kVolumeBgv] = 0;
  d.sound.enable[kVolumeVoice] = 7;
  d.sound.bgmAutoOn = 1;
  d.sound.bgmAutoLevel = 2500;
  d.sound.bgmAutoMuteFactor = 30;
  // The pattern repeats after 256 bytes, but neighbours differ, so a block copied one byte or one
  // 44-byte entry out of place does not match.
  for (std::size_t i = 0; i < d.sound.voiceBlock.size(); ++i) d.sound.voiceBlock[i] = static_cast<u8>(i * 7 + 1);
  d.sound.autopanOn = 1;
  d.sound.autopanRange = 600;
  // Starts at -500000 and turns positive at i = 708, where i * i is 501264, so stored words of
  // both signs are covered.
  for (u32 i = 0; i < kSystemMemoryWordsStored; ++i) d.systemMemory[i] = static_cast<i32>(i * i) - 500000;
  // The read bytes run from 0xA0 to 0xAC and the access bytes from 0x30 to 0x3A. The ranges do not
  // meet, so a byte taken from the wrong array shows at once.
  for (std::size_t i = 0; i < d.readText.size(); ++i) d.readText[i] = static_cast<u8>(0xA0 + i);
  for (std::size_t i = 0; i < d.access.size(); ++i) d.access[i] = static_cast<u8>(0x30 + i);
  return d;
}

TEST(SystemDataTest, AFullFileRoundTripsWithTheSoundWordsInFileOrder) {
  const SystemData d = Full();
  Bytes file = Serialized(d);
  ASSERT_EQ(file.size(), 7866u + 13 + 11);
  EXPECT_EQ(Get32(file, 818), 100u) << "master";
  EXPECT_EQ(Get32(file, 822), 101u) << "BGM";
  // File positions 2 and 3 are bgv and voice, hence 818 + 8 and 818 + 12. The enable words repeat
  // the same order from 846.
  EXPECT_EQ(Get32(file, 826), 1234u) << "bgv";
  EXPECT_EQ(Get32(file, 830), 4321u) << "voice";
  EXPECT_EQ(Get32(file, 834), 104u) << "SE0";
  EXPECT_EQ(Get32(file, 846 + 8), 0u) << "bgv enable";
  EXPECT_EQ(Get32(file, 846 + 12), 7u) << "voice enable";
  EXPECT_EQ(Get32(file, 874), 1u);
  EXPECT_EQ(file[886], d.sound.voiceBlock[0]);
  EXPECT_EQ(file[3753], d.sound.voiceBlock[2867]);
  EXPECT_EQ(Get32(file, 3754), 1u);
  EXPECT_EQ(Get32(file, 3758), 600u);
  EXPECT_EQ(Get32(file, 3762), static_cast<u32>(-500000));
  EXPECT_EQ(Get32(file, 7858), 13u);
  // The second size word follows the 13 read bytes, at 7875. Its 11 bytes then end at 7890, which
  // is the full length checked above.
  EXPECT_EQ(Get32(file, 7862 + 13), 11u);

  SystemData back;
  // The stamp passed in differs from word 0 of the file, which is -3000. The parsed data must
  // equal the original, so the stamp from the file wins and the argument serves just as a default.
  SystemDataParseResult r = SystemDataParse(file, 0xDEAD, 100, 40, back);
  EXPECT_EQ(r.status, SystemDataStatus::Ok);
  EXPECT_EQ(r.reason, nullptr);
  EXPECT_TRUE(back == d);
  EXPECT_EQ(back.sound.volume[kVolumeBgv], 1234u);
  EXPECT_EQ(back.sound.volume[kVolumeVoice], 4321u);
}

// ---- corrupt files ------------------------------------------------------------------

struct CorruptCase {
  // Also becomes the name of the generated test, so it has to be unique and made of letters,
  // digits and underscores.
  const char* name;
  // Receives the bytes of a valid file built from Full() and edits them in place, so each case
  // differs from a good file by its own damage alone.
  std::function<void(Bytes&)> damage;
  SystemDataStatus status;
  // Checks the parsed data against the full data the file came from.
  std::function<void(const SystemData& got, const SystemData& full)> check;
};

// Defaults for Text.dat count 100 and File.dat count 40, stamp 0xDEAD.
SystemData Defaults() {
  // The arguments match those the corrupt tests pass to SystemDataParse, so this is what a field
  // must hold when the file ended before it.
  SystemData d;
  EXPECT_TRUE(SystemDataDefaults(d, 0xDEAD, 100, 40));
  return d;
}

void Truncate(Bytes& b, std::size_t n) { b.resize(n); }

class SystemDataCorruptTest : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(SystemDataCorruptTest, KeepsWhatWasReadAndNeverReadsPastTheEnd) {
  const CorruptCase& c = GetParam();
  const SystemData full = Full();
  Bytes file = Serialized(full);
  c.damage(file);
  // An exact-size heap copy: any read past it trips the address sanitizer.
  std::vector<u8> exact(file.begin(), file.end());
  SystemData got;
  got.readText.assign(9999, 0xEE);  // stale contents must not survive
  SystemDataParseResult r = SystemDataParse(exact, 0xDEAD, 100, 40, got);
  EXPECT_EQ(r.status, c.status);
  // Ok goes with a null reason and Partial with the read-failed text, so the two outputs may not
  // disagree. The contents are checked in both cases, because a partial result is still meant to
  // be used.
  if (c.status == SystemDataStatus::Ok) {
    EXPECT_EQ(r.reason, nullptr);
  } else {
    ASSERT_NE(r.reason, nullptr);
    EXPECT_STREQ(r.reason, kMsgSystemReadFailed);
  }
  c.check(got, full);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemDataCorruptTest,
    ::testing::Values(
        CorruptCase{"TruncatedAt1", [](Bytes& b) { Truncate(b, 1); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData&) { EXPECT_TRUE(got == Defaults()); }},
        CorruptCase{"TruncatedAt5", [](Bytes& b) { Truncate(b, 5); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData&) {
                      EXPECT_TRUE(got == Defaults()) << "word 0 needs bytes 2..5";
                    }},
        CorruptCase{"TruncatedAt100", [](Bytes& b) { Truncate(b, 100); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      // The twelve setting words end at byte 50 and speaker 0 at 98, which leaves
                      // two bytes of speaker 1. An entry that is not whole is dropped entirely and
                      // does not keep the part that was there.
                      for (u32 k = 0; k < kSettingWords; ++k) EXPECT_EQ(got.settings.word[k], full.settings.word[k]);
                      EXPECT_TRUE(got.settings.speaker[0] == full.settings.speaker[0]) << "50..97 is whole";
                      EXPECT_TRUE(got.settings.speaker[1] == SpeakerColor{}) << "its used word alone was there";
                      EXPECT_TRUE(got.sound == Defaults().sound);
                      // The arrays have today's sizes even though the file never reached them,
                      // with zeros meaning unread and unused: 100 / 8 + 1 = 13 and 40 / 4 + 1 =
                      // 11.
                      EXPECT_EQ(got.readText, Bytes(13, 0));
                      EXPECT_EQ(got.access, Bytes(11, 0));
                    }},
        CorruptCase{"TruncatedAt3000", [](Bytes& b) { Truncate(b, 3000); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      EXPECT_TRUE(got.settings == full.settings);
                      for (u32 i = 0; i < kVolumeWords; ++i) {
                        EXPECT_EQ(got.sound.volume[i], full.sound.volume[i]);
                        EXPECT_EQ(got.sound.enable[i], full.sound.enable[i]);
                      }
                      EXPECT_EQ(got.sound.bgmAutoLevel, full.sound.bgmAutoLevel);
                      // 886 + 8 + 47 whole entries of 44 end at 2962; the 48th is cut.
                      constexpr std::size_t kept = 2962 - 886;
                      for (std::size_t i = 0; i < full.sound.voiceBlock.size(); ++i) {
                        // The 38 bytes between 2962 and the cut at 3000 are in the file, yet they
                        // must not appear here, since they are less than a whole 44-byte entry.
                        ASSERT_EQ(got.sound.voiceBlock[i], i < kept ? full.sound.voiceBlock[i] : 0) << i;
                      }
                      EXPECT_EQ(got.sound.autopanRange, 0u);
                      EXPECT_EQ(got.systemMemory[0], 0);
                    }},
        CorruptCase{"TruncatedAt7860", [](Bytes& b) { Truncate(b, 7860); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      // The cut leaves two of the four bytes of the first size word. Everything
                      // before 7858 is complete and must come through unchanged.
                      EXPECT_TRUE(got.settings == full.settings);
                      EXPECT_TRUE(got.sound == full.sound);
                      EXPECT_EQ(got.systemMemory, full.systemMemory);
                      EXPECT_EQ(got.readText, Bytes(13, 0)) << "sized for today's Text.dat";
                      EXPECT_EQ(got.access, Bytes(11, 0));
                    }},
        CorruptCase{"N1Huge", [](Bytes& b) { Put32(b, 7858, 0xFFFFFFFF); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      // Behind the size word there are 13 + 4 + 11 = 28 bytes, and the huge size
                      // claims them all. The first 13 are the real read bits; the second size word
                      // and its array are swallowed as part of the rest.
                      EXPECT_EQ(got.systemMemory, full.systemMemory);
                      // The bytes after the size are taken as the read bits, as far as today's count goes.
                      EXPECT_EQ(got.readText, full.readText);
                      EXPECT_EQ(got.access, Bytes(11, 0)) << "nothing is left for N2";
                    }},
        CorruptCase{"N1BeyondWhatRemains",
                    [](Bytes& b) {
                      // Leaves five bytes of array behind a size word that claims six, so the
                      // claim is too big by one byte. The second size word is gone altogether.
                      Truncate(b, 7862 + 5);
                      Put32(b, 7858, 6);
                    },
                    SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      EXPECT_TRUE(got.settings == full.settings);
                      ASSERT_EQ(got.readText.size(), 13u);
                      // The five bytes present are kept, and the other eight up to today's 13 are
                      // filled with zeros, which read as texts not seen yet.
                      EXPECT_EQ(Bytes(got.readText.begin(), got.readText.begin() + 5),
                                Bytes(full.readText.begin(), full.readText.begin() + 5));
                      EXPECT_EQ(Bytes(got.readText.begin() + 5, got.readText.end()), Bytes(8, 0));
                      EXPECT_EQ(got.access, Bytes(11, 0));
                    }},
        CorruptCase{"N2BeyondWhatRemains", [](Bytes& b) { Put32(b, 7862 + 13, 12); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData& full) {
                      EXPECT_EQ(got.readText, full.readText);
                      EXPECT_EQ(got.access, full.access) << "the 11 bytes there are, in an array for 40 files";
                    }},
        CorruptCase{"AShorterArrayGrowsToTodaysCount",
                    [](Bytes& b) {
                      // N1 = 2: the file holds 2 bytes of read bits, the rest moves up.
                      b.erase(b.begin() + 7862 + 2, b.begin() + 7862 + 13);
                      // With the 11 bytes gone, a size of 2 is true again and the second size word
                      // sits right behind the array. Nothing is missing from the file, which is
                      // why the status is Ok although the array is short for today's count.
                      Put32(b, 7858, 2);
                    },
                    SystemDataStatus::Ok,
                    [](const SystemData& got, const SystemData& full) {
                      // The old bits stay at the front and the growth is zero, so a text added
                      // later starts out unread.
                      Bytes want(13, 0);
                      want[0] = full.readText[0];
                      want[1] = full.readText[1];
                      EXPECT_EQ(got.readText, want);
                      EXPECT_EQ(got.access, full.access);
                    }},
        CorruptCase{"ALargerArrayThatFitsIsKept",
                    [](Bytes& b) {
                      b.insert(b.begin() + 7862 + 13, {0x11, 0x22});
                      Put32(b, 7858, 15);
                    },
                    SystemDataStatus::Ok,
                    [](const SystemData& got, const SystemData& full) {
                      // An array longer than today's 13 bytes is not cut down. Its last byte,
                      // 0x22, is one of the two inserted above, so bits for texts beyond the
                      // current count survive.
                      ASSERT_EQ(got.readText.size(), 15u);
                      EXPECT_EQ(got.readText[14], 0x22);
                      EXPECT_EQ(got.access, full.access);
                    }},
        CorruptCase{"TrailingBytesAreIgnored", [](Bytes& b) { b.insert(b.end(), 100, 0x55); },
                    SystemDataStatus::Ok,
                    [](const SystemData& got, const SystemData& full) { EXPECT_TRUE(got == full); }},
        CorruptCase{"Empty", [](Bytes& b) { b.clear(); }, SystemDataStatus::Partial,
                    [](const SystemData& got, const SystemData&) { EXPECT_TRUE(got == Defaults()); }}),
    [](const ::testing::TestParamInfo<CorruptCase>& p) { return std::string(p.param.name); });

// ---- the bit arrays ----------------------------------------------------------------------

TEST(SystemBitsTest, ReadBitsStayInsideTheArray) {
  Bytes bits(3, 0);  // texts 0..23
  const struct {
    u32 text;
    bool inside;
  } cases[] = {{0, true}, {7, true}, {8, true}, {23, true}, {24, false}, {0xFFFFFFFF, false}};
  // Each text is tested, set and tested again. The set has to return the same answer as the later
  // test, and an index outside the array is refused without making the array longer.
  for (const auto& c : cases) {
    EXPECT_FALSE(SystemReadBitTest(bits, c.text)) << c.text;
    EXPECT_EQ(SystemReadBitSet(bits, c.text), c.inside) << c.text;
    EXPECT_EQ(SystemReadBitTest(bits, c.text), c.inside) << c.text;
  }
  // Texts 0 and 7 are bits 0 and 7 of byte 0, giving 0x81. Text 8 is bit 0 of byte 1, and text 23
  // is bit 7 of byte 2, giving 0x80.
  EXPECT_EQ(bits, (Bytes{0x81, 0x01, 0x80})) << "text n: byte n >> 3, bit n & 7";
  EXPECT_FALSE(SystemReadBitTest({}, 0));
}

TEST(SystemBitsTest, AccessStatesStayInsideTheArray) {
  Bytes states(2, 0);  // files 0..7
  EXPECT_TRUE(SystemAccessStateApply(states, 0, AccessTransition::MarkUsed));
  EXPECT_TRUE(SystemAccessStateApply(states, 7, AccessTransition::MarkUsed));
  EXPECT_TRUE(SystemAccessStateApply(states, 7, AccessTransition::Acknowledge));
  EXPECT_FALSE(SystemAccessStateApply(states, 8, AccessTransition::MarkUsed));
  EXPECT_FALSE(SystemAccessStateApply(states, 0xFFFFFFFF, AccessTransition::MarkUsed));
  // File 0 keeps state 3 in the low two bits, hence 0x03. File 7 went from 3 to 1, and 1 shifted
  // up by 2 * 3 = 6 bits is 0x40. The refused files 8 and 0xFFFFFFFF left no trace.
  EXPECT_EQ(states, (Bytes{0x03, 0x40})) << "file n: byte n >> 2, bits 2(n & 3)";
  EXPECT_EQ(SystemAccessStateGet(states, 0), 3);
  EXPECT_EQ(SystemAccessStateGet(states, 7), 1);
  // A file outside the array reads as 0, the same as one that was never used, so a caller cannot
  // tell the two apart by this value.
  EXPECT_EQ(SystemAccessStateGet(states, 8), 0);
}

TEST(SystemBitsTest, AccessTransitionsOfEveryState) {
  const struct {
    // Column i of from and to is one transition. MarkUsed gives 3 except from state 1, which
    // stays. Acknowledge keeps the low bit and drops the high one, so 3 becomes 1 and 2 becomes 0.
    // Clear gives 0 from any state.
    AccessTransition t;
    u8 from[4];
    u8 to[4];
  } cases[] = {
      {AccessTransition::MarkUsed, {0, 1, 2, 3}, {3, 1, 3, 3}},
      {AccessTransition::Acknowledge, {0, 1, 2, 3}, {0, 1, 0, 1}},
      {AccessTransition::Clear, {0, 1, 2, 3}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(AccessStateApply(c.from[i], c.t), c.to[i]) << static_cast<int>(c.t) << " from " << i;
    }
  }
}

TEST(SystemBitsTest, EntryUpdateAndClearOnAFile) {
  Bytes states(2, 0);
  states[1] = 0xFF;  // files 4, 6 and 7 must keep their states
  // The steps build on each other, so their order matters. File 5 starts at 3 because its byte is
  // 0xFF. After the acknowledge, another MarkUsed leaves 1 in place; it takes a Clear before
  // MarkUsed can give 3 again.
  const struct {
    AccessTransition t;
    u8 state;
  } steps[] = {
      {AccessTransition::MarkUsed, 3},     // entry
      {AccessTransition::MarkUsed, 3},     // entry
      {AccessTransition::Acknowledge, 1},  // update_access
      {AccessTransition::MarkUsed, 1},     // entry
      {AccessTransition::Clear, 0},        // clear_access
      {AccessTransition::MarkUsed, 3},     // entry
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(SystemAccessStateApply(states, 5, s.t));
    EXPECT_EQ(SystemAccessStateGet(states, 5), s.state);
    // File 5 is bits 2 and 3 of byte 1, and 0xF3 covers the other six. They belong to files 4, 6
    // and 7 and must remain set when the shared byte is rewritten.
    EXPECT_EQ(states[1] & 0xF3, 0xF3);
    EXPECT_EQ(states[0], 0);
  }
}

// ---- writing the file -------------------------------------------------------------------

class SystemDataFileTest : public ::testing::Test {
 protected:
  // The sandbox member is built before SetUp runs, so the program folder is already in place when
  // the save folder below it is made the script root.
  void SetUp() override {
    ASSERT_TRUE(win32::OsSetScriptRoots(win32::OsProgramFolder() + "\\save"));
    qel::LogClear();
  }
  // Fault injection is a global switch and -1 turns it off. A test that ends early would otherwise
  // leave later tests with failing writes.
  void TearDown() override { win32::OsSetFaultInjection(-1); }

  advtest::Sandbox box;
};

TEST_F(SystemDataFileTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
  // Creates an empty file mainly to get its real path on disk, which the test then reads directly.
  // The write under test replaces that file.
  const std::string real = box.writeGameFile("save/system.dat", "");
  SystemData old;
  ASSERT_TRUE(SystemDataDefaults(old, 1, 17, 5));
  ASSERT_TRUE(SystemDataWriteFile("save\\system.dat", old));
  const std::string before = advtest::Sandbox::readReal(real);
  const Bytes want = Serialized(old);
  ASSERT_EQ(before, std::string(want.begin(), want.end()));

  // The disk fills half way through the new file.
  win32::OsSetFaultInjection(4000);
  // Full() differs from the old data in content and length, so even a partly replaced file would
  // not match the bytes saved in before.
  EXPECT_FALSE(SystemDataWriteFile("save\\system.dat", Full()));
  EXPECT_EQ(advtest::Sandbox::readReal(real), before);
  // Comparing bytes alone would miss leftovers. The new data must not stay behind under another
  // name after the failure, so the folder may hold nothing but the old file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(box.game() + "/save")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"system.dat"}) << "no temp file left";
  const std::vector<std::string> log = qel::LogLines(qel::kErrorLogChannel);
  ASSERT_EQ(log.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test. It
  // compares the first 32 characters of the message and leaves the rest of the line free.
  EXPECT_EQ(log[0].rfind(std::string(kMsgSystemWriteFailed, 32), 0), 0u) << "the write-failure prefix";

  // A folder that cannot be written: the open-error text, exactly.
  win32::OsSetFaultInjection(-1);
  qel::LogClear();
  // Here the whole line must equal the message, unlike the failure above, where just its beginning
  // is compared. The log was cleared first, so the earlier line is not counted.
  EXPECT_FALSE(SystemDataWriteFile("save\\missing\\system.dat", old));
  EXPECT_EQ(qel::LogLines(qel::kErrorLogChannel), std::vector<std::string>{kMsgSystemWriteFailed});
}

}  // namespace
