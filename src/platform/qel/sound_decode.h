// Streaming sound decoders: PCM/float WAV (our own reader) and Ogg Vorbis
// (libvorbisfile), both pulling bytes on demand from a file opened through
// the game's archives, so that opening a long track reads only its headers.
//
// Every source hands out interleaved stereo float frames (mono is doubled).
// A short WAV is converted whole at open and then read from memory (at most
// 4 MiB of floats a sound, one array a channel, and 64 MiB for all of them;
// longer ones stream).
// A file we cannot read is refused at open with a reason; garbage found later
// ends the stream (read returns 0) after one channel-0 line.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/qel/qel_types.h"

namespace qel {

// Random-access bytes of one file (or archive member).
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to n bytes from offset `at`; fewer at the end, 0 past it or on error.
  virtual std::size_t read(u64 at, void* dst, std::size_t n) noexcept = 0;
  virtual u64 size() const noexcept = 0;
};

// The member or plain file behind QelFileCreate; null when it cannot be opened.
std::unique_ptr<ByteStream> OpenFileStream(const char* path) noexcept;
// A copy of bytes in memory (tests, fuzzing).
std::unique_ptr<ByteStream> MemoryStream(std::span<const u8> bytes);

enum class SoundCodec : u8 { Wav, Vorbis };

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  SoundCodec codec() const noexcept { return codec_; }
  u32 rate() const noexcept { return rate_; }
  u32 channels() const noexcept { return channels_; }  // of the file: 1 or 2
  // Sample frames in the file, 0 when the file does not say.
  u64 length() const noexcept { return length_; }
  // Decodes up to `frames` frames (stereo interleaved) into out; 0 at the end
  // or once the stream turned out broken.
  virtual u32 read(float* out, u32 frames) noexcept = 0;
  // The same, one array a channel: l gets the left (or only) channel and r,
  // unless null, the right (mono: the same again).  The mixer reads so.
  virtual u32 readPlanar(float* l, float* r, u32 frames) noexcept;
  // The next read starts at sample frame `frame`.
  virtual bool seek(u64 frame) noexcept = 0;
  // The stream was found broken (and said so once).
  bool failed() const noexcept { return failed_; }

 protected:
  SoundCodec codec_ = SoundCodec::Wav;
  u32 rate_ = 0;
  u32 channels_ = 0;
  u64 length_ = 0;
  bool failed_ = false;
};

// WAV or Ogg Vorbis by content.  `name` is only used in log lines.  Null with
// the reason in *why when the data is not a sound we can play.
std::unique_ptr<SoundSource> OpenSoundSource(std::unique_ptr<ByteStream> bytes, const std::string& name,
                                             std::string* why) noexcept;

// The layout of a WAV file, from its chunk walk.
struct WavLayout {
  u16 formatTag = 0;  // 1 integer PCM, 3 IEEE float (after an extensible header's sub-format)
  u16 channels = 0;
  u32 rate = 0;
  u16 bits = 0;
  u16 blockAlign = 0;
  u64 dataOffset = 0;
  u64 dataBytes = 0;   // clamped to what the file holds
  bool truncated = false;  // the data chunk claims more bytes than the file has
};
// False with a reason for anything but 8/16/24/32-bit integer or 32-bit
// float PCM, mono or stereo, at 100..192000 Hz, with at least one frame.
bool ParseWav(ByteStream& bytes, WavLayout& out, std::string* why) noexcept;

// Sample rates a file may have.
inline constexpr u32 kSoundMinRate = 100;
inline constexpr u32 kSoundMaxRate = 192000;

}  // namespace qel
