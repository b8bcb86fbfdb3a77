// The six-band equaliser: parallel peaking biquads whose outputs, each scaled by its band gain, are summed.
#include "common/numeric.h"
#include "dsp/biquad.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

constexpr int kBands = 6;
constexpr float kBandCentres[kBands] = {35.0f, 100.0f, 200.0f, 400.0f, 800.0f, 1600.0f};
constexpr float kBandQ = 0.5f;
constexpr float kBandBoost = 1.4f;  // peak gain 1.96 at each centre

}  // namespace

// Band k keeps its left section in biquad[2k] and its right one in biquad[2k + 1];
// p1 to p6 are the band gains. There is no dry path: far from every centre the
// output is the input times the sum of the band gains.
void process_equalizer(Effect& e, std::int32_t frames) {
  Biquad* sections = e.type_state.biquad;
  // Designing anew every call is idempotent; the histories carry over.
  for (int k = 0; k < kBands; ++k) {
    for (int side = 0; side < 2; ++side) {
      Biquad& s = sections[2 * k + side];
      s.gain = e.params[1 + k];
      design_peaking(s, kBandCentres[k], kBandQ, kBandBoost);
    }
  }
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < kBands; ++k) {
      const float yl = biquad_step(sections[2 * k], x.left);
      const float yr = biquad_step(sections[2 * k + 1], x.right);
      left = sp(static_cast<double>(left) + yl);
      right = sp(static_cast<double>(right) + yr);
    }
    e.output[i] = {left, right};
  }
}

}  // namespace pellowin
