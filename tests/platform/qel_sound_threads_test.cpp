// The mix rendered on several threads: the same scene, mixed on one thread
// and on several, gives the same bits in every sample, through fades,
// pauses, stops, ends and loop wraps inside a block, clipping, resampled
// and native rates, WAV and Ogg, and every size of mix call.
#include <cstring>

#include "platform/qel/task_pool.h"
#include "qel_sound_fixture.h"
#include "support/ogg_files.h"

namespace {

using namespace qelsoundtest;

class QelSoundThreadsTest : public QelSoundTest {
 protected:
  void TearDown() override {
    qel::SoundMixThreads(qel::TaskPoolDefaultThreads());
    QelSoundTest::TearDown();
  }

  // Plays a busy scene on `threads` threads and returns all it mixed.
  std::vector<float> Scene(u32 threads) {
    // From a fresh start each time.
    QelUninit();
    QelStartParams params;
    QelDefaultCreate(&params);
    EXPECT_TRUE(QelInit(&params));
    qel::SoundCaptureEnable(120);
    qel::SoundMixThreads(threads);
    const std::string tone = advtest::WavBytes({.ms = 300, .rate = 22050, .hz = 300});
    const std::string stereo = advtest::WavBytes({.ms = 200, .rate = 44100, .channels = 2, .hz = 900});
    const std::string loud = DcWav(20000, 30000);  // two of them clip
    const std::string low = DcWav(20000, -30000);
    const std::string shortWav = RampWav(1500);  // ends inside a block
    const std::string ogg = advtest::OggBytes({.ms = 400, .rate = 44100, .hz = 500});
    const std::string oggMono = advtest::OggBytes({.ms = 300, .rate = 22050, .channels = 1, .hz = 200});
    std::vector<u32> h;
    h.push_back(Load("t.wav", tone));
    h.push_back(Load("s.wav", stereo));
    h.push_back(Load("loud1.wav", loud));
    h.push_back(Load("loud2.wav", loud));
    h.push_back(Load("low.wav", low));
    h.push_back(Load("short.wav", shortWav));
    h.push_back(Load("bgm.ogg", ogg, kQelSoundBgm));
    h.push_back(Load("bgv.ogg", oggMono, kQelSoundBgv));
    h.push_back(Load("voice.wav", tone, kQelSoundVoice));
    for (u32 x : h) EXPECT_NE(x, 0u);
    QelSoundPlay(h[0], 1);
    QelSoundPlayFade(h[1], 1, 30);
    QelSoundPlay(h[2], 0);
    QelSoundPlay(h[3], 0);
    QelSoundPlay(h[4], 0);
    QelSoundPlay(h[5], 0);
    QelSoundPlay(h[6], 1);
    QelSoundPlayFade(h[7], 1, 7);
    QelSoundPlay(h[8], 1);
    QelSoundSetFreq(h[0], 31111);
    QelSoundSetPanChannel(h[1], -4000);
    QelSoundSetVolumeChannel(h[6], 7000);
    QelSetVoiceSpeed(10);
    std::vector<float> all;
    auto take = [&] {
      std::vector<float> got = qel::SoundCaptureTake();
      all.insert(all.end(), got.begin(), got.end());
    };
    // Mix calls of every size: within one block, across several, and
    // spans the mix renders at once.
    for (u64 n : {1u, 333u, 1024u, 1025u, 4095u, 9000u, 20000u}) {
      qel::SoundMixUntil(qel::SoundFramesMixed() + n);
      take();
    }
    QelSoundStopFade(h[0], 20);
    QelSoundPause(h[1], 1, 10);
    QelSoundStop(h[2]);
    qel::SoundMixUntil(qel::SoundFramesMixed() + 3000);
    take();
    QelSoundPause(h[1], 0, 5);
    std::vector<float> block(2 * 777);
    qel::SoundMix(block.data(), 777);
    take();
    qel::SoundMixUntil(qel::SoundFramesMixed() + 12345);
    take();
    return all;
  }
};

TEST_F(QelSoundThreadsTest, SeveralThreadsMixTheSameBitsAsOne) {
  const std::vector<float> one = Scene(1);
  ASSERT_GT(one.size(), 2u * 50000);
  ASSERT_GT(Peak(one, 0), 0.99f);  // the loud voices clip
  for (u32 threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const std::vector<float> many = Scene(threads);
    ASSERT_EQ(many.size(), one.size());
    std::size_t first = 0;
    while (first < one.size() && std::memcmp(&one[first], &many[first], sizeof(float)) == 0) ++first;
    EXPECT_EQ(first, one.size()) << "first different sample at " << first;
  }
}

}  // namespace
