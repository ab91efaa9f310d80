// Sound files: Ogg Vorbis through libvorbisfile, WAV members of archives,
// streaming (a load reads headers only), seeks matching sequential reads,
// broken streams ending cleanly, the WAV dump and the capture ring.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/byte_io.h"
#include "platform/qel/pac_archive.h"
#include "platform/qel/qel_file.h"
#include "platform/qel/sound_decode.h"
#include "qel_sound_fixture.h"
#include "support/ogg_files.h"

namespace {

using namespace qelsoundtest;

// Feeds generated Ogg and WAV bytes to the sound code and checks the frames that come out. One
// path goes through the mixer: Load writes a file and opens it, QelSoundPlay starts it, and Mix
// moves time on by an exact number of 48 kHz frames, so an end can be pinned to one frame. The
// other opens a source straight from memory and pulls it with ReadFrames, with CountingStream
// showing how much of the file was touched. Samples are interleaved stereo on both paths: frame i
// of channel c is at 2 * i + c.
std::span<const u8> Bytes(const std::string& s) { return {reinterpret_cast<const u8*>(s.data()), s.size()}; }

// Counts the bytes a decoder pulls.
class CountingStream final : public qel::ByteStream {
 public:
  // Owns the inner stream but only borrows the counter, which must outlive the decoder that takes
  // this stream over.
  explicit CountingStream(std::unique_ptr<qel::ByteStream> inner, u64* count) : inner_(std::move(inner)), count_(count) {}
  std::size_t read(u64 at, void* dst, std::size_t n) noexcept override {
    // Adds what was delivered, not what was asked for, so a short read at the end counts less.
    // Bytes read twice count twice.
    std::size_t got = inner_->read(at, dst, n);
    *count_ += got;
    return got;
  }
  u64 size() const noexcept override { return inner_->size(); }

 private:
  std::unique_ptr<qel::ByteStream> inner_;
  u64* count_;
};

// Level of one channel over frames [from, to). The range must not be empty, as the sum is divided
// by its length.
double Rms(const std::vector<float>& s, int channel, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{s[2 * i + channel]} * s[2 * i + channel];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Counts matching lines, where LogHas stops at the first, so a message logged twice shows up.
int LogCount(const std::string& needle) {
  int n = 0;
  for (const auto& line : qel::LogLines(0))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// A source may give fewer frames than asked, so this reads on until it has them all or gets 0, the
// end. The result is cut to what came: its size / 2 is the number of frames delivered.
std::vector<float> ReadFrames(qel::SoundSource& src, u32 frames) {
  std::vector<float> out(std::size_t{frames} * 2);
  u32 done = 0;
  while (done < frames) {
    u32 got = src.read(out.data() + std::size_t{done} * 2, frames - done);
    if (got == 0) break;
    done += got;
  }
  out.resize(std::size_t{done} * 2);
  return out;
}

TEST_F(QelSoundTest, OggLoadsAndPlaysToItsExactEnd) {
  std::string ogg = advtest::OggBytes({.ms = 500, .rate = 48000, .channels = 2, .hz = 1000, .amplitude = 0.5f});
  ASSERT_FALSE(ogg.empty());
  u32 h = Load("bgm/tone.ogg", ogg, kQelSoundBgm);
  ASSERT_NE(h, 0u);
  qel::SoundProbe p = Probe(h);
  EXPECT_EQ(p.sourceRate, 48000u);
  EXPECT_EQ(p.length, 24000u);
  EXPECT_EQ(QelSoundGetParam(0, 1), 500);
  QelSoundPlay(h, 0);
  // 500 ms is 24000 frames. Stopping one short proves the sound is still playing there; the single
  // frame mixed below must end it.
  auto out = Mix(23999);
  // A lossy codec: the tone's level (RMS of a 0.5 sine) away from the edges.
  EXPECT_NEAR(Rms(out, 0, 4800, 19200), 0.3536, 0.02);
  EXPECT_NEAR(Rms(out, 1, 4800, 19200), 0.3536, 0.02);
  EXPECT_EQ(QelSoundPlayIs(h), 1u);
  Mix(1);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
}

// Files a seekable open reads nothing from: junk before the last page (a
// stream reader resynchronises over it) and a second logical stream
// multiplexed into the first.  Both play the first Vorbis stream, to its end.
TEST_F(QelSoundTest, OggWithJunkBeforeAPageOrASecondStreamPlays) {
  const std::string tone = advtest::OggBytes({.ms = 100, .rate = 48000, .channels = 2, .hz = 1000, .amplitude = 0.5f});
  const std::vector<std::string> a = advtest::OggPages(tone);
  // The second stream is mono, shorter and much quieter: decoding it by mistake would give a level
  // near 0.07 instead of 0.3536.
  const std::vector<std::string> b =
      advtest::OggPages(advtest::OggBytes({.ms = 50, .rate = 48000, .channels = 1, .hz = 300, .amplitude = 0.1f}));
  ASSERT_GE(a.size(), 3u);  // two header pages and the audio
  ASSERT_GE(b.size(), 3u);
  std::string junk;
  for (std::size_t i = 0; i < a.size(); ++i) junk += (i + 1 == a.size() ? "junk" : "") + a[i];
  // Each stream's first page first, then the pages of both in turn.
  std::string muxed = a[0] + advtest::OggPageWithSerial(b[0], 2);
  // Starts at 1 because both first pages are already in place. The longer stream carries on alone
  // once the other runs out of pages.
  for (std::size_t i = 1; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) muxed += a[i];
    // Ogg tells multiplexed streams apart by the serial number in each page, so the second stream
    // gets its own.
    if (i < b.size()) muxed += advtest::OggPageWithSerial(b[i], 2);
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"junk before the last page", junk}, Case{"two multiplexed streams", muxed}}) {
    SCOPED_TRACE(c.name);
    u32 h = Load("bgm/odd.ogg", c.bytes, kQelSoundBgm);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Probe(h).sourceRate, 48000u);
    QelSoundPlay(h, 0);
    auto out = Mix(4799);
    EXPECT_NEAR(Rms(out, 0, 1000, 3800), 0.3536, 0.02);
    EXPECT_NEAR(Rms(out, 1, 1000, 3800), 0.3536, 0.02);
    EXPECT_EQ(QelSoundPlayIs(h), 1u);
    Mix(1);
    EXPECT_EQ(QelSoundPlayIs(h), 0u) << "ends after its 4800 frames";
    EXPECT_TRUE(LogHas("read as a plain Ogg stream"));
    // Looping starts the stream again from its first page.
    QelSoundPlay(h, 1);
    // Three passes of 4800 frames. The windows below lie inside the second and third, so both
    // restarts are heard, not just the first play.
    out = Mix(3 * 4800);
    EXPECT_NEAR(Rms(out, 0, 4800 + 1000, 4800 + 3800), 0.3536, 0.02);
    EXPECT_NEAR(Rms(out, 0, 9600 + 1000, 9600 + 3800), 0.3536, 0.02);
    EXPECT_EQ(QelSoundPlayIs(h), 1u);
    QelSoundRelease(h);
  }
}

TEST_F(QelSoundTest, MonoOggAtAnotherRateKeepsItsLengthInTime) {
  u32 h = Load("se/mono.ogg", advtest::OggBytes({.ms = 250, .rate = 24000, .channels = 1}));
  ASSERT_NE(h, 0u);
  // The length counts source frames: 250 ms at 24000 Hz is 6000. The mix runs at 48000 Hz, so the
  // same sound lasts 12000 mixed frames.
  EXPECT_EQ(Probe(h).length, 6000u);
  QelSoundPlay(h, 0);
  auto out = Mix(12000);
  EXPECT_EQ(QelSoundPlayIs(h), 0u);
  EXPECT_GT(Peak(out, 0), 0.3f);
  EXPECT_EQ(out[2 * 5000], out[2 * 5000 + 1]) << "mono goes to both sides";
}

TEST_F(QelSoundTest, OggLoopSeeksBackToTheLoopStart) {
  // The loop runs from 250 to 500 ms, which is frames 12000 to 24000 at 48 kHz.
  const u32 params[4] = {1, 250, 500, 0};
  u32 h = Load("bgm/loop.ogg", advtest::OggBytes({.ms = 1000}), kQelSoundBgm, params);
  QelSoundPlay(h, 1);
  Mix(24000);  // to the loop end once
  // 40000 frames in all go round the 12000-frame loop more than three times. Steps of 5000 do not
  // divide the loop evenly, so the position is sampled at different places: 17000, 22000, then
  // 15000 after a wrap.
  for (int i = 0; i < 8; ++i) {
    Mix(5000);
    u64 pos = Probe(h).position;
    EXPECT_GE(pos, 12000u);
    EXPECT_LT(pos, 24000u);
  }
  EXPECT_EQ(QelSoundPlayIs(h), 1u);
}

TEST_F(QelSoundTest, SeekingGivesTheSameFramesAsReadingOn) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"wav", advtest::WavBytes({.ms = 300, .channels = 2, .hz = 700})},
      {"ogg", advtest::OggBytes({.ms = 300, .hz = 700})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto a = qel::OpenSoundSource(qel::MemoryStream(Bytes(c.bytes)), c.name, &why);
    // A second source over the same bytes, so the seek starts from a decoder that has read no
    // frames yet.
    auto b = qel::OpenSoundSource(qel::MemoryStream(Bytes(c.bytes)), c.name, &why);
    ASSERT_TRUE(a && b) << why;
    auto all = ReadFrames(*a, 14400);
    ASSERT_EQ(all.size(), 14400u * 2);
    ASSERT_TRUE(b->seek(5000));
    auto tail = ReadFrames(*b, 1000);
    // Frame 5000 begins at sample 10000, and the 1000 frames hold 2000 samples.
    for (u32 i = 0; i < 2000; ++i) ASSERT_NEAR(tail[i], all[10000 + i], 1e-6) << i;
    EXPECT_EQ(ReadFrames(*a, 10).size(), 0u) << "nothing after the end";
  }
}

// The lengths sit close on either side of the limit: 10.8 s of stereo is 518400 frames and 11 s is
// 528000, around 524288. For mono, 21.8 s is 1046400 and 22 s is 1056000, around 1048576.
TEST_F(QelSoundTest, ShortWavIsReadWholeAtOpenAndLongWavStreams) {
  struct Case {
    const char* name;
    u32 channels, ms;
    bool whole;
  };
  // 4 MiB of floats is 524288 stereo frames (10.9 s at 48 kHz), twice as many mono.
  const Case cases[] = {{"stereo 1.5 s", 2, 1500, true},
                        {"stereo 10.8 s", 2, 10800, true},
                        {"stereo 11 s", 2, 11000, false},
                        {"mono 21.8 s", 1, 21800, true},
                        {"mono 22 s", 1, 22000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = advtest::WavBytes({.ms = c.ms, .rate = 48000, .channels = c.channels, .hz = 500});
    u64 read = 0;
    std::string why;
    auto src =
        qel::OpenSoundSource(std::make_unique<CountingStream>(qel::MemoryStream(Bytes(wav)), &read), c.name, &why);
    ASSERT_TRUE(src) << why;
    const u64 atOpen = read;
    if (c.whole) {
      // All the sample data after the 44-byte header must have been pulled by now. Header reads
      // count too, hence at least and not exactly.
      EXPECT_GE(atOpen, wav.size() - 44);
    } else {
      EXPECT_LT(atOpen, 4096u);
    }
    // Either way the same frames come out.
    auto frames = ReadFrames(*src, 48000);
    ASSERT_EQ(frames.size(), 96000u);
    // Left sample of frame 30, where the 500 Hz sine is 0.3125 of a turn in: about 0.462.
    EXPECT_NEAR(frames[2 * 30], 0.5 * std::sin(2 * std::numbers::pi * 500 * 30 / 48000.0), 1e-4);
    if (c.whole) {
      EXPECT_EQ(read, atOpen) << "no file reads after the open";
    }
  }
}

TEST_F(QelSoundTest, LoadingALongOggReadsOnlyItsHeaders) {
  std::string ogg = advtest::OggBytes({.ms = 60000, .hz = 300});
  u64 read = 0;
  auto src = qel::OpenSoundSource(std::make_unique<CountingStream>(qel::MemoryStream(Bytes(ogg)), &read), "long",
                                  nullptr);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->length(), 48000u * 60);
  // vorbisfile reads a 64 KiB chunk at each end to find the length.
  EXPECT_LT(read, ogg.size() / 2) << "of " << ogg.size() << " bytes";
  // This bound does not grow with the file: two 64 KiB chunks, and a third as slack.
  EXPECT_LT(read, 3u * 65536);
}

TEST_F(QelSoundTest, BrokenOggEitherRefusesOrEndsCleanly) {
  std::string ogg = advtest::OggBytes({.ms = 5000});
  // Garbage over the body of a page in the middle.
  std::vector<std::size_t> pages;
  // Each Ogg page begins with this pattern; the search resumes past its four bytes to find the
  // next.
  for (std::size_t p = ogg.find("OggS"); p != std::string::npos; p = ogg.find("OggS", p + 4)) pages.push_back(p);
  ASSERT_GE(pages.size(), 4u);
  std::size_t mid = pages.size() / 2;
  std::string garbled = ogg;
  // The first 40 bytes stay, and with them the page's fixed 27-byte header. With at least four
  // pages, mid + 1 is a valid index.
  for (std::size_t i = pages[mid] + 40; i < pages[mid + 1]; ++i) garbled[i] = static_cast<char>(i * 31);
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    int brokenLines;  // "the sound ends there" on channel 0
  };
  const Case cases[] = {
      {"headers cut", ogg.substr(0, 100), false, 0},
      {"cut in half", ogg.substr(0, ogg.size() / 2), true, 0},  // a shorter but sound stream
      {"garbage mid-stream", garbled, true, 1},
      {"one byte", "O", false, 0},
  };
  for (const Case& c : cases) {
    for (u32 loop : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (loop ? ", looped" : ""));
      // Cleared on each pass, so the count below belongs to this load alone.
      qel::LogClear();
      u32 h = Load("bgm/broken.ogg", c.bytes, kQelSoundBgm);
      EXPECT_EQ(h != 0, c.loads);
      if (h == 0) continue;
      QelSoundPlay(h, loop);
      // One second more than the whole stream lasts, so an unlooped sound must have run out by
      // then.
      Mix(48000 * 6);  // must come back: no hang, no crash
      if (!loop) {
        EXPECT_EQ(QelSoundPlayIs(h), 0u) << "ended by its own data";
        EXPECT_LT(Probe(h).position, 240000u) << "before the length its header gave";
      }
      // Holds for the looped pass as well, where playback can come round to the same garbage
      // again.
      EXPECT_EQ(LogCount("ends there"), c.brokenLines) << "said once";
      QelSoundRelease(h);
    }
  }
}

TEST_F(QelSoundTest, WavInsideAnArchivePlaysOnlyItsMember) {
  std::string first = RampWav(100);
  std::string second = DcWav(50, 1000);
  std::vector<qel::PacSource> members = {{"se\\first.wav", box.writeGameFile("src/1", first)},
                                         {"se\\second.wav", box.writeGameFile("src/2", second)}};
  std::string error;
  ASSERT_TRUE(qel::PacWrite(box.game() + "/sound.pac", members, error)) << error;
  QelSystemPathSet("sound");
  u32 h = QelSoundLoad("se\\first.wav", kQelSoundSe1, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Probe(h).length, 100u);
  QelSoundPlay(h, 0);
  auto out = Mix(200);
  // FrameOf undoes the ramp, so each sample names the frame it came from. The second member is a
  // constant 1000, which would show at frame 100 if reading ran on.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(FrameOf(out[2 * i]), i);
  EXPECT_EQ(out[2 * 100], 0.0f) << "the next member is not read";
  QelSystemPathClear();
}

TEST_F(QelSoundTest, WavDumpHoldsWhatWasMixed) {
  std::string path = box.root() + "/dump.wav";
  ASSERT_TRUE(qel::SoundWavDumpSet(path));
  u32 h = Load("se/dc.wav", DcWav(4800, 16384));
  QelSoundSetPanChannel(h, 5000);
  QelSoundPlay(h, 0);
  Mix(6000);
  ASSERT_TRUE(qel::SoundWavDumpSet(""));
  std::string bytes = advtest::Sandbox::readReal(path);
  // A 44-byte header, then 4 bytes a frame: one 16-bit sample for each side.
  ASSERT_EQ(bytes.size(), 44u + 6000 * 4);
  adv::ByteReader r(Bytes(bytes));
  EXPECT_EQ(r.text(4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes, so the header adds 36 and not 44.
  EXPECT_EQ(r.u32(), 36u + 6000 * 4);
  EXPECT_EQ(r.text(8), "WAVEfmt ");
  // Offset 22 holds the channel count, with the sample rate right after it. Offset 40, below,
  // holds the data size, and the samples follow.
  r.seek(22);
  EXPECT_EQ(r.u16(), 2u);
  EXPECT_EQ(r.u32(), 48000u);
  r.seek(40);
  EXPECT_EQ(r.u32(), 6000u * 4);
  EXPECT_EQ(static_cast<i16>(r.u16()), 8192) << "left at half by the pan";
  EXPECT_EQ(static_cast<i16>(r.u16()), 16384);
  r.seek(44 + 4800 * 4);
  EXPECT_EQ(r.u32(), 0u) << "silence after the end";
  EXPECT_FALSE(qel::SoundWavDumpSet(box.root() + "/no/such/folder/x.wav"));
}

TEST_F(QelSoundTest, CaptureKeepsTheNewestSeconds) {
  qel::SoundCaptureEnable(1);
  u64 start = qel::SoundFramesMixed();
  // 96100 frames are mixed but only the last 48000 kept, so the first one held is start + 48100.
  // Taking empties the ring: the next take has just the 50 frames mixed since.
  qel::SoundMixUntil(start + 48000 * 2 + 100);
  u64 first = 0;
  auto got = qel::SoundCaptureTake(&first);
  EXPECT_EQ(got.size(), 48000u * 2);
  EXPECT_EQ(first, start + 48000 + 100);
  qel::SoundMixUntil(start + 48000 * 2 + 150);
  got = qel::SoundCaptureTake(&first);
  EXPECT_EQ(got.size(), 50u * 2);
  EXPECT_EQ(first, start + 48000 * 2 + 100);
}

TEST_F(QelSoundTest, ReservedNameTriesOggBeforeWav) {
  box.writeGameFile("bgm/both.ogg", advtest::OggBytes({.ms = 200}));
  box.writeGameFile("bgm/both.wav", advtest::WavBytes());
  u32 h = QelSoundLoadSetReserved("bgm/both", kQelSoundBgm, nullptr);
  // Played before the name is resolved; the request has to survive until the file is found below.
  QelSoundPlay(h, 0);
  qel::SoundReservedResolve();
  EXPECT_EQ(Probe(h).path, "bgm/both.ogg");
  // 200 ms at 48 kHz, the length of the Ogg file.
  EXPECT_EQ(Probe(h).length, 9600u);
}

}  // namespace
