// Concert-pitch oscillators of every type sound at the note's own pitch, measured in the rendered sound.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/source_render.h"

namespace pellowin {
namespace {

constexpr double kRate = 44100;

double cents(double measured, double wanted) { return 1200 * std::log2(measured / wanted); }

// One note of one oscillator, heard steady at once: an amp envelope that jumps to 1 and holds.
std::string one_note(const std::string& oscillator, const std::string& note) {
  return "song bpm=120 speed=2\ninstrument 0\n  amp attack=1 peak=1 sustain=1\n  " + oscillator +
         "\nchannel 0 volume=0.5\nbus 8\n  HardClip\npattern 0 channels=1\n00 | " + note + " 00\norder 0\n";
}

// Frequency from the rising zero crossings of the signal less its mean, between the first and the last.
double crossing_frequency(const std::vector<double>& x, std::size_t from) {
  double mean = 0;
  for (std::size_t i = from; i < x.size(); ++i) mean += x[i];
  mean /= static_cast<double>(x.size() - from);
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = from + 1; i < x.size(); ++i) {
    const double a = x[i - 1] - mean, b = x[i] - mean;
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++count;
    }
  }
  return count > 1 ? kRate * (count - 1) / (last - first) : 0;
}

// Magnitude of the Hann-windowed spectrum at `hz`, over the whole signal from `from`.
double magnitude(const std::vector<double>& x, std::size_t from, double hz) {
  const std::size_t n = x.size() - from;
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
    re += w * x[from + i] * std::cos(phase);
    im += w * x[from + i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// The frequency of the strongest component within 30 cents of `near`, to a fifth of a cent.
double peak_frequency(const std::vector<double>& x, std::size_t from, double near) {
  double best = near, best_mag = -1;
  for (double c = -30; c <= 30; c += 0.2) {
    const double hz = near * std::exp2(c / 1200);
    const double m = magnitude(x, from, hz);
    if (m > best_mag) best_mag = m, best = hz;
  }
  return best;
}

// Normalised correlation of the signal from `from` over `length` frames with itself `lag` frames later.
double correlation(const std::vector<double>& x, std::size_t from, std::size_t length, std::size_t lag) {
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = from; i < from + length; ++i) {
    xy += x[i] * x[i + lag];
    xx += x[i] * x[i];
    yy += x[i + lag] * x[i + lag];
  }
  return xy / std::sqrt(xx * yy);
}

// The period (frames, interpolated) at which the first `length` frames from `from` best repeat, searched
// from 0.7 to 1.4 times `period`.
double repeat_period(const std::vector<double>& x, std::size_t from, std::size_t length, double period) {
  std::size_t best = 0;
  double best_r = -2;
  for (auto lag = static_cast<std::size_t>(0.7 * period); lag <= static_cast<std::size_t>(1.4 * period); ++lag) {
    const double r = correlation(x, from, length, lag);
    if (r > best_r) best_r = r, best = lag;
  }
  const double a = correlation(x, from, length, best - 1), b = best_r, c = correlation(x, from, length, best + 1);
  return static_cast<double>(best) + 0.5 * (a - c) / (a - 2 * b + c);
}

struct Note {
  const char* name;
  int number;  // A-4 is 0
  int transpose;
};

double hz(const Note& n) { return 440 * std::exp2((n.number + n.transpose) / 12.0); }

std::string transposed(const char* type, const Note& n, const std::string& more = "") {
  const std::string pitch = n.transpose == 0 ? "pitch=concert" : "transpose=" + std::to_string(n.transpose);
  return std::string(type) + " " + pitch + more;
}

TEST(ConcertPitch, WaveformsSoundAtTheNotesPitchAcrossTheRange) {
  // 55 Hz to 3520 Hz: below A-4 through transposed oscillators, above it through the notes.
  const Note notes[] = {{"A-4", 0, -36}, {"C-5", 3, -12}, {"A-4", 0, 0}, {"E-6", 19, 0}, {"A-6", 24, 12}};
  for (const char* type : {"Sine", "Square", "Saw", "Triangle", "RectSine"}) {
    for (const Note& n : notes) {
      SCOPED_TRACE(transposed(type, n) + " on " + n.name);
      const std::vector<double> x = test::render_left(one_note(transposed(type, n), n.name), 44100);
      ASSERT_EQ(x.size(), 44100u);
      EXPECT_NEAR(cents(crossing_frequency(x, 1000), hz(n)), 0, 1.0);
    }
  }
}

TEST(ConcertPitch, OctavePartialsCentreTheirBasePartialOnTheNote) {
  // phase=128 holds the base still; its partials run from four octaves below it to three above.
  for (const Note& n : {Note{"A-4", 0, 0}, Note{"A-5", 12, 0}, Note{"A-6", 24, 12}}) {
    SCOPED_TRACE(std::string(n.name) + " transposed " + std::to_string(n.transpose));
    const std::vector<double> x =
        test::render_left(one_note(transposed("OctavePartials", n, " phase=128"), n.name), 22050);
    ASSERT_EQ(x.size(), 22050u);
    EXPECT_NEAR(cents(peak_frequency(x, 0, hz(n)), hz(n)), 0, 1.0);
    // The lowest partial is four octaves down, and nothing stands an octave below it.
    EXPECT_GT(magnitude(x, 0, hz(n) / 16), 20 * magnitude(x, 0, hz(n) / 32));
  }
}

TEST(ConcertPitch, FallingPartialsStartAtTheNotesPitch) {
  // Their pitch falls about 4 cents a cycle of the note's phase from the start: measured over the first two.
  for (const Note& n : {Note{"A-4", 0, 0}, Note{"A-5", 12, 0}, Note{"A-6", 24, 0}}) {
    SCOPED_TRACE(std::string(n.name) + " transposed " + std::to_string(n.transpose));
    const std::vector<double> x = test::render_left(one_note(transposed("FallingPartials", n), n.name), 4000);
    const double period = kRate / hz(n);
    const auto length = static_cast<std::size_t>(period);
    EXPECT_NEAR(cents(kRate / repeat_period(x, 1, length, period), hz(n)), -4, 4);
    // Not an octave up: half a period later the wave does not repeat.
    EXPECT_LT(correlation(x, 1, length, static_cast<std::size_t>(std::lround(period / 2))), 0.5);
  }
}

TEST(ConcertPitch, NoiseRepeatsOncePerPeriodOfTheNote) {
  // 441 Hz, a period of exactly 100 frames: the table is read afresh each period, so the noise repeats.
  const double transpose = 12 * std::log2(441.0 / 440);
  const std::vector<double> x =
      test::render_left(one_note("Noise transpose=" + std::to_string(transpose), "A-4"), 3000);
  auto repeats = [&](std::size_t lag) {
    int same = 0;
    for (std::size_t i = 100; i < 1100; ++i) same += x[i] == x[i + lag];
    return same / 1000.0;
  };
  EXPECT_GT(repeats(1000), 0.8);  // ten periods on: a pitch off by 0.01 cent would have moved the reads
  EXPECT_LT(repeats(999), 0.1);
  EXPECT_LT(repeats(1001), 0.1);
  EXPECT_LT(repeats(550), 0.1);  // not an octave up
}

}  // namespace
}  // namespace pellowin
