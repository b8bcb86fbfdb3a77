// Delays read at a moving position: the flanger, the stereo chorus, the swept box band-pass and the vibrato.
#include <algorithm>
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "common/numeric.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

// 2*pi as the double value of its single-precision constant.
constexpr double kTwoPiWide = static_cast<double>(kTwoPi);

// Adds 1 to a frame counter that runs for the life of the effect, wrapping at 2^32
// instead of overflowing.
std::int32_t count_on(std::int32_t t) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
}

// The LFO sines are taken a stretch of frames at a time: their arguments first, then all
// their sines at once (the batch gives each exactly what sin_to_float gives one argument).
constexpr std::int32_t kSineStretch = 128;

}  // namespace

// A ring of N = 2 * depth frames written at p14 (keeping the share p3 of each slot's
// old contents) and read at a sine-modulated, linearly interpolated position up to
// depth frames either side of the write index; p15 is the LFO phase, p0 its period
// (1 = 90 s), p2 the dry share. The read weights the slot at the integer position by
// the fraction and the slot after it by 1 - fraction.
void process_flanger(Effect& e, std::int32_t frames) {
  float* p = e.params;
  std::int32_t period = static_cast<std::int32_t>(sp(std::floor(static_cast<double>(p[0]) * 90 * kSampleRate)));
  if (period < 1) period = 1;
  const double omega = sp(kTwoPiWide / period);
  const double depth = sp(std::floor(static_cast<double>(p[1]) * 1024 + 1));
  const std::int32_t n = static_cast<std::int32_t>(2 * depth);
  const double dry = sp(std::sqrt(static_cast<double>(p[2])));
  const double wet = sp(std::sqrt(1 - static_cast<double>(p[2])));
  const double keep = sp(std::sqrt(static_cast<double>(p[3])));
  const double feed = sp(std::sqrt(1 - static_cast<double>(p[3])));
  std::int32_t index = static_cast<std::int32_t>(p[14]) % n;
  std::int32_t phase = static_cast<std::int32_t>(p[15]) % period;
  StereoFrame* ring = e.work;
  const auto wrap = [n](std::int32_t k) { return k >= n ? k - n : (k < 0 ? k + n : k); };
  double arguments[kSineStretch];
  float sines[kSineStretch];
  for (std::int32_t i0 = 0; i0 < frames; i0 += kSineStretch) {
    const std::int32_t stretch = std::min(kSineStretch, frames - i0);
    for (std::int32_t j = 0, at = phase; j < stretch; ++j) {
      arguments[j] = at * omega;
      if (++at >= period) at = 0;
    }
    sin_to_float(arguments, sines, static_cast<std::size_t>(stretch));
    for (std::int32_t j = 0; j < stretch; ++j) {
      const std::int32_t i = i0 + j;
      const double s = sines[j];
      const float pos = sp(s * depth + index);
      const double whole = std::floor(static_cast<double>(pos));
      const double frac = sp(pos - whole);
      const std::int32_t at = wrap(static_cast<std::int32_t>(whole));
      const std::int32_t after = wrap(at + 1);
      const StereoFrame x = e.input[i];
      // Read before writing: a read at the write index sees the slot's old contents.
      const float read_left = sp(frac * ring[at].left + (1 - frac) * ring[after].left);
      const float read_right = sp(frac * ring[at].right + (1 - frac) * ring[after].right);
      StereoFrame& slot = ring[index];
      slot.left = sp(slot.left * keep + x.left * feed);
      slot.right = sp(slot.right * keep + x.right * feed);
      e.output[i] = {sp(x.left * dry + read_left * wet), sp(x.right * dry + read_right * wet)};
      if (++index >= n) index = 0;
      if (++phase >= period) phase = 0;
    }
  }
  p[14] = static_cast<float>(index);
  p[15] = static_cast<float>(phase);
}

// Two rings, the left one M and the right one L frames long, both lengths moved by
// sines of the frame counter (`cursor`) at audio rate; each index (p14 left, p15
// right) steps two slots per frame, and each output is half the input plus half of
// the slot that the next frame will write. p2 sets the right ring's sine rate.
void process_stereo_chorus(Effect& e, std::int32_t frames) {
  float* p = e.params;
  const double rate = sp(static_cast<double>(p[2]) * 1.11111f);
  std::int32_t b = static_cast<std::int32_t>(p[14]);
  std::int32_t a = static_cast<std::int32_t>(p[15]);
  std::int32_t t = e.cursor;
  StereoFrame* left_ring = e.work;
  StereoFrame* right_ring = e.work + e.capacity / 2;
  double left_arguments[kSineStretch];
  double right_arguments[kSineStretch];
  float left_sines[kSineStretch];
  float right_sines[kSineStretch];
  for (std::int32_t i0 = 0; i0 < frames; i0 += kSineStretch) {
    const std::int32_t stretch = std::min(kSineStretch, frames - i0);
    // The sines' arguments are in radians of counter * rate * kSampleRate, not of seconds.
    for (std::int32_t j = 0, u = t; j < stretch; ++j, u = count_on(u)) {
      const double count = static_cast<float>(u);
      left_arguments[j] = count * 0.2f * kSampleRate;
      right_arguments[j] = count * rate * kSampleRate;
    }
    sin_to_float(left_arguments, left_sines, static_cast<std::size_t>(stretch));
    sin_to_float(right_arguments, right_sines, static_cast<std::size_t>(stretch));
    for (std::int32_t j = 0; j < stretch; ++j) {
      const double s1 = left_sines[j];
      const std::int32_t m = static_cast<std::int32_t>((s1 * 0.05f + 1) * 4242.0001029968262);
      const double s2 = right_sines[j];
      const std::int32_t l = static_cast<std::int32_t>((1 - s2 * 0.05f) * 3000);
      a %= l;
      b %= m;
      const StereoFrame x = e.input[i0 + j];
      const StereoFrame stored{flush_denormal(x.left), flush_denormal(x.right)};
      left_ring[b] = stored;
      b = (b + 2) % m;
      const float left = sp(0.5 * left_ring[b].left + 0.5 * x.left);
      right_ring[a] = stored;
      a = (a + 2) % l;
      const float right = sp(0.5 * right_ring[a].right + 0.5 * x.right);
      e.output[i0 + j] = {left, right};
      t = count_on(t);
    }
  }
  p[14] = static_cast<float>(b);
  p[15] = static_cast<float>(a);
  e.cursor = t;
}

namespace {

constexpr std::int32_t kBoxRingFrames = 16384;

}  // namespace

// Difference of two running-sum box averages over windows len - p2 and len + p2,
// where len moves linearly from p1 at the first frame of every call towards p0. Every
// call writes its frames downwards from `cursor` - 1 and leaves `cursor` as it was, so
// the sums restart at every call.
void process_box_band_pass(Effect& e, std::int32_t frames) {
  const double end_length = e.params[0];
  const double start_length = e.params[1];
  const double half_spread = e.params[2];
  const double n = sp(frames);
  StereoFrame* ring = e.work;
  std::int32_t w = e.cursor;
  float first_left = 0.0f, first_right = 0.0f, second_left = 0.0f, second_right = 0.0f;
  const auto behind = [&](double window) {
    const std::int32_t k = w + static_cast<std::int32_t>(window);
    return k >= kBoxRingFrames ? k - kBoxRingFrames : k;
  };
  const auto slide = [](float sum, float leaving, float entering) {
    return sp(static_cast<double>(sp(static_cast<double>(sum) - leaving)) + entering);
  };
  for (std::int32_t i = 0; i < frames; ++i) {
    const double r = sp(i / n);
    const double length = sp((1 - r) * start_length + r * end_length);
    const double d1 = sp(length - half_spread);
    const double d2 = sp(length + half_spread);
    if (--w < 0) w = kBoxRingFrames - 1;
    const StereoFrame x = e.input[i];
    ring[w] = x;
    const StereoFrame& old1 = ring[behind(d1)];
    first_left = slide(first_left, old1.left, x.left);
    first_right = slide(first_right, old1.right, x.right);
    const StereoFrame& old2 = ring[behind(d2)];
    second_left = slide(second_left, old2.left, x.left);
    second_right = slide(second_right, old2.right, x.right);
    e.output[i] = {sp(first_left / (d1 + 1) - second_left / (d2 + 1)),
                   sp(first_right / (d1 + 1) - second_right / (d2 + 1))};
  }
  e.cursor = (w + frames) % kBoxRingFrames;
}

// Half the block's own input read at an offset of up to 4 * p1 frames that a sine
// moves; `cursor` is the sine's phase counter, period P = 8 * p1 frames, p0 its rate.
// Reads past either end of the block come from its other end.
void process_vibrato(Effect& e, std::int32_t frames) {
  const double rate = e.params[0];
  const double depth = e.params[1];
  const std::int32_t period = static_cast<std::int32_t>(8 * depth);
  const double period_f = static_cast<float>(period);
  const double factor = -8 * depth;
  std::int32_t phase = e.cursor;
  double arguments[kSineStretch];
  float sines[kSineStretch];
  for (std::int32_t i0 = 0; i0 < frames; i0 += kSineStretch) {
    const std::int32_t stretch = std::min(kSineStretch, frames - i0);
    if (period > 0) {
      for (std::int32_t j = 0, at = phase; j < stretch; ++j) {
        arguments[j] = static_cast<double>(sp(at / period_f)) * kTwoPiWide * rate * 0.015625;
        if (++at >= period) at = 0;
      }
      sin_to_float(arguments, sines, static_cast<std::size_t>(stretch));
    }
    for (std::int32_t j = 0; j < stretch; ++j) {
      const std::int32_t i = i0 + j;
      std::int32_t offset = 0;
      if (period > 0) {
        const double g = sines[j];
        offset = static_cast<std::int32_t>(g * factor * 0.5);
      }
      // A full remainder equals the single wrap whenever the offset is shorter than the
      // block, and keeps a shorter block (down to one frame) from being read outside.
      std::int32_t k = (i - offset) % frames;
      if (k < 0) k += frames;
      const StereoFrame x = e.input[k];
      e.output[i] = {sp(0.5 * x.left), sp(0.5 * x.right)};
      if (++phase >= period) phase = 0;
    }
  }
  e.cursor = phase;
}

// The work frames the box band-pass's ring reaches.
extern const std::int32_t kBoxBandPassWorkFrames = kBoxRingFrames;

}  // namespace pellowin
