#include "platform/qel/qel_sound.h"

// Not built yet: every sound is missing.
u32 QelSoundLoad(const char*, i32, const u32*) noexcept { return 0; }
u32 QelSoundLoadSetReserved(const char*, i32, const u32*) noexcept { return 0; }
void QelSoundSetReserved(i32, u32, u32) noexcept {}
void QelSoundRelease(u32) noexcept {}
void QelSoundReleaseEx(i32) noexcept {}
void QelSoundPlay(u32, u32) noexcept {}
void QelSoundPlayFade(u32, u32, u32) noexcept {}
void QelSoundStop(u32) noexcept {}
void QelSoundStopFade(u32, u32) noexcept {}
void QelSoundPause(u32, u32, u32) noexcept {}
u32 QelSoundPlayIs(u32) noexcept { return 0; }
u32 QelSoundGetState(u32) noexcept { return 0; }
void QelSoundSetPrimaryVolume(i32) noexcept {}
void QelSoundSetVolume(i32, i32) noexcept {}
void QelSoundSetVolumeChannel(u32, i32) noexcept {}
i32 QelSoundGetVolumeChannel(u32) noexcept { return 0; }
void QelSoundSetPanChannel(u32, i32) noexcept {}
void QelSoundSetFreq(u32, i32) noexcept {}
i32 QelSoundGetFreq(u32) noexcept { return 0; }
u32 QelSoundGetChannelCount(i32) noexcept { return 0; }
i32 QelSoundGetParam(i32, i32) noexcept { return 0; }
i32 QelSoundGetParamByType(i32, i32, i32) noexcept { return 0; }
i32 QelSoundGetStatus(i32) noexcept { return 0; }
i32 QelSoundGetNowChannel() noexcept { return -1; }
f32 QelSetVoiceSpeed(f32) noexcept { return 0; }
f32 QelGetVoiceSpeed() noexcept { return 0; }

namespace qel {
void SoundInit() noexcept {}
void SoundUninit() noexcept {}
void SoundReservedResolve() noexcept {}
void SoundMix(float*, u32) noexcept {}
void SoundMixUntil(u64) noexcept {}
bool SoundProbeGet(u32, SoundProbe&) noexcept { return false; }
std::vector<u32> SoundLiveHandles(i32) { return {}; }
i32 SoundKindVolume(i32) noexcept { return 10000; }
i32 SoundPrimaryVolume() noexcept { return 10000; }
void SoundCallLogEnable(bool) noexcept {}
std::vector<SoundCall> SoundCallLog() { return {}; }
void SoundCallLogClear() noexcept {}
void SoundCaptureEnable(u32) noexcept {}
std::vector<float> SoundCaptureTake(u64*) { return {}; }
u64 SoundFramesMixed() noexcept { return 0; }
bool SoundWavDumpSet(const std::string&) { return false; }
}  // namespace qel
