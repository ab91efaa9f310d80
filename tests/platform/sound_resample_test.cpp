// The mixer's resampling: a sweep against an independent long windowed-sinc
// resampling, content above the output's Nyquist rate kept out, and the
// SIMD kernels giving the baseline kernels' bits.
#include "platform/qel/sound_resample.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "platform/qel/sound_mixer.h"
#include "qel_sound_fixture.h"

namespace {

using namespace qelsoundtest;

// A mono 32-bit float WAV of these samples.
std::string FloatWav(u32 rate, const std::vector<float>& samples) {
  std::string data(samples.size() * 4, '\0');
  std::memcpy(data.data(), samples.data(), data.size());
  return advtest::WavWithData(3, 1, rate, 32, data);
}

// A linear sweep from f0 to f1 Hz over `frames` frames at `rate`.
std::vector<float> Sweep(u32 rate, u32 frames, double f0, double f1, double amplitude) {
  std::vector<float> s(frames);
  const double seconds = static_cast<double>(frames) / rate;
  for (u32 i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = 2.0 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2.0 * seconds));
    s[i] = static_cast<float>(amplitude * std::sin(phase));
  }
  return s;
}

// The source band-limited at its Nyquist rate and read at position t: a
// sinc 512 frames wide under a 4-term Blackman-Harris window, in double.
double Reference(const std::vector<float>& x, double t) {
  constexpr int kHalf = 256;
  const double base = std::floor(t);
  const double sinPiT = std::sin(std::numbers::pi * (t - base));
  double sum = 0;
  for (int j = 1 - kHalf; j <= kHalf; ++j) {
    const double n = base + j;
    if (n < 0 || n >= static_cast<double>(x.size())) continue;
    const double u = t - n;  // -kHalf < u < kHalf
    double sinc = 1.0;
    if (u != 0.0) sinc = ((j & 1) != 0 ? -sinPiT : sinPiT) / (std::numbers::pi * u);
    const double c1 = std::cos(std::numbers::pi * u / kHalf);  // the window is centred: cos(2 pi (u + H) / 2H)
    const double c2 = 2 * c1 * c1 - 1;
    const double c3 = 4 * c1 * c1 * c1 - 3 * c1;
    const double window = 0.35875 + 0.48829 * c1 + 0.14128 * c2 + 0.01168 * c3;
    sum += x[static_cast<std::size_t>(n)] * sinc * window;
  }
  return sum;
}

TEST_F(QelSoundTest, SweepMatchesALongWindowedSincOverThePassband) {
  struct Case {
    u32 rate;
    double minDb;
  };
  // The sweep runs to 0.43 of the source rate: 19 kHz for 44.1 kHz files.
  const Case cases[] = {{44100, 60}, {22050, 60}, {32000, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const u32 frames = c.rate / 2;
    const std::vector<float> source = Sweep(c.rate, frames, 20.0, 0.43 * c.rate, 0.5);
    u32 h = Load("se/sweep.wav", FloatWav(c.rate, source));
    ASSERT_NE(h, 0u);
    QelSoundPlay(h, 0);
    const u32 outFrames = qel::kSoundRate / 2;
    const std::vector<float> out = Mix(outFrames);
    ASSERT_EQ(out.size(), std::size_t{outFrames} * 2);
    const u64 step = qel::VoiceStep(c.rate);
    double signal = 0, noise = 0;
    // Away from the ends, where both resamplers see silence beyond the file.
    for (u32 k = 400; k + 400 < outFrames; ++k) {
      const double want = Reference(source, static_cast<double>(u64{k} * step) / 4294967296.0);
      const double err = out[2 * k] - want;
      signal += want * want;
      noise += err * err;
    }
    const double snr = 10.0 * std::log10(signal / noise);
    EXPECT_GE(snr, c.minDb);
    RecordProperty("snr_" + std::to_string(c.rate), std::to_string(snr));
    QelSoundRelease(h);
  }
}

TEST_F(QelSoundTest, ContentAboveTheOutputNyquistRateIsKeptOut) {
  struct Case {
    const char* name;
    u32 rate;
    double hz;
    i32 kind;
    f32 voiceOffset;
    bool heard;  // passes at its level, or is suppressed by 60 dB
  };
  const Case cases[] = {
      {"96 kHz file, 30 kHz tone", 96000, 30000, kQelSoundSe1, 0, false},
      {"192 kHz file, 70 kHz tone", 192000, 70000, kQelSoundSe1, 0, false},
      {"48 kHz voice at double speed, 15 kHz tone", 48000, 15000, kQelSoundVoice, 100, false},
      {"96 kHz file, 10 kHz tone", 96000, 10000, kQelSoundSe1, 0, true},
      {"48 kHz voice at double speed, 5 kHz tone", 48000, 5000, kQelSoundVoice, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double amplitude = 0.5;
    u32 h = Load("se/high.wav", FloatWav(c.rate, Sweep(c.rate, c.rate, c.hz, c.hz, amplitude)), c.kind);
    ASSERT_NE(h, 0u);
    QelSetVoiceSpeed(c.voiceOffset);
    QelSoundPlay(h, 0);
    const std::vector<float> out = Mix(12000);
    double sum = 0;
    for (u32 k = 1000; k < 11000; ++k) sum += double{out[2 * k]} * out[2 * k];
    const double db = 10.0 * std::log10(sum / 10000.0 / (amplitude * amplitude / 2) + 1e-30);
    if (c.heard) {
      EXPECT_NEAR(db, 0.0, 0.1);
    } else {
      EXPECT_LT(db, -60.0);
    }
    QelSoundRelease(h);
    QelSetVoiceSpeed(0);
  }
}

TEST(SoundMixKernels, TheSimdKernelsGiveTheBaselineBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  const u32 reach = qel::kResampleReach;
  std::vector<float> l(4096 + 2 * reach), r(l.size());
  for (float& v : l) v = sample(rng);
  for (float& v : r) v = sample(rng);
  struct Case {
    u64 step;
    u32 frac;
    u32 n;
  };
  const Case cases[] = {
      {qel::VoiceStep(44100), 0, 1000},        {qel::VoiceStep(22050 * 1.1), 0x9E3779B9u, 999},
      {qel::VoiceStep(11025), 0xFFFFFFFFu, 1}, {qel::VoiceStep(48000), 0x80000000u, 777},
      {qel::VoiceStep(100), 12345, 1000},      {qel::VoiceStep(96000), 0x40000000u, 500},
  };
  if (!qel::MixKernelsRun(qel::MixKernels::Avx2)) GTEST_SKIP() << "no AVX2 here";
  const qel::MixKernels set = qel::MixKernels::Avx2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    for (bool stereo : {false, true}) {
      SCOPED_TRACE(stereo ? "stereo" : "mono");
      const std::size_t floats = std::size_t{c.n} * (stereo ? 2 : 1);
      std::vector<float> a(floats), b(floats);
      const float* pr = stereo ? r.data() + reach : nullptr;
      qel::ResampleWith(set, l.data() + reach, pr, c.n, c.frac, c.step, a.data());
      qel::ResampleWith(qel::MixKernels::Baseline, l.data() + reach, pr, c.n, c.frac, c.step, b.data());
      EXPECT_EQ(std::memcmp(a.data(), b.data(), floats * sizeof(float)), 0);
      // Adding into a mix, flat and along a ramp.
      std::vector<float> ramp(c.n), outA(2 * std::size_t{c.n}, 0.125f), outB(outA);
      for (u32 k = 0; k < c.n; ++k) ramp[k] = static_cast<float>(k) / static_cast<float>(c.n);
      for (const float* g : {static_cast<const float*>(nullptr), static_cast<const float*>(ramp.data())}) {
        qel::MixAddWith(set, outA.data(), a.data(), c.n, stereo, 0.7f, 0.3f, g);
        qel::MixAddWith(qel::MixKernels::Baseline, outB.data(), a.data(), c.n, stereo, 0.7f, 0.3f, g);
        EXPECT_EQ(std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)), 0);
      }
    }
  }
}

// Voices rendered apart and summed give the bits of adding them one after
// another into a cleared mix, then clipping: loud sums clip, a -0 run adds
// nothing, and every length (the vector body and the tail) is covered.
TEST(SoundMixKernels, SummedRunsGiveTheBitsOfAddingThemInOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> sample(-0.7f, 0.7f);
  const std::size_t stride = 100;
  for (std::size_t count : {1u, 2u, 5u, 34u}) {
    std::vector<float> runs(count * stride);
    for (float& v : runs) v = sample(rng);
    qel::MixRunClear(runs.data(), stride / 2);  // a voice that stopped half-way
    for (std::size_t n : {1u, 15u, 16u, 17u, 100u}) {
      SCOPED_TRACE(testing::Message() << count << " runs of " << n);
      std::vector<float> want(n, 0.0f);
      for (std::size_t j = 0; j < count; ++j)
        for (std::size_t i = 0; i < n; ++i) want[i] += runs[j * stride + i];
      for (float& v : want) v = std::clamp(v, -1.0f, 1.0f);
      for (qel::MixKernels set : {qel::MixKernels::Baseline, qel::MixKernels::Avx2}) {
        if (!qel::MixKernelsRun(set)) continue;
        std::vector<float> got(n, 9.0f);
        qel::MixSumWith(set, got.data(), runs.data(), n, stride, count);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(float)), 0);
      }
    }
  }
  // -0 is what the run starts as: adding a sample to it gives that sample.
  float run[3];
  qel::MixRunClear(run, 3);
  for (float v : run) EXPECT_TRUE(v == 0.0f && std::signbit(v));
}

}  // namespace
