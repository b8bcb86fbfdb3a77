// Memoryless waveshapers: the parabolic drive, the cubic soft clipper and the hard clipper.
#include <cmath>

#include "common/numeric.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

// 2/3 at single precision: the soft clipper's threshold, clip level and drive factor.
constexpr float kTwoThirds = 0.6666667f;

}  // namespace

// p0 is the clean share: p0*x + 4*(1 - p0)*x*(1 - |x|). Nothing clips the shaped term.
void process_parabolic_drive(Effect& e, std::int32_t frames) {
  const double clean = e.params[0];
  const double shaped = sp(1 - clean);
  const auto shape = [&](float x) {
    const float a = sp(std::fabs(static_cast<double>(x)));
    const float u = sp(1 - static_cast<double>(a));
    return sp(static_cast<double>(u) * x * shaped * 4 + static_cast<double>(x) * clean);
  };
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    e.output[i] = {shape(x.left), shape(x.right)};
  }
}

// Cubic x - x^3/3 cut at +-2/3 (where the cubic has only reached 46/81), scaled by a
// drive taken from `level`.
void process_soft_clip(Effect& e, std::int32_t frames) {
  const double drive = sp(static_cast<double>(e.level) * kTwoThirds + 1);
  const auto clip = [&](float x) {
    double y;
    if (x < -kTwoThirds) {
      y = -kTwoThirds;
    } else if (x > kTwoThirds) {
      y = kTwoThirds;
    } else {
      const double v = x;
      y = v - v * v * v / 3;
    }
    return sp(drive * y);
  };
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    e.output[i] = {clip(x.left), clip(x.right)};
  }
}

// Clamps every sample to -1 ... 1; a NaN passes unchanged.
void process_hard_clip(Effect& e, std::int32_t frames) {
  const auto clip = [](float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    e.output[i] = {clip(x.left), clip(x.right)};
  }
}

}  // namespace pellowin
