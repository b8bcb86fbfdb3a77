// Chooses the biquad design of a filter unit type, and designs from modulation values, one at a time or many at once.
#include "units/filter_design.h"

#include "common/exact_exp_batch.h"
#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "common/numeric.h"
#include "common/vector_lanes.h"
#include "units/chain_run.h"

namespace pellowin {

void design_filter_section(UnitType type, Biquad& s, float frequency, float q, float shelf_gain) {
  switch (type) {
    case UnitType::LowPass: design_low_pass(s, frequency, q); break;
    case UnitType::HighPass: design_high_pass(s, frequency, q); break;
    case UnitType::Notch: design_notch(s, frequency, q); break;
    case UnitType::AllPass: design_all_pass(s, frequency, q); break;
    case UnitType::BandPass: design_band_pass(s, frequency, q); break;
    case UnitType::LowShelf: design_low_shelf(s, frequency, q, shelf_gain); break;
    case UnitType::HighShelf: design_high_shelf(s, frequency, q, shelf_gain); break;
    default: break;
  }
}

void design_filter_section(UnitType type, Biquad& s, DesignAngle angle, float q, float shelf_gain) {
  switch (type) {
    case UnitType::LowPass: design_low_pass_at(s, angle, q); break;
    case UnitType::HighPass: design_high_pass_at(s, angle, q); break;
    case UnitType::Notch: design_notch_at(s, angle, q); break;
    case UnitType::AllPass: design_all_pass_at(s, angle, q); break;
    case UnitType::BandPass: design_band_pass_at(s, angle, q); break;
    case UnitType::LowShelf: design_low_shelf_at(s, angle, q, shelf_gain); break;
    case UnitType::HighShelf: design_high_shelf_at(s, angle, q, shelf_gain); break;
    default: break;
  }
}

namespace {

// The cutoff of a modulation from its exponential e (the cutoff map's): single((e - 1) * 7040)
// above the unit's base, `base` (its base cutoff plus 1), rounded, and never below 1 Hz (a NaN
// stays, as the comparison fails); in every lane of D, or in a double.
template <typename D>
__attribute__((always_inline)) inline void modulated_cutoff(const D& e, double base, D& cutoff) {
  D mapped;
  to_single_lanes((e - 1) * 7040, mapped);
  to_single_lanes(mapped + base, cutoff);
  cutoff = cutoff < 1.0 ? D{} + 1.0 : cutoff;
}

double base_of(const Unit& u) { return static_cast<double>(u.base_cutoff) + 1; }

// The low-pass (kHighPass false) or high-pass design of one angle a lane, each lane doing
// exactly the arithmetic of design_low_pass_at or design_high_pass_at: alpha = single(sin w /
// (q * 2 * 5)), a0 = single(1 + alpha), every other coefficient divided by that a0 and rounded.
// The divisions dominate a design, and the lanes share the instructions.
template <typename L, bool kHighPass>
__attribute__((always_inline)) inline void design_pass_lanes(const float* sines, const float* cosines, float q,
                                                             BiquadCoefficients* out) {
  using Doubles = typename L::Doubles;
  using Floats = typename L::Floats;
  Doubles sw;
  Doubles cw;
  load_widened(sines, sw);
  load_widened(cosines, cw);
  Doubles alpha;
  Doubles a0;
  to_single_lanes(sw / (static_cast<double>(q) * 2 * 5), alpha);
  to_single_lanes(1 + alpha, a0);
  const Doubles half = kHighPass ? (1 + cw) / 2 : (1 - cw) / 2;
  const Doubles b1 = kHighPass ? -(1 + cw) : 1 - cw;
  Floats b0n, b1n, a0n, a1n, a2n;
  to_single_lanes(half / a0, b0n);
  to_single_lanes(b1 / a0, b1n);
  to_single_lanes(a0, a0n);
  to_single_lanes(-2 * cw / a0, a1n);
  to_single_lanes((1 - alpha) / a0, a2n);
  for (int k = 0; k < L::kLanes; ++k) out[k] = {b0n[k], b1n[k], b0n[k], a0n[k], a1n[k], a2n[k]};
}

// The design angles of the modulated cutoffs, design_angle_of of the cutoffs of the lanes'
// exponentials (each angle takes a division).
template <typename L>
__attribute__((always_inline)) inline void cutoff_angle_lanes(const float* exponentials, double base,
                                                              double* angles) {
  using Doubles = typename L::Doubles;
  Doubles e;
  load_widened(exponentials, e);
  Doubles cutoff;
  modulated_cutoff(e, base, cutoff);
  Doubles w;
  to_single_lanes(cutoff * static_cast<double>(kTwoPi) / kSampleRate, w);
  store_lanes(angles, w);
}

// The pending designs' angles from their exponentials, L::kLanes at a time.
template <typename L>
__attribute__((always_inline)) inline void cutoff_angles_of(const Unit& u, const float* exponentials, double* angles,
                                                            std::int32_t count) {
  const double base = base_of(u);
  std::int32_t k = 0;
  for (; k + L::kLanes <= count; k += L::kLanes) cutoff_angle_lanes<L>(exponentials + k, base, angles + k);
  for (; k < count; ++k) {
    double cutoff;
    modulated_cutoff(static_cast<double>(exponentials[k]), base, cutoff);
    angles[k] = design_angle_of(static_cast<float>(cutoff));
  }
}

// The low- or high-pass designs of the pending angles, L::kLanes at a time; gives how many
// were made (the rest, and the other types, are designed one by one).
template <typename L>
__attribute__((always_inline)) inline std::int32_t pass_designs_of(const Unit& u, const float* sines,
                                                                   const float* cosines, BiquadCoefficients* out,
                                                                   std::int32_t count) {
  std::int32_t k = 0;
  if (u.type == UnitType::LowPass) {
    for (; k + L::kLanes <= count; k += L::kLanes) {
      design_pass_lanes<L, false>(sines + k, cosines + k, u.params[1], out + k);
    }
  } else if (u.type == UnitType::HighPass) {
    for (; k + L::kLanes <= count; k += L::kLanes) {
      design_pass_lanes<L, true>(sines + k, cosines + k, u.params[1], out + k);
    }
  }
  return k;
}

using CutoffAngles = void (*)(const Unit&, const float*, double*, std::int32_t);
using PassDesigns = std::int32_t (*)(const Unit&, const float*, const float*, BiquadCoefficients*, std::int32_t);
struct DesignKernels {
  CutoffAngles cutoff_angles;
  PassDesigns pass_designs;
};

void cutoff_angles_two(const Unit& u, const float* exponentials, double* angles, std::int32_t count) {
  cutoff_angles_of<TwoLanes>(u, exponentials, angles, count);
}
std::int32_t pass_designs_two(const Unit& u, const float* sines, const float* cosines, BiquadCoefficients* out,
                              std::int32_t count) {
  return pass_designs_of<TwoLanes>(u, sines, cosines, out, count);
}

// Four lanes where the processor has AVX2, chosen when the program starts; the designs left
// over (fewer than four) then go two at a time.
#ifdef PELLOWIN_WIDE_KERNELS
PELLOWIN_FOUR_LANE_KERNEL void cutoff_angles_four(const Unit& u, const float* exponentials, double* angles,
                                                  std::int32_t count) {
  cutoff_angles_of<FourLanes>(u, exponentials, angles, count);
}
PELLOWIN_FOUR_LANE_KERNEL std::int32_t pass_designs_four(const Unit& u, const float* sines, const float* cosines,
                                                         BiquadCoefficients* out, std::int32_t count) {
  const std::int32_t k = pass_designs_of<FourLanes>(u, sines, cosines, out, count);
  return k + pass_designs_of<TwoLanes>(u, sines + k, cosines + k, out + k, count - k);
}
#endif

const DesignKernels kDesignKernels = {
    pick_by_isa<CutoffAngles>({.two = cutoff_angles_two, .four = PELLOWIN_WIDE(cutoff_angles_four)}),
    pick_by_isa<PassDesigns>({.two = pass_designs_two, .four = PELLOWIN_WIDE(pass_designs_four)}),
};

}  // namespace

void design_modulated_section(const Unit& u, Biquad& s, float m) {
  double cutoff;
  modulated_cutoff(static_cast<double>(exp_to_float(static_cast<double>(m))), base_of(u), cutoff);
  design_filter_section(u.type, s, static_cast<float>(cutoff), u.params[1], u.params[2]);
}

void design_modulations(const Unit& u, double* modulations, std::int32_t count, BiquadCoefficients* designs) {
  float exponentials[kRunFrames];
  exp_to_float(modulations, exponentials, static_cast<std::size_t>(count));
  double* const angle = modulations;
  kDesignKernels.cutoff_angles(u, exponentials, angle, count);
  float sines[kRunFrames];
  float cosines[kRunFrames];
  sin_to_float(angle, sines, static_cast<std::size_t>(count));
  cos_to_float(angle, cosines, static_cast<std::size_t>(count));
  std::int32_t k = kDesignKernels.pass_designs(u, sines, cosines, designs, count);
  Biquad designed{};
  for (; k < count; ++k) {
    design_filter_section(u.type, designed, DesignAngle{sines[k], cosines[k]}, u.params[1], u.params[2]);
    designs[k] = coefficients_of(designed);
  }
}

}  // namespace pellowin
