// The word run-length code of the previous state, and keeping and restoring
// the previous state through it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/save_buffer.h"
#include "save/snapshot.h"

namespace {

// Lays each word out low byte first, the order the packed tables use: 0xA1B2C3D4 becomes D4 C3 B2
// A1.
std::vector<u8> Words(const std::vector<u32>& words) {
  std::vector<u8> out;
  for (u32 w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<u8>(w >> (8 * b)));
  return out;
}

// The packer fills a buffer of `room` bytes and returns the length used, to which the vector is
// then cut. A refusal returns 0 and gives an empty vector. That can't be mistaken for packed empty
// input, which still takes one flag byte.
std::vector<u8> Pack(const std::vector<u8>& in, std::size_t room = kSaveBufferSize) {
  std::vector<u8> out(room);
  out.resize(AdvWordRlePack(in, out));
  return out;
}

// Here a length of 0 is ambiguous: it is the answer both for a refused stream and for a packed
// empty one.
std::vector<u8> Unpack(const std::vector<u8>& in, std::size_t room = kSaveBufferSize) {
  std::vector<u8> out(room);
  out.resize(AdvWordRleUnpack(in, out));
  return out;
}

struct PackCase {
  const char* name;
  std::vector<u32> words;
  std::vector<u8> packed;
};

TEST(WordRleTest, PacksAsTheTableSays) {
  std::vector<u32> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<u32> nine = eight;
  nine.push_back(9);
  std::vector<u8> eightPacked = {0};
  for (u8 b : Words(eight)) eightPacked.push_back(b);
  std::vector<u8> ninePacked = eightPacked;
  for (u8 b : std::vector<u8>{0, 9, 0, 0, 0}) ninePacked.push_back(b);
  // A flag byte leads up to eight items, lowest bit first. A clear bit means a plain word, a set
  // bit a word followed by its run length minus one. So 300 equal words become two runs, 0xFF for
  // 256 and 0x2B for 44, and both low bits give 0x03. In the last case only the second item is a
  // run, hence 0x02, and its count byte 2 stands for three words.
  const PackCase cases[] = {
      {"empty", {}, {0}},
      {"300 equal words", std::vector<u32>(300, 0xA1B2C3D4u),
       {0x03, 0xD4, 0xC3, 0xB2, 0xA1, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0x2B}},
      {"eight single items", eight, eightPacked},
      {"a ninth opens a new flag byte", nine, ninePacked},
      {"a run sets the bit of its own item", {5, 7, 7, 7, 9},
       {0x02, 5, 0, 0, 0, 7, 0, 0, 0, 2, 9, 0, 0, 0}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> raw = Words(c.words);
    const std::vector<u8> packed = Pack(raw);
    EXPECT_EQ(packed, c.packed);
    EXPECT_EQ(Unpack(packed), raw);
  }
}

TEST(WordRleTest, RoundTripsRandomStreamsOfMixedRuns) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    std::vector<u32> words;
    const std::size_t n = rng() % 5000;
    while (words.size() < n) {
      const u32 v = rng() % 4 == 0 ? 0 : rng();
      // Runs of up to 699 words exceed the 256 that one count byte can hold, so the packer has to
      // split them. A run of 0 adds nothing and the loop simply draws again.
      const std::size_t run = rng() % 3 == 0 ? rng() % 700 : 1;
      for (std::size_t i = 0; i < run; ++i) words.push_back(v);
    }
    const std::vector<u8> raw = Words(words);
    EXPECT_EQ(Unpack(Pack(raw)), raw) << "round " << round;
  }
}

TEST(WordRleTest, NeverWritesPastItsTarget) {
  // Incompressible data grows by a flag byte per eight words: 2 MiB of it
  // does not fit 2 MiB, and the packer says so instead of overrunning.
  std::mt19937 rng(99);
  std::vector<u8> raw(kSaveBufferSize);
  for (std::size_t i = 0; i < raw.size(); i += 4) {
    const u32 v = static_cast<u32>(i / 4) * 2654435761u ^ rng();
    std::memcpy(&raw[i], &v, 4);
  }
  // The 16 bytes of 0x5A behind the target act as a guard: the span ends before them, so a change
  // there shows an overrun.
  std::vector<u8> out(kSaveBufferSize + 16, 0x5A);
  EXPECT_EQ(AdvWordRlePack(raw, std::span<u8>(out.data(), kSaveBufferSize)), 0u);
  for (std::size_t i = kSaveBufferSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A) << "wrote past the end";
  const std::vector<u8> roomy = Pack(raw, kSaveBufferSize + kSaveBufferSize / 16);
  // The 524288 words make 65536 groups of eight, one flag byte each, which is the buffer size
  // divided by 32. The room given is twice that surplus, so space doesn't limit the result.
  EXPECT_EQ(roomy.size(), kSaveBufferSize + kSaveBufferSize / 32) << "one flag byte per eight words";
  EXPECT_EQ(Unpack(roomy), raw);
}

TEST(WordRleTest, RefusesMalformedPackedStreams) {
  // Forty equal words pack into six bytes, but unpack to 160, four times the 40 bytes of room in
  // the last case. The first two cases have ample room, so only their missing bytes can cause the
  // refusal.
  const std::vector<u8> good = Pack(Words(std::vector<u32>(40, 3)));
  struct Case {
    const char* name;
    std::vector<u8> packed;
    std::size_t room;
  };
  const Case cases[] = {
      {"item cut short", {0x00, 1, 2}, 64},
      {"count byte missing", {0x01, 1, 0, 0, 0}, 64},
      {"expands beyond the target", good, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> out(c.room);
    EXPECT_EQ(AdvWordRleUnpack(c.packed, out), 0u);
  }
}

class PreviousStateTest : public ::testing::Test {
 protected:
  // If the buffers can't be created, the fatal assertion skips the test body, while TearDown still
  // runs.
  void SetUp() override { ASSERT_TRUE(AdvSaveBuffersCreate(ctx)); }
  void TearDown() override { AdvSaveBuffersFree(ctx); }
  GameContext ctx{};
};

TEST_F(PreviousStateTest, KeepsTheUnroundedSizeAndRestoresTheBytes) {
  SaveState& s = ctx.save;
  for (u32 i = 0; i < 4132; ++i) s.saveBuffer[i] = static_cast<u8>(i % 7 == 0 ? i : 0);
  // 4130 is not a multiple of four, so the packer gets 4132 bytes, while the raw size stays 4130
  // and decides how much counts as restored.
  s.position = 4130;
  ASSERT_TRUE(AdvPreviousStateKeep(ctx));
  EXPECT_EQ(s.previousRawSize, 4130u);
  std::vector<u8> packedSource(s.saveBuffer, s.saveBuffer + 4132);
  EXPECT_EQ(s.previousPackedSize, Pack(packedSource).size()) << "4132 bytes are packed";
  const std::vector<u8> before(s.saveBuffer, s.saveBuffer + 4130);
  // Overwriting the whole buffer ensures that the bytes compared below can come only from the
  // packed copy.
  std::memset(s.saveBuffer, 0xCC, kSaveBufferSize);
  s.position = 99;
  ASSERT_TRUE(AdvPreviousStateRestore(ctx));
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(s.size, 4130u);
  EXPECT_EQ(std::vector<u8>(s.saveBuffer, s.saveBuffer + 4130), before);
}

TEST_F(PreviousStateTest, AStateThatDoesNotPackIntoItsBufferIsDropped) {
  SaveState& s = ctx.save;
  std::mt19937 rng(5);
  for (u32 i = 0; i < kSaveBufferSize; ++i) s.saveBuffer[i] = static_cast<u8>(rng());
  // A leftover nonzero size shows that the failed keep clears it. Random bytes hold hardly any
  // runs, so the flag bytes make the packed form larger than the state itself.
  s.previousRawSize = 77;
  s.position = kSaveBufferSize;
  EXPECT_FALSE(AdvPreviousStateKeep(ctx));
  EXPECT_EQ(s.previousRawSize, 0u) << "no previous state rather than a cut one";
  EXPECT_FALSE(AdvPreviousStateRestore(ctx));
}

}  // namespace
