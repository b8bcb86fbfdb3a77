// Level-dependent effects: the compressor, and the smooth-rectifier drives around a fixed or a peak-following bias.
#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

// e^v rounded to single precision, as every exponential of the drives is.
double exp_single(double v) { return exp_to_float(v); }

// rho(z) = z / (1 - e^(-K z)): tends to z for large z, to 0 for very negative z, and is 1/K at 0.
// For a z so close to 0 that the single-precision exponential rounds to exactly 1,
// the quotient would divide by zero and an infinity would stick in the drive's
// state for good; such a z takes the value at 0 instead, which is the quotient's limit.
double rectify(double z, double k) {
  const double e = exp_single(-k * z);
  return e == 1 ? 1 / k : z / (1 - e);
}

constexpr std::int32_t kAutoBiasRingFrames = 4900;  // peak history behind the running sums

}  // namespace

// Gain follower, restarting from gain 1 at every call and adding F * in * gain into
// the output. p4 above 0.5 selects the limiter mode, otherwise the threshold mode, in
// which F is both the output gain and the threshold. p0 amount, p2 attack, p3 release.
void process_compressor(Effect& e, std::int32_t frames) {
  const float* p = e.params;
  const bool limiter = p[4] > 0.5f;  // a NaN selects the threshold mode
  const double amount = p[0];
  const double f = limiter ? pow_to_float(10.0, 1 - 2 * amount) : pow_to_float(10.0, 2 * amount - 2);
  const double attack = pow_to_float(10.0, -2 * static_cast<double>(p[2]));
  const double release = pow_to_float(10.0, -2 - 3 * static_cast<double>(p[3]));
  double g = 1.0;
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const double s = sp(std::fabs(static_cast<double>(x.left) + x.right));
    if (limiter) {
      const double t = sp(1 / (s * f + 1));
      g = t < g ? g - (g - t) * attack : g + (t - g) * release;
    } else {
      const double t = sp(s * g * 0.5);
      g = t > f ? g - (t - f) * attack : g + (1 - g) * release;
    }
    g = sp(g);
    StereoFrame& out = e.output[i];
    out.left = sp(out.left + f * x.left * g);
    out.right = sp(out.right + f * x.right * g);
  }
}

// rho(x - b) - rho(-b) around the bias b = p0 - 0.999 with knee K = p1*40 + 0.1, then a
// DC blocker. State: p2/p3 blocker outputs, p4/p5 previous shaped values (left/right).
void process_bias_drive(Effect& e, std::int32_t frames) {
  float* p = e.params;
  const double bias = sp(static_cast<double>(p[0]) - 0.999f);
  const double k = sp(static_cast<double>(p[1]) * 40 + 0.1f);
  // The offset -rho(-b) makes silence shape to exactly 0; with b = 0 the shaped value
  // keeps the offset 1/K, which the blocker removes over time.
  const double offset = bias == 0 ? 0.0 : -rectify(-bias, k);
  const auto shape = [&](float x) -> float {
    if (bias == 0) return x == 0.0f ? sp(1 / k) : sp(rectify(x, k));
    if (x == bias) return sp(1 / k + offset);
    return sp(rectify(x - bias, k) + offset);
  };
  const auto block_dc = [](float y, float u, float u_prev) {
    // Adding and removing 1e-18 sets values too small to survive it to 0.
    const float v = sp(static_cast<double>(0.999f) * y + u - u_prev);
    return sp(static_cast<double>(sp(static_cast<double>(v) + 1e-18f)) - 1e-18f);
  };
  float y_left = p[2], y_right = p[3], u_left = p[4], u_right = p[5];
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const float ul = shape(x.left);
    y_left = block_dc(y_left, ul, u_left);
    u_left = ul;
    const float ur = shape(x.right);
    y_right = block_dc(y_right, ur, u_right);
    u_right = ur;
    e.output[i] = {y_left, y_right};
  }
  p[2] = y_left;
  p[3] = y_right;
  p[4] = u_left;
  p[5] = u_right;
}

namespace {

// One channel of the auto-bias drive: its peak follower, the running sum of the last
// 4900 peaks (`ring` is this channel's slot of the current ring frame) and their average.
struct BiasFollower {
  float peak;
  float sum;
  float average;

  float step(float x, float& ring, double k, double sensitivity) {
    const float a = sp(std::fabs(static_cast<double>(x)));
    peak = a > peak ? a : sp(static_cast<double>(peak) * 0.9999f + static_cast<double>(a) * 0.0001f);
    sum = sp(static_cast<double>(sp(static_cast<double>(sum) - ring)) + peak);
    ring = peak;
    average = sp(static_cast<double>(sum) * 0.0018367347f * 0.001f + static_cast<double>(average) * 0.999f);
    float t = sp(static_cast<double>(peak) * sensitivity - static_cast<double>(average) * 1.02f - 1);
    if (t > -0.01f) {
      t = -0.01f;
    } else if (t < -1.0f) {
      t = -1.0f;
    }
    const double offset = -rectify(-static_cast<double>(t), k);  // -rho(-T) = T / (1 - e^(K T))
    if (x == t) return sp(1 / k + offset);
    return sp(rectify(static_cast<double>(x) - t, k) + offset);
  }
};

}  // namespace

// The bias drive's rectifier around a bias T in -1 ... -0.01 that rises when the peak
// jumps above its long-term average. p0 peak sensitivity, p1 knee; state: p2/p3 running
// sums, p4/p5 left peak and average, p6/p7 right peak and average, `cursor` ring index.
void process_auto_bias_drive(Effect& e, std::int32_t frames) {
  float* p = e.params;
  const double k = sp(static_cast<double>(p[1]) * 40 + 0.1f);
  const double sensitivity = p[0];
  BiasFollower left{p[4], p[2], p[5]};
  BiasFollower right{p[6], p[3], p[7]};
  std::int32_t j = e.cursor;
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    StereoFrame& ring = e.work[j];
    const float yl = left.step(x.left, ring.left, k, sensitivity);
    const float yr = right.step(x.right, ring.right, k, sensitivity);
    e.output[i] = {yl, yr};
    if (++j >= kAutoBiasRingFrames) j = 0;
  }
  p[2] = left.sum;
  p[3] = right.sum;
  p[4] = left.peak;
  p[5] = left.average;
  p[6] = right.peak;
  p[7] = right.average;
  e.cursor = j;
}

// The work frames the auto-bias drive's peak ring reaches.
extern const std::int32_t kAutoBiasDriveWorkFrames = kAutoBiasRingFrames;

}  // namespace pellowin
