// The SE save block: where each field sits, and what comes back when it is
// read: looping channels restart, loaded ones are loaded again, one-shots
// stay silent, and a damaged record is skipped without hurting the others.
#include <cstring>
#include <string>
#include <vector>

#include "core/save_buffer.h"
#include "se_fixture.h"
#include "sound/sound_effects.h"
#include "support/script_builder.h"

namespace {

using setest::Hook;
using setest::SeGameTest;

constexpr u32 kChannels = 372;

u32 U32At(const std::vector<u8>& b, u32 at) {
  return u32{b[at]} | u32{b[at + 1]} << 8 | u32{b[at + 2]} << 16 | u32{b[at + 3]} << 24;
}
void PutU32(std::vector<u8>& b, u32 at, u32 v) {
  for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
u32 ChannelAt(u32 ch, u32 word) { return kChannels + 64 * ch + 4 * word; }

std::string Text(const std::vector<u8>& b, u32 at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), strnlen(reinterpret_cast<const char*>(b.data() + at), 32));
}

struct Reload {
  bool ok = false;
  std::vector<qel::SoundCall> calls;
  SoundState sound{};
};

// Replaces the channels with what the bytes hold, as a load does.
Reload Read(GameContext& ctx, const std::vector<u8>& bytes) {
  AdvSeReleaseAll(ctx);
  qel::SoundCallLogClear();
  std::memcpy(ctx.save.saveBuffer, bytes.data(), bytes.size());
  ctx.save.position = 0;
  ctx.save.size = static_cast<u32>(bytes.size());
  Reload r;
  r.ok = AdvSeLoad(ctx);
  r.calls = qel::SoundCallLog();
  r.sound = ctx.sound;
  return r;
}

std::vector<qel::SoundCall> Of(const std::vector<qel::SoundCall>& calls, const std::string& fn, u32 handle) {
  std::vector<qel::SoundCall> out;
  for (const qel::SoundCall& c : calls) {
    if (c.fn == fn && c.handle == handle) out.push_back(c);
  }
  return out;
}

class SeSaveTest : public SeGameTest {
 protected:
  // Channel 2 loops with a pan, channel 5 is loaded, channel 7 a playing
  // one-shot; entry 1 and the setting of channel 4 are set.  r3 is the file
  // value of a name without a sound file.
  void RunAndSave(std::function<void(GameContext&)> check) {
    Hook() = [](GameContext& ctx) { ctx.sound.sePendingPan = 1234; };
    after = [&](GameContext& ctx, u32 frame) {
      if (frame != 2) return;
      ASSERT_NE(ctx.save.saveBuffer, nullptr);
      ctx.sound.sePendingPan = 77;
      ctx.save.position = 0;
      ASSERT_TRUE(AdvSeSave(ctx));
      ASSERT_EQ(ctx.save.position, kSeBlockBytes);
      block.assign(ctx.save.saveBuffer, ctx.save.saveBuffer + kSeBlockBytes);
      saved = ctx.sound;
      check(ctx);
    };
    Run("mov r3, @\"MISSING\"\n"
        "call 0x00070001\n"
        "se_play_ex 2, @\"LOOP\", 0x21, 0, 1\n"
        "se_load @\"SE01\", 5, 0\n"
        "se_play_ex 7, @\"SE02\", 0, 0, 2\n"
        "set_se_info 1, @\"SE_A\", 80, 1\n"
        "se_set_ch_volume 4, 55, 0\n",
        2);
    ASSERT_EQ(block.size(), kSeBlockBytes);
  }

  std::vector<u8> block;
  SoundState saved{};
};

TEST_F(SeSaveTest, BlockLayout) {
  RunAndSave([](GameContext&) {});
  EXPECT_EQ(U32At(block, 0), 77u) << "pending pan";
  // Entry 1 at 4 + 44.
  EXPECT_EQ(U32At(block, 48), 1u);
  EXPECT_EQ(U32At(block, 52), 1u);
  EXPECT_EQ(U32At(block, 56), 80u);
  EXPECT_EQ(Text(block, 60), "SE_A");
  // Setting of channel 4 at 180 + 12 x 4.
  EXPECT_EQ(U32At(block, 228), 1u);
  EXPECT_EQ(U32At(block, 232), 55u);
  EXPECT_EQ(U32At(block, 236), 0u);
  // Channel records at 372 + 64 x ch.
  EXPECT_EQ(U32At(block, ChannelAt(2, 0)), saved.se[2].handle);
  EXPECT_EQ(U32At(block, ChannelAt(2, 1)), saved.se[2].fileValue);
  EXPECT_EQ(U32At(block, ChannelAt(2, 2)), 0x21u);
  EXPECT_EQ(U32At(block, ChannelAt(2, 3)), 1u);
  EXPECT_EQ(U32At(block, ChannelAt(2, 7)), 1234u) << "the pan applied at play";
  EXPECT_EQ(U32At(block, ChannelAt(5, 2)), kSoundFlagLoadedNotStarted);
  EXPECT_EQ(U32At(block, ChannelAt(7, 3)), 2u);
  EXPECT_EQ(U32At(block, ChannelAt(15, 15)), 0u);
}

TEST_F(SeSaveTest, LoopsRestartLoadedComeBackOneShotsStaySilent) {
  Reload r;
  RunAndSave([&](GameContext& ctx) { r = Read(ctx, block); });
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.sound.sePendingPan, 77);
  EXPECT_EQ(r.sound.seNamed[1].volume, 80);
  EXPECT_EQ(r.sound.seSetting[4].volume, 55);

  const u32 loop = r.sound.se[2].handle;
  ASSERT_NE(loop, 0u);
  const auto fades = Of(r.calls, "PlayFade", loop);
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].a, 1);
  EXPECT_EQ(fades[0].b, 2000);
  const auto pans = Of(r.calls, "SetPanChannel", loop);
  ASSERT_EQ(pans.size(), 1u);
  EXPECT_EQ(pans[0].a, 1234);
  EXPECT_EQ(r.sound.se[2].flags, 0x21u);

  const u32 loaded = r.sound.se[5].handle;
  ASSERT_NE(loaded, 0u);
  EXPECT_TRUE(Of(r.calls, "Play", loaded).empty());
  EXPECT_TRUE(Of(r.calls, "PlayFade", loaded).empty());
  EXPECT_EQ(QelSoundPlayIs(loaded), 0u);

  EXPECT_EQ(r.sound.se[7].handle, 0u) << "a one-shot is not restored";
  EXPECT_EQ(r.sound.se[7].fileValue, saved.se[7].fileValue);
  int loads = 0;
  for (const qel::SoundCall& c : r.calls) loads += c.fn == "Load" && c.handle != 0 ? 1 : 0;
  EXPECT_EQ(loads, 2);
}

TEST_F(SeSaveTest, DamagedRecordsAreSkippedAndTheRestIsRead) {
  Reload r;
  std::vector<u8> damaged;
  RunAndSave([&](GameContext& ctx) {
    damaged = block;
    PutU32(damaged, ChannelAt(2, 1), static_cast<u32>(ctx.memory.registers[3]));  // no such sound
    PutU32(damaged, ChannelAt(5, 3), 7);                                         // no such type
    // Channel 9: a looping string value, played by its kept name.
    PutU32(damaged, ChannelAt(9, 1), 0x10000003);
    PutU32(damaged, ChannelAt(9, 2), 1);
    std::memcpy(damaged.data() + ChannelAt(9, 8), "SE02", 5);
    // Channel 11 loops without a file: nothing to load.
    PutU32(damaged, ChannelAt(11, 2), 1);
    // Entry 3's prefix fills all 32 bytes.
    std::memset(damaged.data() + 4 + 44 * 3 + 12, 'A', 32);
    r = Read(ctx, damaged);
  });
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(advtest::LogCount(0, "load error : MISSING"), 1);
  EXPECT_EQ(advtest::LogCount(0, "load error : SE01"), 1) << "type 7 is refused";
  EXPECT_EQ(r.sound.se[2].handle, 0u);
  EXPECT_EQ(r.sound.se[5].handle, 0u);
  const u32 kept = r.sound.se[9].handle;
  ASSERT_NE(kept, 0u) << "the records after a failure are read";
  const auto fades = Of(r.calls, "PlayFade", kept);
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0].b, 2000);
  EXPECT_EQ(r.sound.se[11].handle, 0u);
  int loads = 0;
  for (const qel::SoundCall& c : r.calls) loads += c.fn == "Load" && c.path.find("SE01") != std::string::npos ? 1 : 0;
  EXPECT_EQ(loads, 0) << "the bad type never reaches the loader";
  EXPECT_EQ(r.sound.seNamed[3].name[31], '\0');
  EXPECT_EQ(std::string(r.sound.seNamed[3].name), std::string(31, 'A'));
}

TEST_F(SeSaveTest, ShortBlockFails) {
  bool ok = true;
  RunAndSave([&](GameContext& ctx) {
    std::vector<u8> cut(block.begin(), block.begin() + kChannels + 100);
    ok = Read(ctx, cut).ok;
  });
  EXPECT_FALSE(ok);
}

}  // namespace
