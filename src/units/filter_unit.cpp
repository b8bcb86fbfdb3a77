// The filter units LowPass .. HighShelf: two cascaded biquads per slot, redesigned every sample from the modulated cutoff.
#include "common/numeric.h"
#include "units/biquad.h"
#include "units/filter_design.h"
#include "units/unit_process.h"

namespace pellowin {

float process_filter(Unit& u) {
  u.slot = u.input_a->slot;
  Biquad& first = u.sections[2 * u.slot];
  Biquad& second = u.sections[2 * u.slot + 1];
  const float* p = u.params;

  // Base cutoff p0 plus the modulation input, both through the cutoff map, never below 1 Hz.
  float cutoff = sp(static_cast<double>(cutoff_map(u.input_b->value)) +
                    (static_cast<double>(cutoff_map(p[0])) + 1));
  if (cutoff < 1.0f) cutoff = 1.0f;
  design_filter_section(u.type, first, cutoff, p[1], p[2]);
  // The second section takes the coefficients only; its gain and history stay its own.
  second.b0 = first.b0;
  second.b1 = first.b1;
  second.b2 = first.b2;
  second.a0 = first.a0;
  second.a1 = first.a1;
  second.a2 = first.a2;

  const float x = u.input_a->value;
  const double filtered = biquad_step(second, biquad_step(first, x));
  u.value = sp((1 - static_cast<double>(u.mix)) * x + u.mix * filtered);
  return u.value;
}

}  // namespace pellowin
