#include "resources/CowSound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string SynthesiseCowSound() {
  constexpr int Rate = 22050;
  constexpr double Seconds = 1.3;
  const int samples = static_cast<int>(Rate * Seconds);

  std::vector<double> wave(samples);
  double phase = 0;
  // Two resonators give the open "oo" of a moo; their state carries over.
  double f1a = 0, f1b = 0, f2a = 0, f2b = 0;
  auto resonator = [](double in, double freq, double bandwidth, double& y1, double& y2) {
    const double r = std::exp(-Pi * bandwidth / Rate);
    const double c = 2 * r * std::cos(2 * Pi * freq / Rate);
    const double y = (1 - r) * in + c * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  };
  std::uint32_t noise = 0x9E3779B9u;
  double peak = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / Rate;
    const double k = t / Seconds;
    // The pitch rises a little, holds, then falls as the breath runs out.
    const double pitch = 118 + 30 * std::sin(Pi * std::min(1.0, k * 1.6)) - 34 * k * k;
    phase += pitch / Rate;
    phase -= std::floor(phase);
    // A buzzy source: a sawtooth with a touch of breath.
    noise = noise * 1664525u + 1013904223u;
    const double breath = ((noise >> 9) / double(1 << 23) - 0.5) * 0.12;
    const double source = (2 * phase - 1) + breath;
    // The mouth opens and closes: the first resonance rises and falls.
    const double open = 280 + 180 * std::sin(Pi * std::min(1.0, k * 1.3));
    const double voiced = resonator(source, open, 90, f1a, f1b) * 2.2 +
                          resonator(source, 820, 160, f2a, f2b) * 0.6 + source * 0.05;
    double envelope = std::min(1.0, t / 0.12) * std::min(1.0, (Seconds - t) / 0.35);
    envelope *= 0.85 + 0.15 * std::sin(2 * Pi * 5.5 * t);
    wave[i] = voiced * envelope;
    peak = std::max(peak, std::abs(wave[i]));
  }

  std::string pcm;
  pcm.reserve(samples * 2);
  const double gain = peak > 0 ? 0.7 / peak : 0;
  for (double v : wave) {
    const auto sample = static_cast<std::int16_t>(std::lround(v * gain * 32767));
    PutLE(pcm, static_cast<std::uint16_t>(sample), 2);
  }

  std::string wav = "RIFF";
  PutLE(wav, static_cast<std::uint32_t>(36 + pcm.size()), 4);
  wav += "WAVEfmt ";
  PutLE(wav, 16, 4);
  PutLE(wav, 1, 2);  // PCM
  PutLE(wav, 1, 2);  // mono
  PutLE(wav, Rate, 4);
  PutLE(wav, Rate * 2, 4);  // bytes per second
  PutLE(wav, 2, 2);         // bytes per frame
  PutLE(wav, 16, 2);
  wav += "data";
  PutLE(wav, static_cast<std::uint32_t>(pcm.size()), 4);
  return wav + pcm;
}
