// demosound: synthesises the demo game's sounds into a game folder, so the
// repository keeps no binary audio.  Writes
//   BGM_EVENING.ogg  16 s of music that loops cleanly (Ogg Vorbis)
//   SE_CHIME.wav     a bell, 0.9 s
//   VO_ALICE01.wav   a voice-like phrase, 1.6 s (a buzz shaped by moving formants)
//   BGV_NIGHT.wav    crickets, 2 s, for looping
//   SE_CURSOR.wav    a soft tick, 70 ms (the mouse comes onto a button)
//   SE_DECIDE.wav    a bright two-note click, 0.25 s (a button is clicked)
// Everything is deterministic: the same bytes on every machine.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "oggenc/ogg_encode.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = std::numbers::pi;

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(std::size_t n) : l(n), r(n) {}
};

void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, unsigned v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

short Sample(float v) {
  v = std::fmax(-1.0f, std::fmin(1.0f, v));
  return static_cast<short>(std::lround(v * 32767.0f));
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteWav(const std::string& path, const Stereo& s, int channels) {
  const unsigned frames = static_cast<unsigned>(s.l.size());
  const unsigned data = frames * channels * 2;
  std::string b = "RIFF";
  Put32(b, 36 + data);
  b += "WAVEfmt ";
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, kRate);
  Put32(b, kRate * channels * 2);
  Put16(b, channels * 2);
  Put16(b, 16);
  b += "data";
  Put32(b, data);
  for (unsigned i = 0; i < frames; ++i) {
    Put16(b, static_cast<unsigned short>(Sample(channels == 1 ? 0.5f * (s.l[i] + s.r[i]) : s.l[i])));
    if (channels == 2) Put16(b, static_cast<unsigned short>(Sample(s.r[i])));
  }
  return WriteFile(path, b);
}

bool WriteOgg(const std::string& path, const Stereo& s) {
  const std::string bytes = advtools::OggEncode(2, kRate, 0.3f, s.l.size(), [&s](unsigned long long i, unsigned c) {
    return c == 0 ? s.l[i] : s.r[i];
  });
  return !bytes.empty() && WriteFile(path, bytes);
}

double Note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A soft electric-piano-like tone: a few partials with a decay.
double Tone(double hz, double t, double decay) {
  const double env = std::exp(-t * decay) * (1.0 - std::exp(-t * 200.0));
  return env * (std::sin(2 * kPi * hz * t) + 0.35 * std::sin(4 * kPi * hz * t) + 0.12 * std::sin(6 * kPi * hz * t));
}

Stereo Music() {
  const double seconds = 16.0;
  Stereo s(static_cast<std::size_t>(seconds * kRate));
  // C, A minor, F, G: four bars of four beats at 60 bpm; the loop returns to C.
  const int chords[4][3] = {{-9, -5, -2}, {-12, -9, -5}, {-16, -12, -9}, {-14, -10, -7}};
  const int melody[16] = {3, 7, 10, 7, 3, 0, 3, 7, 0, 3, 5, 3, -2, 2, 5, 2};
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int bar = static_cast<int>(t / 4.0) % 4;
    const double inBar = std::fmod(t, 4.0);
    const double inBeat = std::fmod(t, 1.0);
    double pad = 0;
    for (int k = 0; k < 3; ++k) {
      // Each chord note starts at its bar and rings through it.
      pad += Tone(Note(chords[bar][k]), inBar, 0.6);
    }
    const double lead = Tone(Note(melody[static_cast<int>(t) % 16] + 12), inBeat, 3.0);
    const double bass = 0.8 * Tone(Note(chords[bar][0] - 12), inBar, 0.4);
    // The last tenth of a second fades the tail so the loop point clicks not.
    const double edge = std::min(1.0, (seconds - t) * 10.0);
    s.l[i] = static_cast<float>(edge * (0.18 * pad + 0.28 * lead + 0.22 * bass));
    s.r[i] = static_cast<float>(edge * (0.18 * pad + 0.18 * lead + 0.25 * bass));
  }
  // Peaks at 0.9 of full scale, so nothing clips.
  float peak = 0;
  for (std::size_t i = 0; i < s.l.size(); ++i) peak = std::fmax(peak, std::fmax(std::fabs(s.l[i]), std::fabs(s.r[i])));
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    s.l[i] *= 0.9f / peak;
    s.r[i] *= 0.9f / peak;
  }
  return s;
}

Stereo Chime() {
  Stereo s(static_cast<std::size_t>(0.9 * kRate));
  const double partials[4][2] = {{1.0, 1.0}, {2.76, 0.5}, {5.40, 0.25}, {8.93, 0.12}};
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * 1046.5 * p[0] * t) * std::exp(-t * (3.0 + p[0]));
    s.l[i] = s.r[i] = static_cast<float>(0.35 * v * (1.0 - std::exp(-t * 2000.0)));
  }
  return s;
}

// Two-pole resonator, the formant of a vowel.
struct Resonator {
  double y1 = 0, y2 = 0;
  double step(double x, double hz, double bw) {
    const double r = std::exp(-kPi * bw / kRate);
    const double c = 2 * r * std::cos(2 * kPi * hz / kRate);
    const double y = (1 - r) * x + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

Stereo Voice() {
  Stereo s(static_cast<std::size_t>(1.6 * kRate));
  // Five syllables: (start s, length s, F1, F2).
  const double syl[5][4] = {
      {0.05, 0.22, 700, 1200}, {0.30, 0.20, 300, 2300}, {0.55, 0.24, 500, 1900}, {0.84, 0.20, 400, 800}, {1.08, 0.40, 700, 1200}};
  Resonator f1, f2;
  double phase = 0;
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double amp = 0, a1 = 700, a2 = 1200;
    for (const auto& y : syl) {
      if (t >= y[0] && t < y[0] + y[1]) {
        const double u = (t - y[0]) / y[1];
        amp = std::sin(kPi * u);
        a1 = y[2];
        a2 = y[3];
      }
    }
    // The pitch rises, then falls at the end of the phrase.
    const double f0 = 230.0 + 40.0 * std::sin(kPi * t / 1.6) - (t > 1.2 ? 60.0 * (t - 1.2) : 0.0);
    phase += f0 / kRate;
    const double pulse = phase - std::floor(phase) < 0.08 ? 1.0 : 0.0;
    const double v = f1.step(pulse, a1, 90) * 1.0 + f2.step(pulse, a2, 120) * 0.6;
    s.l[i] = s.r[i] = static_cast<float>(std::fmax(-1.0, std::fmin(1.0, 6.0 * amp * v)));
  }
  return s;
}

Stereo Crickets() {
  Stereo s(static_cast<std::size_t>(2.0 * kRate));
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double chirp = std::fmod(t, 0.5);
    const double pulses = chirp < 0.12 ? std::pow(std::sin(kPi * std::fmod(chirp, 0.03) / 0.03), 2) : 0.0;
    const double v = 0.12 * pulses * std::sin(2 * kPi * 4400.0 * t);
    s.l[i] = static_cast<float>(v);
    s.r[i] = static_cast<float>(0.7 * v);
  }
  return s;
}

// A short sine blip with a fast decay.
double Blip(double hz, double t, double decay) {
  return std::sin(2 * kPi * hz * t) * std::exp(-t * decay) * (1.0 - std::exp(-t * 4000.0));
}

Stereo Cursor() {
  Stereo s(static_cast<std::size_t>(0.07 * kRate));
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    s.l[i] = s.r[i] = static_cast<float>(0.4 * Blip(2093.0, t, 70.0));
  }
  return s;
}

Stereo Decide() {
  Stereo s(static_cast<std::size_t>(0.25 * kRate));
  for (std::size_t i = 0; i < s.l.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.45 * Blip(1318.5, t, 30.0);
    if (t >= 0.06) v += 0.45 * Blip(1975.5, t - 0.06, 20.0);
    s.l[i] = s.r[i] = static_cast<float>(v);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demosound GAME_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = WriteOgg(dir + "/BGM_EVENING.ogg", Music());
  ok = WriteWav(dir + "/SE_CHIME.wav", Chime(), 1) && ok;
  ok = WriteWav(dir + "/VO_ALICE01.wav", Voice(), 1) && ok;
  ok = WriteWav(dir + "/BGV_NIGHT.wav", Crickets(), 2) && ok;
  ok = WriteWav(dir + "/SE_CURSOR.wav", Cursor(), 1) && ok;
  ok = WriteWav(dir + "/SE_DECIDE.wav", Decide(), 1) && ok;
  if (!ok) {
    std::fprintf(stderr, "demosound: cannot write the sounds into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
