// Real-time backend: the monotonic clock, frame pacing, the game window
// (sdl_window.cpp) and the audio device.  Input is the window's events, after
// an input script's when one is given.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/backend/backend.h"
#include "platform/backend/sdl_window.h"
#include "platform/qel/qel_debug.h"
#include "platform/qel/qel_sound.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

class RealtimeBackend final : public Backend {
 public:
  bool open(const QelStartParams& params) override {
    start_ = Clock::now();
    deadline_ = start_;
    input_.clear();
    warp_ = {};
    if (params.inputScript != nullptr && !input_.load(params.inputScript)) return false;
    if (!window_.open(params)) {
      input_.clear();
      return false;
    }
    openAudio();
    return true;
  }
  void close() override {
    closeAudio();
    window_.close();
    input_.clear();
  }
  void pumpEvents(InputFrame& input) override {
    warp_.applyTo(input);
    input_.pump(input);
    window_.pump(input);
  }
  void warpMouse(i32 x, i32 y) override {
    warp_.set(x, y);
    window_.warpMouse(x, y);
  }
  void present(const Frame& frame) override { window_.present(frame); }
  bool showsFrames() const override { return true; }

  // The clock paces even with vsync, so the rate holds on a display of any
  // refresh; unpaced (fast-forward) runs do not wait for the display either.
  void pace(i32 fps) override {
    window_.setVsync(fps > 0);
    // Without a device the mix still follows the clock, so sounds end on time.
    if (audioDevice_ == 0) SoundMixUntil(nowMicros() * (kSoundRate / 1000) / 1000);
    Clock::time_point now = Clock::now();
    if (fps <= 0) {
      deadline_ = now;
      return;
    }
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps;
    deadline_ += period;
    // More than a frame behind (a stall, a debugger, the end of fast-forward):
    // start afresh instead of racing to catch up.
    if (deadline_ + period < now) {
      deadline_ = now;
      return;
    }
    std::this_thread::sleep_until(deadline_);
  }

  u64 nowMicros() override {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
  }

  bool virtualClock() const override { return false; }
  void advance(u32) override {}

  u32 windowMode() const override { return window_.mode(); }
  bool setWindowMode(u32 mode) override { return window_.setMode(mode); }
  WindowPlacement windowedPlacement() const override { return window_.windowed(); }
  WindowPlacement clientArea() const override { return window_.client(); }
  bool windowActive() const override { return window_.active(); }
  int asyncKeyDown(int vk) const override { return SdlAsyncKeyDown(vk); }
  backend::EditDialogResult editDialog(backend::EditDialogFields& f, backend::EditDialogProc& proc) override {
    return window_.editDialog(f, proc);
  }

 private:
  static void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
    // SDL converts to the device's format: we always fill 48 kHz stereo float.
    SoundMix(reinterpret_cast<float*>(stream), static_cast<u32>(len) / (2 * sizeof(float)));
  }

  // SDL picks the driver, SDL_AUDIODRIVER included; no device is no error.
  void openAudio() {
    audioDevice_ = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      QelDebugPrintf(0, 0, "QelInit: no audio (%s); sounds play silently", SDL_GetError());
      return;
    }
    audioInited_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kSoundRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioCallback;
    SDL_AudioSpec have{};
    audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audioDevice_ == 0) {
      QelDebugPrintf(0, 0, "QelInit: no audio device (%s); sounds play silently", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audioInited_ = false;
      return;
    }
    SDL_PauseAudioDevice(audioDevice_, 0);
  }

  void closeAudio() {
    if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    if (audioInited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioInited_ = false;
  }

  SDL_AudioDeviceID audioDevice_ = 0;
  bool audioInited_ = false;
  Clock::time_point start_{};
  Clock::time_point deadline_{};
  InputScriptPlayer input_;  // frame thread only
  MouseWarp warp_;           // frame thread only
  SdlWindow window_;
};

}  // namespace

std::unique_ptr<Backend> MakeRealtimeBackend() { return std::make_unique<RealtimeBackend>(); }

}  // namespace qel
