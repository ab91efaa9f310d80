// Movies over libavformat / libavcodec / libswscale / libswresample.
//
// Every movie reads its file through its own AVIO context over a ByteStream
// (the archive member or plain file behind QelFileCreate); the sound track
// gets a second, independent demuxer over the same file, so the mixer's
// thread and the frame thread never share a context.  Rewinding (a loop, a
// replay) opens the file again: slower than a seek by a few ms, but exact
// for every container, including those that seek badly.
#include "platform/qel/qel_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend/backend.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_frame.h"
#include "platform/qel/qel_input.h"
#include "platform/qel/qel_render.h"
#include "platform/qel/qel_screen.h"
#include "platform/qel/qel_sound.h"
#include "platform/qel/qel_sprite.h"
#include "platform/qel/qel_texture.h"
#include "platform/qel/sound_decode.h"

namespace qel {
namespace {

constexpr int kAvioBuffer = 32 * 1024;
// A frame counts as due this close before its time: timestamps rescaled to
// microseconds round, a 60 Hz frame clock does not divide a second evenly.
constexpr i64 kDueSlackMicros = 1000;
// Frames the decode thread keeps ready.
constexpr std::size_t kQueueFrames = 6;
constexpr std::size_t kConvertAlign = 64;  // pixels: the converter's widest block and then some
constexpr i32 kMovieZ = -0x7FFFFFF0;       // in front of everything (smaller = in front)

void QuietLibraries() {
  static std::once_flag once;
  // Their own log would print to stderr from any thread; we report failures ourselves.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// ---- demuxing over our bytes --------------------------------------------------

struct Demux {
  std::unique_ptr<ByteStream> bytes;
  u64 pos = 0;
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;

  Demux() = default;
  Demux(const Demux&) = delete;
  Demux& operator=(const Demux&) = delete;
  ~Demux() {
    avformat_close_input(&fmt);
    if (avio != nullptr) av_freep(&avio->buffer);
    avio_context_free(&avio);
  }
};

int ReadBytes(void* opaque, u8* buf, int size) {
  auto* d = static_cast<Demux*>(opaque);
  if (size <= 0) return 0;
  std::size_t got = d->bytes->read(d->pos, buf, static_cast<std::size_t>(size));
  if (got == 0) return AVERROR_EOF;
  d->pos += got;
  return static_cast<int>(got);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
  auto* d = static_cast<Demux*>(opaque);
  const i64 size = static_cast<i64>(d->bytes->size());
  i64 to = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<i64>(d->pos) + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
  }
  if (to < 0 || to > size) return -1;
  d->pos = static_cast<u64>(to);
  return to;
}

// A movie never opens further files (playlists, references): only its own bytes.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

bool OpenDemux(Demux& d, std::unique_ptr<ByteStream> bytes, std::string& why) {
  QuietLibraries();
  d.bytes = std::move(bytes);
  auto* buffer = static_cast<u8*>(av_malloc(kAvioBuffer));
  if (buffer == nullptr) {
    why = "out of memory";
    return false;
  }
  d.avio = avio_alloc_context(buffer, kAvioBuffer, 0, &d, ReadBytes, nullptr, SeekBytes);
  if (d.avio == nullptr) {
    av_free(buffer);
    why = "out of memory";
    return false;
  }
  d.fmt = avformat_alloc_context();
  if (d.fmt == nullptr) {
    why = "out of memory";
    return false;
  }
  d.fmt->pb = d.avio;
  d.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  d.fmt->io_open = RefuseOpen;
  int rc = avformat_open_input(&d.fmt, nullptr, nullptr, nullptr);
  if (rc < 0) {
    // avformat_open_input frees the context on failure.
    d.fmt = nullptr;
    why = "not a movie (" + AvError(rc) + ")";
    return false;
  }
  rc = avformat_find_stream_info(d.fmt, nullptr);
  if (rc < 0) {
    why = "no stream information (" + AvError(rc) + ")";
    return false;
  }
  return true;
}

AVCodecContext* OpenCodec(AVStream* st, std::string& why) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) {
    why = "no decoder for its codec";
    return nullptr;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) {
    why = "out of memory";
    return nullptr;
  }
  int rc = avcodec_parameters_to_context(c, st->codecpar);
  if (rc >= 0) {
    c->thread_count = 1;
    c->max_pixels = static_cast<int64_t>(kQelVideoMaxSide) * kQelVideoMaxSide;
    rc = avcodec_open2(c, codec, nullptr);
  }
  if (rc < 0) {
    why = "the decoder refuses it (" + AvError(rc) + ")";
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}

// The best stream of the type, the demuxer told to skip every other; -1 when none.
int PickStream(AVFormatContext* fmt, AVMediaType type) {
  const int stream = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
  if (stream < 0) return -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
  return stream;
}

// Hands the codec the next packet of its stream, or at the end of the file
// the signal to give out what it holds.  False when the codec fails for
// good; a broken packet is passed over, as players do.
bool FeedCodec(AVFormatContext* fmt, AVCodecContext* codec, AVPacket* packet, int stream, bool& draining) {
  int rc = av_read_frame(fmt, packet);
  if (rc < 0) {
    draining = true;
    avcodec_send_packet(codec, nullptr);
    return true;
  }
  rc = packet->stream_index == stream ? avcodec_send_packet(codec, packet) : 0;
  av_packet_unref(packet);
  return rc >= 0 || rc == AVERROR_INVALIDDATA || rc == AVERROR(EAGAIN);
}

// One stream of a file with its decoder: the pictures and the sound track
// each read through one of their own.
struct CodecStream {
  Demux demux;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;

  CodecStream() = default;
  CodecStream(const CodecStream&) = delete;
  CodecStream& operator=(const CodecStream&) = delete;
  ~CodecStream() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }
};

// The file's best stream of the type, with its decoder open.
bool OpenCodecStream(CodecStream& c, std::unique_ptr<ByteStream> bytes, AVMediaType type, std::string& why) {
  if (!OpenDemux(c.demux, std::move(bytes), why)) return false;
  c.stream = PickStream(c.demux.fmt, type);
  if (c.stream < 0) {
    why = type == AVMEDIA_TYPE_VIDEO ? "no video stream" : "no sound stream";
    return false;
  }
  c.codec = OpenCodec(c.demux.fmt->streams[c.stream], why);
  if (c.codec == nullptr) return false;
  c.packet = av_packet_alloc();
  c.frame = av_frame_alloc();
  if (c.packet == nullptr || c.frame == nullptr) {
    why = "out of memory";
    return false;
  }
  return true;
}

// One frame from the codec into c.frame, reading packets as it needs them;
// false at the end or when the codec fails.
bool ReceiveFrame(CodecStream& c) {
  for (;;) {
    int rc = avcodec_receive_frame(c.codec, c.frame);
    if (rc >= 0) return true;
    if (rc != AVERROR(EAGAIN) || c.draining) return false;
    if (!FeedCodec(c.demux.fmt, c.codec, c.packet, c.stream, c.draining)) return false;
  }
}

}  // namespace

// ---- the picture decoder -----------------------------------------------------

class VideoDecoder {
 public:
  CodecStream in;
  SwsContext* sws = nullptr;
  bool audio = false;
  i32 width = 0, height = 0;
  AVRational timeBase{1, 1};
  i64 firstPts = AV_NOPTS_VALUE;
  i64 lastPts = -1;
  i64 frameMicros = 0;
  bool done = false;
  std::vector<u32> scratch;  // the converter's output, rows of a padded stride

  ~VideoDecoder() { sws_freeContext(sws); }
};

void VideoDecoderDeleter::operator()(VideoDecoder* d) const noexcept { delete d; }

namespace {

VideoDecoderPtr OpenDecoder(std::unique_ptr<ByteStream> bytes, std::string& why) {
  VideoDecoderPtr d(new (std::nothrow) VideoDecoder);
  if (!d) {
    why = "out of memory";
    return nullptr;
  }
  if (!OpenCodecStream(d->in, std::move(bytes), AVMEDIA_TYPE_VIDEO, why)) return nullptr;
  const AVFormatContext* fmt = d->in.demux.fmt;
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) d->audio = true;
  const AVStream* st = fmt->streams[d->in.stream];
  d->width = d->in.codec->width;
  d->height = d->in.codec->height;
  if (d->width <= 0 || d->height <= 0 || d->width > kQelVideoMaxSide || d->height > kQelVideoMaxSide) {
    why = "picture size " + std::to_string(d->width) + "x" + std::to_string(d->height) + " out of range";
    return nullptr;
  }
  d->timeBase = st->time_base;
  AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
  d->frameMicros = rate.num > 0 && rate.den > 0 ? av_rescale(1000000, rate.den, rate.num) : 1000000 / 30;
  if (d->frameMicros <= 0 || d->frameMicros > 10000000) d->frameMicros = 1000000 / 30;
  return d;
}

bool Convert(VideoDecoder& d, VideoPicture& out) {
  const AVFrame* f = d.in.frame;
  if (f->width <= 0 || f->height <= 0 || f->width > kQelVideoMaxSide || f->height > kQelVideoMaxSide) return false;
  // Pictures that change size mid-stream are scaled to the first size: the sprite keeps it.
  d.sws = sws_getCachedContext(d.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), d.width, d.height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (d.sws == nullptr) return false;
  // The converter's vector code writes whole blocks of pixels, past the end
  // of a row whose width is not a multiple of them: it writes into rows of a
  // padded stride, with room after the last, and the picture is copied out.
  const std::size_t w = static_cast<std::size_t>(d.width), h = static_cast<std::size_t>(d.height);
  const std::size_t stride = (w + kConvertAlign - 1) / kConvertAlign * kConvertAlign;
  try {
    d.scratch.resize(stride * (h + 1));
    out.pixels.resize(w * h);
  } catch (...) {
    return false;
  }
  u8* dst[4] = {reinterpret_cast<u8*>(d.scratch.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {static_cast<int>(stride * 4), 0, 0, 0};
  if (sws_scale(d.sws, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return false;
  for (std::size_t y = 0; y < h; ++y) std::memcpy(&out.pixels[y * w], &d.scratch[y * stride], w * 4);
  out.width = d.width;
  out.height = d.height;
  return true;
}

}  // namespace

bool VideoDecodeNext(VideoDecoder& d, VideoPicture& out) noexcept {
  if (d.done) return false;
  while (ReceiveFrame(d.in)) {
    i64 pts = d.in.frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = d.in.frame->pts;
    i64 micros;
    if (pts == AV_NOPTS_VALUE) {
      micros = d.lastPts < 0 ? 0 : d.lastPts + d.frameMicros;
    } else {
      if (d.firstPts == AV_NOPTS_VALUE) d.firstPts = pts;
      micros = av_rescale_q(pts - d.firstPts, d.timeBase, AVRational{1, 1000000});
    }
    // Time never runs back: a frame stamped before its predecessor follows it.
    if (micros <= d.lastPts) micros = d.lastPts + 1;
    const bool converted = Convert(d, out);
    av_frame_unref(d.in.frame);
    if (!converted) break;
    d.lastPts = micros;
    out.ptsMicros = micros;
    out.endMicros = micros + d.frameMicros;
    return true;
  }
  d.done = true;
  return false;
}

bool VideoHasAudio(const VideoDecoder& d) noexcept { return d.audio; }

VideoDecoderPtr VideoOpenMemory(const u8* data, std::size_t size, bool quiet) noexcept {
  try {
    std::string why;
    VideoDecoderPtr d = OpenDecoder(MemoryStream(std::span<const u8>(data, size)), why);
    if (!d && !quiet) QelDebugPrintf(0, 0, "movie: cannot be played: %s", why.c_str());
    return d;
  } catch (...) {
    return nullptr;
  }
}

VideoDecoderPtr VideoOpenFile(const char* path) noexcept {
  if (path == nullptr || *path == '\0') return nullptr;
  try {
    std::unique_ptr<ByteStream> bytes = OpenFileStream(path);
    if (!bytes) return nullptr;  // missing: quiet, callers probe names
    std::string why;
    VideoDecoderPtr d = OpenDecoder(std::move(bytes), why);
    if (!d) QelDebugPrintf(0, 0, "movie: \"%s\" cannot be played: %s", path, why.c_str());
    return d;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// ---- the sound track -----------------------------------------------------------

// The movie's first sound stream as 48 kHz stereo float for the mixer.
class MovieSound final : public SoundSource {
 public:
  explicit MovieSound(std::string path) : path_(std::move(path)) {
    rate_ = kSoundRate;
    channels_ = 2;
  }
  ~MovieSound() override { Close(); }

  bool Open() {
    Close();
    std::unique_ptr<ByteStream> bytes = OpenFileStream(path_.c_str());
    if (!bytes) return false;
    in_ = std::make_unique<CodecStream>();
    std::string why;
    if (!OpenCodecStream(*in_, std::move(bytes), AVMEDIA_TYPE_AUDIO, why)) return false;
    const AVCodecContext* c = in_->codec;
    AVChannelLayout in{};
    if (c->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || c->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in, std::max(1, c->ch_layout.nb_channels));
    else if (av_channel_layout_copy(&in, &c->ch_layout) < 0)
      return false;
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(kSoundRate), &in, c->sample_fmt,
                                 c->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (rc < 0 || swr_ == nullptr || c->sample_rate <= 0 || swr_init(swr_) < 0) return false;
    done_ = false;
    fifo_.clear();
    fifoAt_ = 0;
    return true;
  }

  u32 read(float* out, u32 frames) noexcept override {
    u32 got = 0;
    while (got < frames) {
      if (fifoAt_ >= fifo_.size() && !Refill()) break;
      const std::size_t have = (fifo_.size() - fifoAt_) / 2;
      const u32 take = static_cast<u32>(std::min<std::size_t>(have, frames - got));
      std::memcpy(out + std::size_t{got} * 2, fifo_.data() + fifoAt_, std::size_t{take} * 2 * sizeof(float));
      fifoAt_ += std::size_t{take} * 2;
      got += take;
    }
    return got;
  }

  bool seek(u64 frame) noexcept override {
    try {
      if (!Open()) return false;
    } catch (...) {
      return false;
    }
    std::vector<float> skip(2 * 1024);
    while (frame > 0) {
      u32 n = read(skip.data(), static_cast<u32>(std::min<u64>(frame, 1024)));
      if (n == 0) break;
      frame -= n;
    }
    return true;
  }

 private:
  void Close() {
    swr_free(&swr_);
    in_.reset();
  }

  // Decodes until there are samples in the fifo; false at the end.
  bool Refill() noexcept {
    fifo_.clear();
    fifoAt_ = 0;
    while (!done_ && in_ && in_->codec != nullptr) {
      if (ReceiveFrame(*in_)) {
        bool ok = Resample(in_->frame->extended_data, in_->frame->nb_samples);
        av_frame_unref(in_->frame);
        if (!ok) break;
        if (!fifo_.empty()) return true;
        continue;
      }
      // What the resampler still holds.
      Resample(nullptr, 0);
      done_ = true;
      return !fifo_.empty();
    }
    done_ = true;
    return false;
  }

  bool Resample(u8** in, int samples) noexcept {
    const int room = swr_get_out_samples(swr_, samples);
    if (room <= 0) return true;
    try {
      fifo_.resize(static_cast<std::size_t>(room) * 2);
    } catch (...) {
      return false;
    }
    u8* out[1] = {reinterpret_cast<u8*>(fifo_.data())};
    const int got = swr_convert(swr_, out, room, const_cast<const u8**>(in), samples);
    if (got < 0) return false;
    fifo_.resize(static_cast<std::size_t>(got) * 2);
    return true;
  }

  std::string path_;
  std::unique_ptr<CodecStream> in_;
  SwrContext* swr_ = nullptr;
  bool done_ = false;
  std::vector<float> fifo_;
  std::size_t fifoAt_ = 0;
};

// ---- pictures ahead of the clock -------------------------------------------------

// Decoded pictures in time order, limited to the loop end.  On the virtual
// clock the frame thread decodes as it needs; on the real clock a thread
// keeps up to kQueueFrames ready.
class FrameFeed {
 public:
  FrameFeed(VideoDecoderPtr d, i64 endMicros, bool threaded) : dec_(std::move(d)), end_(endMicros) {
    if (threaded) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (...) {
        // Without a thread it decodes on the frame thread.
      }
    }
  }
  ~FrameFeed() {
    {
      std::lock_guard lk(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  // The next picture's time without taking it; false when none follows.
  bool Peek(i64& pts) {
    std::unique_lock lk(m_);
    if (!thread_.joinable()) {
      if (queue_.empty() && !finished_) DecodeOne(queue_);
    } else {
      cv_.wait(lk, [&] { return !queue_.empty() || finished_; });
    }
    if (queue_.empty()) return false;
    pts = queue_.front().ptsMicros;
    return true;
  }
  VideoPicture Take() {
    std::unique_lock lk(m_);
    VideoPicture p = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    cv_.notify_all();
    return p;
  }

 private:
  void DecodeOne(std::deque<VideoPicture>& into) {
    VideoPicture p;
    if (!VideoDecodeNext(*dec_, p) || (end_ > 0 && p.ptsMicros >= end_)) {
      finished_ = true;
      return;
    }
    if (end_ > 0) p.endMicros = std::min(p.endMicros, end_);
    try {
      into.push_back(std::move(p));
    } catch (...) {
      finished_ = true;
    }
  }
  void Run() {
    std::unique_lock lk(m_);
    for (;;) {
      cv_.wait(lk, [&] { return stop_ || (queue_.size() < kQueueFrames && !finished_); });
      if (stop_) return;
      lk.unlock();
      std::deque<VideoPicture> one;
      VideoPicture p;
      const bool got = VideoDecodeNext(*dec_, p) && !(end_ > 0 && p.ptsMicros >= end_);
      if (got) {
        if (end_ > 0) p.endMicros = std::min(p.endMicros, end_);
        one.push_back(std::move(p));
      }
      lk.lock();
      if (got)
        queue_.push_back(std::move(one.front()));
      else
        finished_ = true;
      cv_.notify_all();
    }
  }

  VideoDecoderPtr dec_;
  i64 end_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<VideoPicture> queue_;
  bool finished_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// ---- movies ------------------------------------------------------------------------

struct Movie {
  std::string path;
  u32 sprite = 0;
  u32 backdrop = 0;  // full-screen: the black behind a letterboxed picture
  bool fullScreen = false;
  bool skippable = false;
  bool infoOnly = false;
  i32 width = 0, height = 0;
  std::unique_ptr<FrameFeed> feed;
  VideoPicture shown;      // the picture due now
  bool showFresh = false;  // `shown` not uploaded yet
  i64 shownEnd = 0;
  bool atStart = false;  // the feed sits right after the first picture
  bool playing = false;
  bool ended = false;
  bool loop = false;
  bool locked = false;
  bool clockStarted = false;
  u64 startFrame = 0;
  u64 startMicros = 0;
  i64 iterationStart = 0;  // movie time at the clock's zero, this time round
  u32 loopStartMs = 0, loopEndMs = 0;
  bool hasAudio = false;
  u32 sound = 0;
  i32 volume = 100;
};

struct Player {
  std::mutex m;
  std::map<u32, std::unique_ptr<Movie>> sprites;
  std::unique_ptr<Movie> screen;
  u32 volumeType = 0;
};

Player& P() {
  static Player& p = *new Player;
  return p;
}

bool Threaded() {
  Backend* b = ActiveBackend();
  return b != nullptr && !b->virtualClock();
}

i64 ClockMicros(const Movie& m) {
  if (!m.clockStarted) return 0;
  Backend* b = ActiveBackend();
  if (b == nullptr || b->virtualClock()) {
    const u64 frames = FrameNumber() - m.startFrame;
    return static_cast<i64>(frames * 1000000 / 60);
  }
  return static_cast<i64>(b->nowMicros() - m.startMicros);
}

void StartClock(Movie& m) {
  m.clockStarted = true;
  m.startFrame = FrameNumber();
  Backend* b = ActiveBackend();
  m.startMicros = b != nullptr ? b->nowMicros() : 0;
}

void ReleaseSound(Movie& m) {
  if (m.sound != 0) QelSoundRelease(m.sound);
  m.sound = 0;
}

void ReleaseMovie(Movie& m) {
  ReleaseSound(m);
  m.feed.reset();
  if (m.fullScreen) {
    if (m.sprite != 0) QelSpriteRelease(0, m.sprite);
    if (m.backdrop != 0) QelSpriteRelease(0, m.backdrop);
    m.sprite = m.backdrop = 0;
  }
}

void Upload(Movie& m) {
  if (!m.showFresh || m.locked || m.shown.pixels.empty()) return;
  i32 pitch = 0, rows = 0;
  u32* px = QelSpriteLock(m.sprite, &pitch, &rows);
  if (px == nullptr) return;
  const i32 w = std::min(m.shown.width, pitch), h = std::min(m.shown.height, rows);
  for (i32 y = 0; y < h; ++y)
    std::memcpy(px + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch),
                m.shown.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m.shown.width),
                static_cast<std::size_t>(w) * 4);
  QelSpriteUnlock(m.sprite);
  m.showFresh = false;
}

i64 LoopEndMicros(const Movie& m) { return i64{m.loopEndMs} * 1000; }

// A feed from the loop start on (the file opened again).
bool Rewind(Movie& m) {
  VideoDecoderPtr d = VideoOpenFile(m.path.c_str());
  if (!d) return false;
  const i64 start = i64{m.loopStartMs} * 1000;
  try {
    m.feed = std::make_unique<FrameFeed>(std::move(d), LoopEndMicros(m), Threaded());
  } catch (...) {
    return false;
  }
  i64 pts = 0;
  while (start > 0 && m.feed->Peek(pts) && pts + kDueSlackMicros < start) {
    VideoPicture p = m.feed->Take();
    m.shown = std::move(p);
    m.shownEnd = m.shown.endMicros;
    m.showFresh = true;
  }
  m.atStart = false;
  return true;
}

void StartSound(Movie& m) {
  ReleaseSound(m);
  if (!m.hasAudio) return;
  try {
    auto src = std::make_unique<MovieSound>(m.path);
    if (!src->Open()) return;
    if (m.loopStartMs > 0 && !src->seek(u64{m.loopStartMs} * kSoundRate / 1000)) return;
    const i32 kind = P().volumeType == 1 ? kQelSoundBgm : kQelSoundMovie;
    m.sound = SoundLoadSource(std::move(src), kind, m.path.c_str());
  } catch (...) {
    return;
  }
  if (m.sound == 0) return;
  QelSoundSetVolumeChannel(m.sound, m.volume * 100);
  QelSoundPlay(m.sound, 0);
}

// Moves one movie to its clock; false once it ended.
bool Advance(Movie& m) {
  if (!m.playing) return !m.ended;
  if (!m.clockStarted) {
    StartClock(m);
    m.iterationStart = i64{m.loopStartMs} * 1000;
    StartSound(m);
  }
  for (int wraps = 0; wraps < 2; ++wraps) {
    const i64 now = m.iterationStart + ClockMicros(m);
    i64 pts = 0;
    bool more = false;
    while (m.feed && (more = m.feed->Peek(pts)) && pts <= now + kDueSlackMicros) {
      m.shown = m.feed->Take();
      m.shownEnd = m.shown.endMicros;
      m.showFresh = true;
    }
    if (more) break;
    // Nothing follows: the movie ends when its last picture has had its time.
    const i64 end = std::max(m.shownEnd, i64{m.loopStartMs} * 1000);
    if (now + kDueSlackMicros < end) break;
    if (!m.loop || m.fullScreen || end <= i64{m.loopStartMs} * 1000 || !Rewind(m)) {
      m.playing = false;
      m.ended = true;
      ReleaseSound(m);
      m.feed.reset();
      break;
    }
    // Round again: the clock's zero moves to the end of this round.
    StartClock(m);
    m.iterationStart = i64{m.loopStartMs} * 1000 - (now - end);
    StartSound(m);
  }
  Upload(m);
  return !m.ended;
}

// Opens a movie with its first picture decoded, not playing.
std::unique_ptr<Movie> OpenMovie(const char* path) {
  VideoDecoderPtr d = VideoOpenFile(path);
  if (!d) return nullptr;
  auto m = std::make_unique<Movie>();
  m->path = path;
  m->width = d->width;
  m->height = d->height;
  m->hasAudio = d->audio;
  m->feed = std::make_unique<FrameFeed>(std::move(d), 0, false);
  i64 pts = 0;
  if (!m->feed->Peek(pts)) {
    QelDebugPrintf(0, 0, "movie: \"%s\" cannot be played: no picture decodes", path);
    return nullptr;
  }
  m->shown = m->feed->Take();
  m->shownEnd = m->shown.endMicros;
  m->showFresh = true;
  m->atStart = true;
  return m;
}

// Takes a new movie sprite in; its sprite handle.
u32 KeepSprite(std::unique_ptr<Movie> m) {
  const u32 sprite = m->sprite;
  Player& p = P();
  std::lock_guard lk(p.m);
  p.sprites[sprite] = std::move(m);
  return sprite;
}

Movie* FindSprite(Player& p, u32 sprite) {
  auto it = p.sprites.find(sprite);
  if (it == p.sprites.end()) return nullptr;
  if (!SpriteAlive(sprite)) {
    ReleaseMovie(*it->second);
    p.sprites.erase(it);
    return nullptr;
  }
  return it->second.get();
}

bool SkipPressed() { return (QelInputGetKeyPush() & (kQelKeyClick | kQelKeyReturn | kQelKeySpace | kQelKeyTap)) != 0; }

}  // namespace

void VideoFrame() noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  try {
    if (p.screen) {
      Movie& m = *p.screen;
      bool on = Advance(m);
      if (on && m.skippable && SkipPressed()) {
        on = false;
        // The click that ended the movie does not also advance the script.
        QelInputClear();
      }
      if (!on) {
        ReleaseMovie(m);
        p.screen.reset();
      }
    }
    for (auto it = p.sprites.begin(); it != p.sprites.end();) {
      if (!SpriteAlive(it->first)) {
        ReleaseMovie(*it->second);
        it = p.sprites.erase(it);
        continue;
      }
      Advance(*it->second);
      ++it;
    }
  } catch (...) {
    QelDebugPrintf(0, 0, "movie: out of memory");
  }
}

void VideoReset() noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (p.screen) ReleaseMovie(*p.screen);
  p.screen.reset();
  for (auto& [sprite, m] : p.sprites) ReleaseMovie(*m);
  p.sprites.clear();
  p.volumeType = 0;
}

u32 VideoLiveCount() noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  return static_cast<u32>(p.sprites.size()) + (p.screen ? 1u : 0u);
}

}  // namespace qel

using qel::Movie;
using qel::P;
using qel::Player;

BOOL QelVideoPlay(const char* path, u16 flags) noexcept {
  if (path == nullptr || *path == '\0') return FALSE;
  try {
    std::unique_ptr<Movie> m = qel::OpenMovie(path);
    if (!m) return FALSE;
    QelStartParams sys{};
    QelGetSystemParameters(&sys);
    const i32 sw = sys.screenW > 0 ? sys.screenW : m->width, sh = sys.screenH > 0 ? sys.screenH : m->height;
    const u32 render = QelRenderGetActive();
    m->fullScreen = true;
    m->skippable = (flags & kQelVideoSkippable) != 0;
    m->backdrop = QelSpriteCreate(render, sw, sh, qel::kMovieZ + 1);
    m->sprite = QelSpriteCreate(render, m->width, m->height, qel::kMovieZ);
    if (m->sprite == 0 || m->backdrop == 0) {
      qel::ReleaseMovie(*m);
      return FALSE;
    }
    QelSpritePaint(m->backdrop, nullptr, 0xFF000000u);
    QelSpriteViewCtrl(m->backdrop, 1);
    // Letterboxed: the largest scale that fits, centred (scale pivots on the centre).
    const float s = std::min(static_cast<float>(sw) / static_cast<float>(m->width),
                             static_cast<float>(sh) / static_cast<float>(m->height));
    QelSpriteSetPos(m->sprite, static_cast<float>(sw - m->width) / 2, static_cast<float>(sh - m->height) / 2, 0);
    QelSpriteSetScale(m->sprite, s, s);
    QelSpriteViewCtrl(m->sprite, 1);
    qel::Upload(*m);
    m->playing = true;
    Player& p = P();
    std::lock_guard lk(p.m);
    if (p.screen) qel::ReleaseMovie(*p.screen);
    p.screen = std::move(m);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL IsMovie() noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  return p.screen ? TRUE : FALSE;
}

void QelSetVideoVolumeType(u32 type) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  p.volumeType = type == 1 ? 1 : 0;
}

u32 QelMSpriteLoad(u32 render, const char* path, i32 z) noexcept {
  if (path == nullptr || *path == '\0') return 0;
  try {
    std::unique_ptr<Movie> m = qel::OpenMovie(path);
    if (!m) return 0;
    m->sprite = QelSpriteCreate(render, m->width, m->height, z);
    if (m->sprite == 0) return 0;
    qel::Upload(*m);
    return qel::KeepSprite(std::move(m));
  } catch (...) {
    return 0;
  }
}

u32 QelMSpriteInfoCreate(const char* path, i32, i32, i32 z) noexcept {
  if (path == nullptr || *path == '\0') return 0;
  try {
    qel::VideoDecoderPtr d = qel::VideoOpenFile(path);
    if (!d) return 0;
    const u32 sprite = QelSpriteInfoCreate(nullptr, d->width, d->height, z);
    if (sprite == 0) return 0;
    auto m = std::make_unique<Movie>();
    m->path = path;
    m->sprite = sprite;
    m->infoOnly = true;
    m->ended = true;
    m->width = d->width;
    m->height = d->height;
    return qel::KeepSprite(std::move(m));
  } catch (...) {
    return 0;
  }
}

BOOL QelMSpriteCheck(u32 sprite) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  return qel::FindSprite(p, sprite) != nullptr ? TRUE : FALSE;
}

BOOL QelMSpritePlay(u32 sprite, u32 loop) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  try {
    Movie* m = qel::FindSprite(p, sprite);
    if (m == nullptr || m->infoOnly) return FALSE;
    qel::ReleaseSound(*m);
    m->loop = loop != 0;
    // The first picture is already there when the movie plays from its start
    // (on the real clock the feed is made again, with its decode thread).
    const bool reuse = m->atStart && m->feed && m->loopStartMs == 0 && m->loopEndMs == 0 && !qel::Threaded();
    if (!reuse && !qel::Rewind(*m)) {
      m->playing = false;
      m->ended = true;
      return FALSE;
    }
    m->atStart = false;
    m->playing = true;
    m->ended = false;
    m->clockStarted = false;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void QelMSpriteStop(u32 sprite) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) {
    m->playing = false;
    m->clockStarted = false;
    qel::ReleaseSound(*m);
  }
}

void QelMSpriteLock(u32 sprite) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) m->locked = true;
}

void QelMSpriteUnlock(u32 sprite) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) {
    m->locked = false;
    qel::Upload(*m);
  }
}

u32 QelMSpriteGetState(u32 sprite) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  const Movie* m = qel::FindSprite(p, sprite);
  if (m == nullptr) return 0;
  if (m->ended) return kQelMSpriteEnded;
  if (!m->playing) return 0;
  return kQelMSpritePlaying | (m->loop ? kQelMSpriteLooping : 0);
}

void QelMSpriteSetLoop(u32 sprite, u32 loop) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) m->loop = loop != 0;
}

void QelMSpriteSetLoopPoint(u32 sprite, u32 start, u32 end) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) {
    m->loopStartMs = start;
    m->loopEndMs = end != 0 && end <= start ? 0 : end;
  }
}

void QelMSpriteSetVolumeEx(u32 sprite, u32 volume) noexcept {
  Player& p = P();
  std::lock_guard lk(p.m);
  if (Movie* m = qel::FindSprite(p, sprite)) {
    m->volume = static_cast<i32>(std::min<u32>(volume, 100));
    if (m->sound != 0) QelSoundSetVolumeChannel(m->sound, m->volume * 100);
  }
}
