/*
 * Turns the bytes of a WAV or Ogg Vorbis sound into float stereo frames within -1..1, mono being
 * doubled to both sides. OpenSoundSource picks the decoder from the first four bytes: a WAV is
 * checked by ParseWav, wrapped in a WavSource and, when small enough, converted whole into a
 * PcmSource; Ogg Vorbis goes through a VorbisSource that feeds vorbisfile by callbacks. A source
 * owns its byte stream and keeps its own position, so reads continue where the last one ended.
 * After a read or decode error a streaming source gives no more frames. The count of preloaded
 * bytes is the state that sounds share, and it is atomic.
 */
#include "platform/qel/sound_decode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/byte_io.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_file.h"
#include "platform/win32/files.h"

namespace qel {
namespace {

// --- Byte streams ---

class FileStream final : public ByteStream {
 public:
  // Takes over the handle and closes it in the destructor. base and size bound the sound's part of
  // the file, so positions passed to read count from base.
  FileStream(HANDLE h, u64 base, u64 size) : h_(h), base_(base), size_(size) {}
  ~FileStream() override { CloseHandle(h_); }

  // Fewer bytes than asked for means the end or an error. Reads that follow on from each other
  // skip the seek, because cursor_ remembers where the handle stands.
  std::size_t read(u64 at, void* dst, std::size_t n) noexcept override {
    // This test must come first: with at beyond size_ the subtraction below would wrap to a huge
    // count.
    if (at >= size_) return 0;
    n = static_cast<std::size_t>(std::min<u64>(n, size_ - at));
    if (cursor_ != at) {
      // Member positions are container-absolute.
      u64 abs = base_ + at;
      // The 64-bit position goes in as two halves. For abs = 0x180000000 high is 1 and the low
      // half is 0x80000000, which is negative as a LONG but is taken as plain bits because high is
      // passed.
      LONG high = static_cast<LONG>(abs >> 32);
      // 0xFFFFFFFF is also a valid low half of a position, so only the last error tells a failure
      // apart; it is cleared first so that an older error is not mistaken for one.
      SetLastError(0);
      DWORD low = SetFilePointer(h_, static_cast<LONG>(static_cast<u32>(abs)), &high, FILE_BEGIN);
      if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) {
        cursor_ = kUnknown;
        return 0;
      }
      cursor_ = at;
    }
    std::size_t done = 0;
    auto* p = static_cast<u8*>(dst);
    while (done < n) {
      // The cap of 1 GiB a call keeps the count within a DWORD where size_t is 64 bits wide; the
      // loop fetches the rest.
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(h_, p + done, want, &got, nullptr) || got == 0) break;
      done += got;
    }
    // After a short read the handle's place is not relied on, so the next read seeks again.
    cursor_ = done == n ? at + n : kUnknown;
    return done;
  }
  u64 size() const noexcept override { return size_; }

 private:
  // Cannot equal a position that reaches the comparison in read: at is below size_ there, so it is
  // at most one less than this value.
  static constexpr u64 kUnknown = ~u64{0};
  HANDLE h_;
  u64 base_;
  u64 size_;
  u64 cursor_ = kUnknown;
};

// Holds its own copy of the bytes, so the caller's buffer may go as soon as the constructor
// returns.
class BytesStream final : public ByteStream {
 public:
  explicit BytesStream(std::span<const u8> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  std::size_t read(u64 at, void* dst, std::size_t n) noexcept override {
    if (at >= bytes_.size()) return 0;
    n = static_cast<std::size_t>(std::min<u64>(n, bytes_.size() - at));
    std::memcpy(dst, bytes_.data() + at, n);
    return n;
  }
  u64 size() const noexcept override { return bytes_.size(); }

 private:
  std::vector<u8> bytes_;
};

// Returns false so that a check can end with "return Fail(...)". Storing the reason may run out of
// memory; that is swallowed because the callers are noexcept, and the failure itself is still
// reported.
bool Fail(std::string* why, const char* reason) {
  if (why != nullptr) {
    try {
      *why = reason;
    } catch (...) {
    }
  }
  return false;
}

// Decoded samples beyond full scale are clipped here: interpolating and
// summing values near the float limits would overflow to infinity.
float Sanitize(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

// --- WAV ---

class WavSource final : public SoundSource {
 public:
  // Needs a layout that ParseWav accepted: blockAlign is a divisor here and in read. An incomplete
  // last frame is dropped: 1003 data bytes in blocks of 4 give 250 frames.
  WavSource(std::unique_ptr<ByteStream> bytes, const WavLayout& layout, std::string name)
      : bytes_(std::move(bytes)), layout_(layout), name_(std::move(name)) {
    codec_ = SoundCodec::Wav;
    rate_ = layout.rate;
    channels_ = layout.channels;
    length_ = layout.dataBytes / layout.blockAlign;
  }

  // Returns fewer frames than asked at the end or on an error, and 0 from then on until a seek;
  // after an error a seek no longer helps.
  u32 read(float* out, u32 frames) noexcept override {
    if (failed_ || next_ >= length_) return 0;
    frames = static_cast<u32>(std::min<u64>(frames, length_ - next_));
    const u32 block = layout_.blockAlign;
    u32 done = 0;
    while (done < frames) {
      // Whole frames that fit the scratch buffer: 4096 for 16-bit stereo (4 bytes each), 2730 for
      // 24-bit stereo (6 bytes each, 16380 bytes used).
      u32 n = std::min<u32>(frames - done, kScratchBytes / block);
      std::size_t want = std::size_t{n} * block;
      std::size_t got = bytes_->read(layout_.dataOffset + next_ * block, scratch_, want);
      // Bytes of a partly read frame are discarded, so next_ stays on a frame boundary.
      u32 whole = static_cast<u32>(got / block);
      convert(scratch_, whole, out + std::size_t{done} * 2);
      done += whole;
      next_ += whole;
      // length_ was cut to the bytes present, so a short read here is an error and not the normal
      // end. The whole frames before it are still returned.
      if (got != want) {
        failed_ = true;
        QelDebugPrintf(0, 0, "sound \"%s\": read error at frame %llu; the sound ends there", name_.c_str(),
                       static_cast<unsigned long long>(next_));
        break;
      }
    }
    return done;
  }

  bool seek(u64 frame) noexcept override {
    if (failed_) return false;
    // A frame past the end is no error: the position becomes length_ and the next read returns 0.
    next_ = std::min(frame, length_);
    return true;
  }

 private:
  static constexpr u32 kScratchBytes = 16384;

  // One little-endian sample from p as a float. The caller must have the full bits / 8 bytes at p.
  float sample(const u8* p) const {
    switch (layout_.bits) {
      case 8:
        // 8-bit WAV is unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
        // about 0.992.
        return (static_cast<int>(p[0]) - 128) / 128.0f;
      case 16:
        return static_cast<i16>(static_cast<u16>(p[0] | p[1] << 8)) / 32768.0f;
      case 24: {
        // The three bytes go to the top of the word so that the sample's sign bit becomes bit 31.
        // Bytes 00 00 80 make 0x80000000, which is -1.0 after the division.
        i32 v = static_cast<i32>(static_cast<u32>(p[0]) << 8 | static_cast<u32>(p[1]) << 16 |
                                 static_cast<u32>(p[2]) << 24);
        return static_cast<float>(v / 2147483648.0);
      }
      default: {
        u32 bits = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
                   static_cast<u32>(p[3]) << 24;
        // Float samples are looked for only in the 32-bit case because ParseWav accepts no other
        // width with tag 3.
        if (layout_.formatTag == 3) {
          float f;
          std::memcpy(&f, &bits, sizeof f);
          return Sanitize(f);
        }
        return static_cast<float>(static_cast<i32>(bits) / 2147483648.0);
      }
    }
  }

  // Writes two floats a frame whatever the channel count, so out needs room for 2 * frames values.
  void convert(const u8* in, u32 frames, float* out) const {
    if (layout_.bits == 16 && layout_.formatTag != 3) {
      // The common case, without the per-sample format switch.
      const auto s16 = [](const u8* p) {
        // 1/32768 is a power of two and exact in a float, so this gives the same values as the
        // division in sample.
        return static_cast<float>(static_cast<i16>(static_cast<u16>(p[0] | p[1] << 8))) * (1.0f / 32768.0f);
      };
      const u32 step = layout_.blockAlign;
      if (layout_.channels == 2) {
        for (u32 i = 0; i < frames; ++i) {
          out[2 * i] = s16(in + std::size_t{i} * step);
          out[2 * i + 1] = s16(in + std::size_t{i} * step + 2);
        }
      } else {
        for (u32 i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = s16(in + std::size_t{i} * step);
      }
      return;
    }
    // Distance from the left sample to the right one within a block.
    const u32 bytes = layout_.bits / 8u;
    for (u32 i = 0; i < frames; ++i) {
      const u8* p = in + std::size_t{i} * layout_.blockAlign;
      float l = sample(p);
      float r = layout_.channels == 2 ? sample(p + bytes) : l;
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
  }

  std::unique_ptr<ByteStream> bytes_;
  WavLayout layout_;
  std::string name_;
  // The next frame to read, never above length_; the subtraction in read depends on that.
  u64 next_ = 0;
  // Part of the object, so that reading allocates nothing.
  u8 scratch_[kScratchBytes];
};

}  // namespace

// The general version, for sources that only supply read: it splits interleaved frames through a
// stack buffer of 512. r may be null when the right side is not wanted. A short read is retried;
// only 0 frames end the loop.
u32 SoundSource::readPlanar(float* l, float* r, u32 frames) noexcept {
  float buf[2 * 512];
  u32 done = 0;
  while (done < frames) {
    const u32 got = read(buf, std::min<u32>(frames - done, 512));
    for (u32 i = 0; i < got; ++i) l[done + i] = buf[2 * i];
    if (r != nullptr)
      for (u32 i = 0; i < got; ++i) r[done + i] = buf[2 * i + 1];
    done += got;
    if (got == 0) break;
  }
  return done;
}

namespace {

// --- Short WAVs, converted once ---

// Sound effects and voices play again and again: a WAV whose float frames
// (one array a channel) take at most kPreloadMaxBytes is converted whole at
// load, while all such sounds together hold at most kPreloadTotalBytes; past
// either cap a WAV streams from its file as before.
constexpr u64 kPreloadMaxBytes = u64{4} << 20;  // 10.9 s of 48 kHz stereo, 21.8 s mono
constexpr u64 kPreloadTotalBytes = u64{64} << 20;
// Bytes reserved by living PcmSource objects and by a Preload in progress. Each successful
// PreloadReserve must be matched by one subtraction of the same amount.
std::atomic<u64> gPreloaded{0};

// Reserves before anything is allocated, so sounds loading on several threads cannot pass the
// total together. A failed exchange reloads now, and the cap is then tested again with the new
// value.
bool PreloadReserve(u64 bytes) {
  if (bytes > kPreloadMaxBytes) return false;
  u64 now = gPreloaded.load();
  do {
    if (now + bytes > kPreloadTotalBytes) return false;
  } while (!gPreloaded.compare_exchange_weak(now, now + bytes));
  return true;
}

class PcmSource final : public SoundSource {
 public:
  // Takes the frames (r empty for mono) and the budget reserved for them.
  PcmSource(const SoundSource& from, std::vector<float> l, std::vector<float> r, u64 reserved)
      : l_(std::move(l)), r_(std::move(r)), reserved_(reserved) {
    codec_ = from.codec();
    rate_ = from.rate();
    channels_ = from.channels();
    // The frames really converted, which is less than the WAV's own length if reading it failed
    // part-way.
    length_ = l_.size();
  }
  // Gives back the amount reserved, not the size of the arrays, which a read error may have left
  // shorter.
  ~PcmSource() override { gPreloaded -= reserved_; }

  u32 read(float* out, u32 frames) noexcept override {
    const u32 n = take(frames);
    // Mono keeps one array, which then serves both sides.
    const float* r = r_.empty() ? l_.data() : r_.data();
    for (u32 i = 0; i < n; ++i) {
      out[2 * i] = l_[next_ + i];
      out[2 * i + 1] = r[next_ + i];
    }
    next_ += n;
    return n;
  }
  u32 readPlanar(float* l, float* r, u32 frames) noexcept override {
    const u32 n = take(frames);
    std::memcpy(l, l_.data() + next_, std::size_t{n} * sizeof(float));
    if (r != nullptr) std::memcpy(r, (r_.empty() ? l_ : r_).data() + next_, std::size_t{n} * sizeof(float));
    next_ += n;
    return n;
  }
  bool seek(u64 frame) noexcept override {
    next_ = std::min(frame, length_);
    return true;
  }

 private:
  // Frames left, at most the number asked for; 0 at the end. Relies on next_ <= length_, which
  // seek and both reads keep.
  u32 take(u32 frames) const { return static_cast<u32>(std::min<u64>(frames, length_ - next_)); }

  std::vector<float> l_, r_;
  u64 reserved_;
  u64 next_ = 0;
};

// The whole sound converted, when the caps allow; else the stream itself.
std::unique_ptr<SoundSource> Preload(std::unique_ptr<SoundSource> wav) {
  const bool stereo = wav->channels() == 2;
  // Ten seconds of 48 kHz stereo are 480000 * 2 * 4 = 3840000 bytes and fit the cap of 4194304;
  // eleven seconds need 4224000 and stream.
  const u64 bytes = wav->length() * (stereo ? 2 : 1) * sizeof(float);
  if (!PreloadReserve(bytes)) return wav;
  std::vector<float> l, r;
  try {
    l.resize(static_cast<std::size_t>(wav->length()));
    if (stereo) r.resize(l.size());
  } catch (...) {
    // No PcmSource exists yet to return the budget, so it is done here. Nothing has been read from
    // wav, so it can still stream from the start.
    gPreloaded -= bytes;
    return wav;
  }
  // A read error ends the sound where it happened, as when streaming (and
  // says so now, once).
  u64 done = 0;
  while (done < wav->length()) {
    const u32 want = static_cast<u32>(std::min<u64>(wav->length() - done, 1u << 16));
    const u32 got = wav->readPlanar(l.data() + done, stereo ? r.data() + done : nullptr, want);
    if (got == 0) break;
    done += got;
  }
  l.resize(static_cast<std::size_t>(done));
  if (stereo) r.resize(l.size());
  try {
    // The reservation passes to the new object, whose destructor returns it. wav is destroyed on
    // the way out, and its byte stream with it.
    return std::make_unique<PcmSource>(*wav, std::move(l), std::move(r), bytes);
  } catch (...) {
    gPreloaded -= bytes;
    return wav;
  }
}

// --- Ogg Vorbis ---

class VorbisSource final : public SoundSource {
 public:
  VorbisSource(std::unique_ptr<ByteStream> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {
    codec_ = SoundCodec::Vorbis;
  }
  ~VorbisSource() override {
    // vorbisfile's state may be cleared only after a successful open, which open_ records.
    if (open_) ov_clear(&vf_);
  }

  // Call once, before any read or seek. It sets rate, channels and length and decodes the first
  // frames as a trial; on false the object is only fit to be destroyed.
  bool open(std::string* why) noexcept {
    if (!openSeekable()) return Fail(why, "not a readable Ogg Vorbis stream");
    vorbis_info* info = ov_info(&vf_, -1);
    if (info == nullptr) return Fail(why, "Ogg Vorbis stream without an info header");
    if (info->channels < 1 || info->channels > 2) return Fail(why, "only mono and stereo Ogg Vorbis are played");
    if (info->rate < static_cast<long>(kSoundMinRate) || info->rate > static_cast<long>(kSoundMaxRate)) {
      return Fail(why, "Ogg Vorbis sample rate out of range");
    }
    channels_ = static_cast<u32>(info->channels);
    rate_ = static_cast<u32>(info->rate);
    ogg_int64_t total = ov_pcm_total(&vf_, -1);
    // vorbisfile reports an error as a negative total; that becomes 0.
    length_ = total > 0 ? static_cast<u64>(total) : 0;
    // The seekable open maps the file from its end; junk before the last
    // page or a second multiplexed stream can leave it with nothing to
    // decode although a plain stream reader decodes it.  The first frames
    // tell: kept for the first read, or the file is read as a stream.
    probe_.resize(std::size_t{kProbeFrames} * 2);
    // Left goes to the first 1024 floats and right to the next 1024, the layout readPlanar copies
    // from.
    const u32 got = decode(probe_.data(), probe_.data() + kProbeFrames, kProbeFrames);
    // Only a clean end with no frames leads to the second attempt; undecodable data has set
    // failed_ and does not.
    if (got == 0 && !failed_ && openStream()) {
      QelDebugPrintf(0, 0, "sound \"%s\": read as a plain Ogg stream (not seekable: loops restart it)", name_.c_str());
      length_ = 0;
      // The new decoder stands at frame 0 and probeFrames_ is still 0, so the first read goes
      // straight to decode.
      probe_.clear();
      return true;
    }
    probeFrames_ = got;
    probeAt_ = 0;
    return true;
  }

  // Built on readPlanar, the reverse of the base class, where readPlanar is built on read.
  // Dropping the readPlanar override would make the two call each other without end.
  u32 read(float* out, u32 frames) noexcept override {
    u32 done = 0;
    while (done < frames) {
      float l[512], r[512];
      const u32 got = readPlanar(l, r, std::min<u32>(frames - done, 512));
      for (u32 i = 0; i < got; ++i) {
        out[2 * (done + i)] = l[i];
        out[2 * (done + i) + 1] = r[i];
      }
      done += got;
      if (got == 0) break;
    }
    return done;
  }

  // Hands out the probe frames first; the decoder already stands just behind them. A first read of
  // 1500 frames takes 1024 from the probe and decodes 476.
  u32 readPlanar(float* l, float* r, u32 frames) noexcept override {
    u32 done = 0;
    if (probeAt_ < probeFrames_) {
      done = std::min(frames, probeFrames_ - probeAt_);
      std::memcpy(l, probe_.data() + probeAt_, std::size_t{done} * sizeof(float));
      if (r != nullptr) std::memcpy(r, probe_.data() + kProbeFrames + probeAt_, std::size_t{done} * sizeof(float));
      probeAt_ += done;
    }
    return done + decode(l + done, r != nullptr ? r + done : nullptr, frames - done);
  }

  bool seek(u64 frame) noexcept override {
    if (failed_) return false;
    // A sound that has played to its end must decode again after a seek, or it could not loop.
    ended_ = false;
    // The probe frames belong to the start of the sound and would be played at the wrong place
    // after the decoder moves.
    probeFrames_ = probeAt_ = 0;
    if (streamOnly_) return restart(frame);
    // Exact to the frame. A refused seek sets failed_, after which reads give 0 frames and seeks
    // return false.
    if (ov_pcm_seek(&vf_, static_cast<ogg_int64_t>(frame)) != 0) {
      broken("cannot seek");
      return false;
    }
    return true;
  }

 private:
  static constexpr u32 kProbeFrames = 1024;

  // Without seek and tell functions vorbisfile treats the data as a plain stream and reads it
  // front to back.
  static ov_callbacks Callbacks(bool seekable) {
    ov_callbacks cb{};
    cb.read_func = &ReadCb;
    cb.seek_func = seekable ? &SeekCb : nullptr;
    cb.tell_func = seekable ? &TellCb : nullptr;
    cb.close_func = nullptr;  // the stream is ours
    return cb;
  }

  bool openSeekable() {
    // The decoder keeps this as its data source for the callbacks, so the object must not move in
    // memory while it is open.
    if (ov_open_callbacks(this, &vf_, nullptr, 0, Callbacks(true)) < 0) return false;
    open_ = true;
    return true;
  }

  // From the first byte, without seeking: the pages are read in order.
  bool openStream() {
    // The old decoder state is released before the open below overwrites vf_, otherwise its memory
    // would leak.
    if (open_) ov_clear(&vf_);
    open_ = false;
    pos_ = 0;
    ended_ = false;
    streamOnly_ = true;
    if (ov_open_callbacks(this, &vf_, nullptr, 0, Callbacks(false)) < 0) return false;
    open_ = true;
    vorbis_info* info = ov_info(&vf_, -1);
    // channels_ and rate_ are already known to the outside, so a stream that opens with other
    // values is refused.
    return info != nullptr && static_cast<u32>(info->channels) == channels_ && static_cast<u32>(info->rate) == rate_;
  }

  // A stream cannot seek: it starts again and decodes its way to the frame.
  bool restart(u64 frame) {
    if (!openStream()) {
      broken("cannot seek");
      return false;
    }
    float skip[512];
    // Seeking to frame 1200 decodes and discards 512, 512 and 176 frames, so the cost grows with
    // the distance. If the stream ends first the loop stops, and reads then return 0.
    while (frame > 0) {
      u32 got = decode(skip, nullptr, static_cast<u32>(std::min<u64>(frame, 512)));
      if (got == 0) break;
      frame -= got;
    }
    return !failed_;
  }

  // Up to `frames` frames into l (and r unless null; mono: the same again).
  u32 decode(float* l, float* r, u32 frames) noexcept {
    // open_ is false here when reopening as a stream failed.
    if (failed_ || ended_ || !open_) return 0;
    u32 done = 0;
    while (done < frames) {
      float** pcm = nullptr;
      int link = 0;
      int want = static_cast<int>(std::min<u32>(frames - done, 1u << 16));
      // Usually gives fewer frames than wanted, hence the loop. pcm points into the decoder's own
      // buffers, which the next call reuses, so the samples are copied out at once.
      long got = ov_read_float(&vf_, &pcm, want, &link);
      if (got == 0) {
        ended_ = true;
        break;
      }
      if (got < 0 || got > want) {
        broken("undecodable data");
        break;
      }
      // An Ogg file may chain several streams, each with its own header, so the channel count is
      // checked for the link just decoded. Without that, pcm[1] could be read from a mono link.
      vorbis_info* info = ov_info(&vf_, link);
      if (info == nullptr || static_cast<u32>(info->channels) != channels_) {
        broken("a chained stream changes its channel count");
        break;
      }
      for (long i = 0; i < got; ++i) l[done + i] = Sanitize(pcm[0][i]);
      if (r != nullptr) {
        const float* right = pcm[channels_ == 2 ? 1 : 0];
        for (long i = 0; i < got; ++i) r[done + i] = Sanitize(right[i]);
      }
      done += static_cast<u32>(got);
    }
    return done;
  }

  // Sets the lasting failure: decode and seek return early from here on, so the message is not
  // repeated.
  void broken(const char* what) {
    failed_ = true;
    QelDebugPrintf(0, 0, "sound \"%s\": %s; the sound ends there", name_.c_str(), what);
  }

  // Follows fread: returns whole items, not bytes. The division detects a product of size and
  // count that overflowed.
  static std::size_t ReadCb(void* dst, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<VorbisSource*>(self);
    if (size == 0 || count == 0) return 0;
    std::size_t bytes = size * count;
    if (bytes / size != count) return 0;
    std::size_t got = s->bytes_->read(s->pos_, dst, bytes);
    s->pos_ += got;
    return got / size;
  }
  // Follows fseek: 0 for success, -1 for a refusal, which leaves pos_ as it was. A position past
  // the end is accepted, and reading there gives 0 bytes.
  static int SeekCb(void* self, ogg_int64_t offset, int whence) {
    auto* s = static_cast<VorbisSource*>(self);
    i64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<i64>(s->pos_)
                                      : whence == SEEK_END ? static_cast<i64>(s->bytes_->size())
                                                           : -1;
    if (base < 0) return -1;
    // Only a positive offset can overflow, since base is not negative at this point.
    if ((offset > 0 && base > std::numeric_limits<i64>::max() - offset)) return -1;
    i64 at = base + offset;
    if (at < 0) return -1;
    s->pos_ = static_cast<u64>(at);
    return 0;
  }
  static long TellCb(void* self) { return static_cast<long>(static_cast<VorbisSource*>(self)->pos_); }

  std::unique_ptr<ByteStream> bytes_;
  std::string name_;
  // Byte position for the callbacks; ByteStream takes a position with each read and keeps none for
  // its caller.
  u64 pos_ = 0;
  OggVorbis_File vf_{};
  bool open_ = false;
  bool ended_ = false;
  bool streamOnly_ = false;
  std::vector<float> probe_;  // the first frames decoded at open: left, then right
  // Frames held in probe_, and below how many were handed out; equal when none are left.
  u32 probeFrames_ = 0;
  u32 probeAt_ = 0;
};

}  // namespace

// Null when the file cannot be opened or memory runs out. OpenSoundSource accepts that null and
// reports it as "no data".
std::unique_ptr<ByteStream> OpenFileStream(const char* path) noexcept {
  QelFileInfo info{};
  HANDLE h = QelFileCreate(path, &info);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  try {
    return std::make_unique<FileStream>(h, info.offset, info.size);
  } catch (...) {
    // The FileStream was not made, so nothing else would close the handle.
    CloseHandle(h);
    return nullptr;
  }
}

// Copies the bytes. Unlike OpenFileStream it lets an allocation failure reach the caller as an
// exception.
std::unique_ptr<ByteStream> MemoryStream(std::span<const u8> bytes) { return std::make_unique<BytesStream>(bytes); }

// Walks the chunks and reads no samples. Use out only after true: a failure may leave it partly
// filled. Success guarantees what WavSource relies on: one or two channels, a known sample size, a
// matching non-zero blockAlign and at least one whole frame.
bool ParseWav(ByteStream& bytes, WavLayout& out, std::string* why) noexcept {
  out = {};
  const u64 size = bytes.size();
  u8 head[12];
  if (bytes.read(0, head, 12) != 12) return Fail(why, "too short for a WAV header");
  adv::ByteReader h({head, 12});
  std::string_view riff = h.text(4);
  h.skip(4);  // the RIFF size: often wrong, the chunk walk is bounded by the file instead
  std::string_view wave = h.text(4);
  if (riff != "RIFF" || wave != "WAVE") return Fail(why, "not a RIFF WAVE file");

  bool haveFmt = false, haveData = false;
  u64 at = 12;
  // A real file has a handful of chunks; the cap keeps a crafted one from
  // making us walk millions of empty chunks.
  for (u32 n = 0; n < 4096 && at + 8 <= size && !(haveFmt && haveData); ++n) {
    u8 ch[8];
    if (bytes.read(at, ch, 8) != 8) break;
    adv::ByteReader c({ch, 8});
    std::string_view id = c.text(4);
    // Widened to 64 bits, so adding a 32-bit length to the position cannot wrap.
    u64 len = c.u32();
    u64 body = at + 8;
    if (id == "fmt " && !haveFmt) {
      if (len < 16) return Fail(why, "WAV format chunk too short");
      u8 fmt[40] = {};
      // 16 bytes hold the basic fields and 40 the extensible form; more than that is not needed.
      std::size_t want = static_cast<std::size_t>(std::min<u64>(len, 40));
      if (bytes.read(body, fmt, want) != want) return Fail(why, "WAV format chunk cut short");
      adv::ByteReader f({fmt, want});
      out.formatTag = f.u16();
      out.channels = f.u16();
      out.rate = f.u32();
      f.skip(4);  // byte rate: derived, often wrong
      out.blockAlign = f.u16();
      out.bits = f.u16();
      if (out.formatTag == 0xFFFE) {
        if (want < 40) return Fail(why, "WAV extensible format chunk too short");
        // The sub-format follows 16 basic bytes, a 2-byte extension size, 2 bytes of valid bits
        // and a 4-byte speaker mask: 16 + 2 + 2 + 4 = 24.
        f.seek(24);
        out.formatTag = f.u16();  // first two bytes of the sub-format GUID
      }
      haveFmt = true;
    } else if (id == "data" && !haveData) {
      out.dataOffset = body;
      u64 avail = body <= size ? size - body : 0;
      // A chunk that claims 1000 bytes with 600 left in the file is played as 600 and marked
      // truncated.
      out.truncated = len > avail;
      out.dataBytes = std::min(len, avail);
      haveData = true;
    }
    // Chunks are padded to an even length: a body of 5 bytes is followed by one pad byte, so the
    // next header is 6 bytes after the body's start.
    at = body + len + (len & 1);
  }
  // The fields are judged only after the walk, because the data chunk may come before the format
  // chunk.
  if (!haveFmt) return Fail(why, "WAV without a format chunk");
  if (!haveData) return Fail(why, "WAV without a data chunk");
  if (out.formatTag != 1 && out.formatTag != 3) return Fail(why, "WAV is compressed (only PCM and float are read)");
  if (out.channels < 1 || out.channels > 2) return Fail(why, "only mono and stereo WAV are played");
  bool bitsOk = out.formatTag == 3 ? out.bits == 32
                                   : (out.bits == 8 || out.bits == 16 || out.bits == 24 || out.bits == 32);
  if (!bitsOk) return Fail(why, "WAV sample size not supported");
  // Keeps sample() inside its block: 24-bit stereo must have 2 * 3 = 6 bytes a frame.
  if (out.blockAlign != out.channels * (out.bits / 8)) return Fail(why, "WAV block size does not match its samples");
  if (out.rate < kSoundMinRate || out.rate > kSoundMaxRate) return Fail(why, "WAV sample rate out of range");
  if (out.dataBytes < out.blockAlign) return Fail(why, "WAV holds no samples");
  return true;
}

// Takes over the stream in every case; on failure it is freed and null returned, with the reason
// in why unless that is null.
std::unique_ptr<SoundSource> OpenSoundSource(std::unique_ptr<ByteStream> bytes, const std::string& name,
                                             std::string* why) noexcept {
  if (!bytes) {
    Fail(why, "no data");
    return nullptr;
  }
  try {
    u8 magic[4] = {};
    // Reading at a given position consumes nothing, so the decoders still start at byte 0.
    if (bytes->read(0, magic, 4) != 4) {
      Fail(why, "too short for a sound file");
      return nullptr;
    }
    if (std::memcmp(magic, "RIFF", 4) == 0) {
      WavLayout layout;
      if (!ParseWav(*bytes, layout, why)) return nullptr;
      // Missing data is only logged, since the frames present can be played.
      if (layout.truncated) {
        QelDebugPrintf(0, 0, "sound \"%s\": WAV data cut short; playing the %llu frames present", name.c_str(),
                       static_cast<unsigned long long>(layout.dataBytes / layout.blockAlign));
      }
      // A WAV within the caps is read and converted completely here, on the calling thread; an Ogg
      // Vorbis sound is decoded as it plays, apart from its first frames.
      return Preload(std::make_unique<WavSource>(std::move(bytes), layout, name));
    }
    if (std::memcmp(magic, "OggS", 4) == 0) {
      auto src = std::make_unique<VorbisSource>(std::move(bytes), name);
      if (!src->open(why)) return nullptr;
      return src;
    }
    Fail(why, "neither a WAV nor an Ogg Vorbis file");
  } catch (...) {
    // The function is noexcept, so an exception that got past this point would end the program.
    Fail(why, "out of memory");
  }
  return nullptr;
}

}  // namespace qel
