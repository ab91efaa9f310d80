// Movies: a full-screen movie over everything, and movie sprites that play
// inside an ordinary sprite.  Any container and codec FFmpeg's libraries
// decode plays; files are read through QelFileCreate, so movies play from the
// game folder and from archives.  Pictures arrive as straight-alpha BGRA.
//
// Time: a movie's clock starts at the first frame after it was started.  On
// the virtual clock (headless) it counts frames (1/60 s each), so the frames
// shown and the frame a movie ends in are the same on every run; on the real
// clock a decode thread works ahead of the frame clock through a short queue.
// A frame is shown once its presentation time is due.  Movie sound plays
// through the mixer as sound kind 0 (or kind 3, see QelSetVideoVolumeType),
// starting with the movie's clock.
//
// A file that cannot be opened or decoded gives 0 from QelVideoPlay and
// QelMSpriteLoad (logged on channel 0, except a missing file); a decode error
// later ends the movie (a movie sprite then reports the ended state).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/qel/qel_types.h"

// QelVideoPlay flags: a click or an advance key ends the movie.
inline constexpr u16 kQelVideoSkippable = 0x1;

// QelMSpriteGetState bits.
inline constexpr u32 kQelMSpritePlaying = 1;
inline constexpr u32 kQelMSpriteLooping = 2;
inline constexpr u32 kQelMSpriteEnded = 4;

// The largest picture a movie may have, either side.
inline constexpr i32 kQelVideoMaxSide = 4096;

// Full-screen movie, letterboxed to the screen on black; non-zero when it
// started.  A movie already playing is ended first.
BOOL QelVideoPlay(const char* path, u16 flags) noexcept;
// A full-screen movie plays.
BOOL IsMovie() noexcept;
// 0: movie sound follows sound kind 0; 1: kind 3 (BGM).  Other values keep 0.
void QelSetVideoVolumeType(u32 type) noexcept;

// A sprite of the movie's size holding its first frame, not playing.
u32 QelMSpriteLoad(u32 render, const char* path, i32 z) noexcept;
// The same size and placement with no pixels and no decoder (fast-forward).
u32 QelMSpriteInfoCreate(const char* path, i32 w, i32 h, i32 z) noexcept;
// The sprite is a live movie sprite.
BOOL QelMSpriteCheck(u32 sprite) noexcept;
// Plays from the loop start; loop non-zero repeats from the loop start at
// the loop end.  Non-zero on success.
BOOL QelMSpritePlay(u32 sprite, u32 loop) noexcept;
void QelMSpriteStop(u32 sprite) noexcept;
// Lock freezes the picture (the movie's clock runs on); Unlock shows the
// frame that is due again.
void QelMSpriteLock(u32 sprite) noexcept;
void QelMSpriteUnlock(u32 sprite) noexcept;
// kQelMSprite* bits; 0 for no movie sprite.
u32 QelMSpriteGetState(u32 sprite) noexcept;
void QelMSpriteSetLoop(u32 sprite, u32 loop) noexcept;
// In ms; end 0 = the end of the file.  Taken at the next play.
void QelMSpriteSetLoopPoint(u32 sprite, u32 start, u32 end) noexcept;
// 0..100 (clamped) of the movie sprite's sound.
void QelMSpriteSetVolumeEx(u32 sprite, u32 volume) noexcept;

namespace qel {

// Once a frame, before the tasks run: moves every movie on, uploads the
// frames that became due and ends what ended.
void VideoFrame() noexcept;
// Ends every movie (QelInit, QelUninit).
void VideoReset() noexcept;

// The decoder on its own, for tests, benchmarks and fuzzing: a movie read
// from bytes in memory or a file.
struct VideoPicture {
  std::vector<u32> pixels;  // BGRA as one little-endian u32 a pixel (0xAARRGGBB)
  i32 width = 0;
  i32 height = 0;
  i64 ptsMicros = 0;  // from the first frame
  i64 endMicros = 0;  // when the next frame is due
};
class VideoDecoder;
struct VideoDecoderDeleter {
  void operator()(VideoDecoder* d) const noexcept;
};
using VideoDecoderPtr = std::unique_ptr<VideoDecoder, VideoDecoderDeleter>;
// Null (with the reason logged, unless quiet) when the bytes hold no video
// we can decode.
VideoDecoderPtr VideoOpenMemory(const u8* data, std::size_t size, bool quiet) noexcept;
VideoDecoderPtr VideoOpenFile(const char* path) noexcept;
// The next picture; false at the end or on a decode error.
bool VideoDecodeNext(VideoDecoder& d, VideoPicture& out) noexcept;
// Non-zero when the movie has a sound stream.
bool VideoHasAudio(const VideoDecoder& d) noexcept;

// Live movie sprites and whether a full-screen movie's decoder lives (tests:
// nothing leaks).
u32 VideoLiveCount() noexcept;

}  // namespace qel
