// The filter units LowPass .. HighShelf: two cascaded biquads per slot, redesigned every sample from the modulated cutoff.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/exact_exp_batch.h"
#include "common/exact_sine_batch.h"
#include "common/numeric.h"
#include "common/std_compat.h"
#include "dsp/biquad.h"
#include "units/chain_run.h"
#include "units/filter_design.h"
#include "common/vector_lanes.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Designs the first section from the modulation value m: base cutoff p0 plus m, both
// through the cutoff map, never below 1 Hz.
void design_first_section(const Unit& u, Biquad& first, float m) {
  float cutoff = sp(static_cast<double>(cutoff_map(m)) + (static_cast<double>(u.base_cutoff) + 1));
  if (cutoff < 1.0f) cutoff = 1.0f;
  design_filter_section(u.type, first, cutoff, u.params[1], u.params[2]);
}

}  // namespace

namespace {

// Copies the six designed coefficients (b0, b1, b2, a0, a1, a2) and nothing else:
// the section keeps its own gain, output and history.
template <typename Source>
void take_coefficients(Biquad& to, const Source& from) {
  to.b0 = from.b0;
  to.b1 = from.b1;
  to.b2 = from.b2;
  to.a0 = from.a0;
  to.a1 = from.a1;
  to.a2 = from.a2;
}

}  // namespace

float process_filter(Unit& u) {
  u.slot = u.input_a->slot;
  Biquad& first = u.sections[2 * u.slot];
  Biquad& second = u.sections[2 * u.slot + 1];

  // The first section gets the coefficients designed from this sample's modulation. A
  // slot whose modulation holds still (an envelope in sustain or idle, a constant input)
  // would design the same six coefficients again, sine and cosine included, so they are
  // taken from the slot's cache when the modulation has the same bits as last time.
  const float m = u.input_b->value;
  const std::uint32_t bits = bit_cast<std::uint32_t>(m);
  FilterDesignCache& cache = u.slot_state[u.slot].filter_design;
  if (cache.designed != 0 && cache.modulation_bits == bits) {
    take_coefficients(first, cache);
  } else {
    design_first_section(u, first, m);
    cache = FilterDesignCache{1, bits, first.b0, first.b1, first.b2, first.a0, first.a1, first.a2};
  }
  // The second section takes the coefficients only; its gain and history stay its own.
  take_coefficients(second, first);

  // The note's frame count, which the run kernel's designs by frame go by.
  if (u.replay != nullptr) ++u.replay->frames[u.slot];

  const float x = u.input_a->value;
  const double filtered = biquad_step(second, biquad_step(first, x));
  u.value = sp((1 - static_cast<double>(u.mix)) * x + u.mix * filtered);
  return u.value;
}

namespace {

constexpr std::uint64_t kFilterDesignTrialLookups = 1024;

// The coefficients of one design, as the first section holds them.
struct Coefficients {
  float b0, b1, b2, a0, a1, a2;
};

template <typename Source>
Coefficients coefficients_of(const Source& s) {
  return {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
}

// The modulated cutoff of design_first_section, from e^m already taken (cutoff_map's exponential).
float modulated_cutoff(const Unit& u, float exp_m) {
  const float mapped = sp((static_cast<double>(exp_m) - 1) * 7040);
  float cutoff = sp(static_cast<double>(mapped) + (static_cast<double>(u.base_cutoff) + 1));
  if (cutoff < 1.0f) cutoff = 1.0f;
  return cutoff;
}

// Below this magnitude a double rounds to a denormal float or to zero: half a last place under
// 2^-126, where the tie goes to 2^-126 itself (even), a normal value.
constexpr double kRoundsBelowNormal = 1.1754942807573643e-38;  // 2^-126 - 2^-150
static_assert(kRoundsBelowNormal == 0x1p-126 - 0x1p-150);

// A design's coefficients widened once, for the frames that share it.
WideCoefficients widen(const Coefficients& c) { return {c.b0, c.b1, c.b2, c.a1, c.a2}; }

// The floats back from their widened values (exact) and a0.
Coefficients narrow(const WideCoefficients& w, float a0) {
  return {static_cast<float>(w.b0), static_cast<float>(w.b1), static_cast<float>(w.b2),
          a0,                       static_cast<float>(w.a1), static_cast<float>(w.a2)};
}

void store_in_replay(FilterReplay& replay, std::uint32_t frame, std::uint32_t bits, const Coefficients& c) {
  replay.design[frame] = widen(c);
  replay.key[frame] = FilterReplay::Key{bits, c.a0};
  replay.mark(frame);
}

// One section's step with its history in locals: the arithmetic of biquad_step. The history
// holds the floats' values widened to double, so that the recursion's path from one output to
// the next is the multiply, the two subtractions and the rounding only: the denormal flush is
// decided from the unrounded sum alongside the rounding (a sum rounds to a denormal or zero
// exactly when its magnitude is below kRoundsBelowNormal) and gives +0, as flush_denormal does.
struct SectionState {
  double gain;
  double x0, x1, x2, y0, y1, y2;

  double step(const WideCoefficients& c, double x) {
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    x0 = sp(gain * x);
    const double y = c.b0 * x0 + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    const double rounded = sp(y);
    y0 = std::fabs(y) < kRoundsBelowNormal ? 0.0 : rounded;
    return y0;
  }
};

SectionState load_section(const Biquad& s) { return {s.gain, s.x0, s.x1, s.x2, s.y0, s.y1, s.y2}; }

void store_section(Biquad& s, const SectionState& h, const Coefficients& c) {
  take_coefficients(s, c);
  s.x0 = static_cast<float>(h.x0);
  s.x1 = static_cast<float>(h.x1);
  s.x2 = static_cast<float>(h.x2);
  s.y0 = static_cast<float>(h.y0);
  s.y1 = static_cast<float>(h.y1);
  s.y2 = static_cast<float>(h.y2);
  s.out = s.y0;
}

// The lanes whose value rounds to a denormal float or to zero: all ones there, zeros elsewhere.
// On x86 the comparison and the masking are named directly: GCC 12 fails to compile the generic
// forms (an internal error) once two filters' steps are interleaved in one profile-guided loop.
__attribute__((always_inline)) inline TwoLanes::Longs rounds_below_normal(TwoLanes::Doubles v) {
#if defined(__SSE2__)
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), reinterpret_cast<__m128d>(v));
  return reinterpret_cast<TwoLanes::Longs>(_mm_cmplt_pd(magnitude, _mm_set1_pd(kRoundsBelowNormal)));
#else
  using Longs = TwoLanes::Longs;
  const Longs magnitude = reinterpret_cast<Longs>(v) & 0x7fffffffffffffffll;
  return reinterpret_cast<TwoLanes::Doubles>(magnitude) < kRoundsBelowNormal;
#endif
}

// v with the lanes set in `mask` made +0.
__attribute__((always_inline)) inline TwoLanes::Doubles zero_lanes(TwoLanes::Doubles v, TwoLanes::Longs mask) {
#if defined(__SSE2__)
  return reinterpret_cast<TwoLanes::Doubles>(_mm_andnot_pd(reinterpret_cast<__m128d>(mask), reinterpret_cast<__m128d>(v)));
#else
  return reinterpret_cast<TwoLanes::Doubles>(reinterpret_cast<TwoLanes::Longs>(v) & ~mask);
#endif
}

// The second section runs this many frames behind the first, in the second lane of the same
// vectors: each step does one frame of each section with the instructions of one. The lag keeps
// the second lane's input (the first section's output) ready well before it is needed, so that
// a step waits on each section's own recursion only.
constexpr std::int32_t kSectionLag = 3;

// The wet/dry mix of one frame.
__attribute__((always_inline)) inline float mixed(double dry, double mix, float x, double filtered) {
  return sp(dry * x + mix * filtered);
}

// One filter's run as run_sections steps it: its two sections' history, frame j's coefficients
// wide[stretch_of[j]], the mix, the input a and the output.
struct SectionsRun {
  SectionState one;
  SectionState two;
  const WideCoefficients* wide;
  const std::uint8_t* stretch_of;
  double mix;
  const float* a;
  float* out;
};

// Both sections' registers while two filters run side by side, each in two lanes, the second
// section kSectionLag frames behind the first: the gains and the outputs' history. The inputs'
// history goes through memory (step t's inputs at x[t - kInputsBase], the sections' two before
// at 0 and 1), off the recursions' paths, which leaves registers for both filters.
constexpr std::int32_t kInputsBase = kSectionLag - 2;
struct LaggedLanes {
  TwoLanes::Doubles gain, y1, y2;
  TwoLanes::Doubles* x;
};

// The rest of a step once its inputs stand: the sums of frame t of the first section and frame
// t - kSectionLag of the second, rounded (and flushed), passed on to the second section and the
// mix. Gives the outputs.
__attribute__((always_inline)) inline TwoLanes::Doubles lagged_outputs(const SectionsRun& r, double* first_out,
                                                                      std::int32_t t, TwoLanes::Doubles x0,
                                                                      TwoLanes::Doubles x1, TwoLanes::Doubles x2,
                                                                      TwoLanes::Doubles y1, TwoLanes::Doubles y2) {
  using Doubles = TwoLanes::Doubles;
  const std::int32_t u = t - kSectionLag;
  const WideCoefficients& ct = r.wide[r.stretch_of[t]];
  const WideCoefficients& cu = r.wide[r.stretch_of[u]];
  const Doubles y = Doubles{ct.b0, cu.b0} * x0 + Doubles{ct.b1, cu.b1} * x1 + Doubles{ct.b2, cu.b2} * x2 -
                    Doubles{ct.a1, cu.a1} * y1 - Doubles{ct.a2, cu.a2} * y2;
  Doubles y0;
  to_single_lanes(y, y0);
  // Taken only where a section decays into the denormal range, so the flush stays off the
  // recursion's path.
  const TwoLanes::Longs tiny = rounds_below_normal(y);
  if (__builtin_expect(any_lane(tiny), 0)) y0 = zero_lanes(y0, tiny);
  first_out[t] = y0[0];
  r.out[u] = mixed(1 - r.mix, r.mix, r.a[u], y0[1]);
  return y0;
}

// The inputs of step t, the first section's frame t and the second's t - kSectionLag.
__attribute__((always_inline)) inline TwoLanes::Doubles lagged_inputs(TwoLanes::Doubles gain, const SectionsRun& r,
                                                                     const double* first_out, std::int32_t t) {
  TwoLanes::Doubles x0;
  to_single_lanes(gain * TwoLanes::Doubles{r.a[t], first_out[t - kSectionLag]}, x0);
  return x0;
}

// One step of the lanes, the inputs' history in memory.
__attribute__((always_inline)) inline void step_lagged(LaggedLanes& l, const SectionsRun& r, double* first_out,
                                                       std::int32_t t) {
  const std::int32_t i = t - kInputsBase;
  const TwoLanes::Doubles x0 = lagged_inputs(l.gain, r, first_out, t);
  l.x[i] = x0;
  const TwoLanes::Doubles y0 = lagged_outputs(r, first_out, t, x0, l.x[i - 1], l.x[i - 2], l.y1, l.y2);
  l.y2 = l.y1;
  l.y1 = y0;
}

// The same step for a filter alone, whose inputs' history stays in registers too.
struct LaggedRegisters {
  TwoLanes::Doubles gain, x0, x1, x2, y0, y1, y2;
};

__attribute__((always_inline)) inline void step_lagged(LaggedRegisters& l, const SectionsRun& r, double* first_out,
                                                       std::int32_t t) {
  l.x2 = l.x1;
  l.x1 = l.x0;
  l.y2 = l.y1;
  l.y1 = l.y0;
  l.x0 = lagged_inputs(l.gain, r, first_out, t);
  l.y0 = lagged_outputs(r, first_out, t, l.x0, l.x1, l.x2, l.y1, l.y2);
}

// Both sections and the mix over frames 0 .. n - 1 of kFilters filters (one, or two of two
// voices side by side: their recursions are independent, so the processor overlaps one's
// latency with the other's). Frames below the lag (first section) and the last lag frames
// (second section) go one section at a time; all others in the lanes, a filter alone with its
// whole history in registers, two with their inputs' history in memory.
template <int kFilters>
void run_sections(SectionsRun* runs, std::int32_t n) {
  // The first sections' outputs, the second sections' inputs.
  double first_out[kFilters][kRunFrames];
  const std::int32_t lead = n < kSectionLag ? n : kSectionLag;
  for (int k = 0; k < kFilters; ++k) {
    SectionsRun& r = runs[k];
    for (std::int32_t j = 0; j < lead; ++j) first_out[k][j] = r.one.step(r.wide[r.stretch_of[j]], r.a[j]);
  }
  if (kFilters == 1 && n > kSectionLag) {
    using Doubles = TwoLanes::Doubles;
    SectionState& one = runs[0].one;
    SectionState& two = runs[0].two;
    LaggedRegisters l = {Doubles{one.gain, two.gain}, Doubles{one.x0, two.x0}, Doubles{one.x1, two.x1},
                         Doubles{one.x2, two.x2},     Doubles{one.y0, two.y0}, Doubles{one.y1, two.y1},
                         Doubles{one.y2, two.y2}};
    for (std::int32_t t = kSectionLag; t < n; ++t) step_lagged(l, runs[0], first_out[0], t);
    one = {one.gain, l.x0[0], l.x1[0], l.x2[0], l.y0[0], l.y1[0], l.y2[0]};
    two = {two.gain, l.x0[1], l.x1[1], l.x2[1], l.y0[1], l.y1[1], l.y2[1]};
  } else if (n > kSectionLag) {
    using Doubles = TwoLanes::Doubles;
    Doubles inputs[kFilters][kRunFrames];
    LaggedLanes lanes[kFilters];
    for (int k = 0; k < kFilters; ++k) {
      const SectionState& one = runs[k].one;
      const SectionState& two = runs[k].two;
      inputs[k][0] = Doubles{one.x1, two.x1};
      inputs[k][1] = Doubles{one.x0, two.x0};
      lanes[k] = {Doubles{one.gain, two.gain}, Doubles{one.y0, two.y0}, Doubles{one.y1, two.y1}, inputs[k]};
    }
    for (std::int32_t t = kSectionLag; t < n; ++t) {
#pragma GCC unroll 2
      for (int k = 0; k < kFilters; ++k) step_lagged(lanes[k], runs[k], first_out[k], t);
    }
    // The first section's history from its outputs; the second's before its last kSectionLag
    // steps, which shift out whatever else it held (so its y2 may be any value here).
    static_assert(kSectionLag >= 3);
    for (int k = 0; k < kFilters; ++k) {
      const LaggedLanes& l = lanes[k];
      const std::int32_t last = n - 1 - kInputsBase;
      const Doubles x0 = l.x[last], x1 = l.x[last - 1], x2 = l.x[last - 2];
      SectionState& one = runs[k].one;
      SectionState& two = runs[k].two;
      one = {one.gain, x0[0], x1[0], x2[0], l.y1[0], l.y2[0], first_out[k][n - 3]};
      two = {two.gain, x0[1], x1[1], x2[1], l.y1[1], l.y2[1], l.y2[1]};
    }
  }
  for (int k = 0; k < kFilters; ++k) {
    SectionsRun& r = runs[k];
    for (std::int32_t j = n - lead; j < n; ++j) {
      r.out[j] = mixed(1 - r.mix, r.mix, r.a[j], r.two.step(r.wide[r.stretch_of[j]], first_out[k][j]));
    }
  }
}

// The low-pass (kHighPass false) or high-pass design of one angle a lane, each lane doing
// exactly the arithmetic of design_low_pass_at or design_high_pass_at: alpha = single(sin w /
// (q * 2 * 5)), a0 = single(1 + alpha), every other coefficient divided by that a0 and rounded.
// The divisions dominate a design, and the lanes share the instructions.
template <typename L, bool kHighPass>
__attribute__((always_inline)) inline void design_pass_lanes(const float* sines, const float* cosines, float q,
                                                             Coefficients* out) {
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

// The design angles of the modulated cutoffs, design_angle_of(modulated_cutoff(u, e)) for the
// exponentials e of the lanes (each angle takes a division).
template <typename L>
__attribute__((always_inline)) inline void cutoff_angle_lanes(const float* exponentials, double base,
                                                              double* angles) {
  using Doubles = typename L::Doubles;
  Doubles e;
  load_widened(exponentials, e);
  Doubles mapped;
  Doubles cutoff;
  to_single_lanes((e - 1) * 7040, mapped);
  to_single_lanes(mapped + base, cutoff);
  cutoff = cutoff < 1.0 ? Doubles{} + 1.0 : cutoff;  // a NaN stays, as the comparison fails
  Doubles w;
  to_single_lanes(cutoff * static_cast<double>(kTwoPi) / 44100.0, w);
  store_lanes(angles, w);
}

// The pending designs' angles from their exponentials, L::kLanes at a time.
template <typename L>
__attribute__((always_inline)) inline void cutoff_angles_of(const Unit& u, const float* exponentials, double* angles,
                                                            std::int32_t count) {
  const double base = static_cast<double>(u.base_cutoff) + 1;
  std::int32_t k = 0;
  for (; k + L::kLanes <= count; k += L::kLanes) cutoff_angle_lanes<L>(exponentials + k, base, angles + k);
  for (; k < count; ++k) angles[k] = design_angle_of(modulated_cutoff(u, exponentials[k]));
}

// The low- or high-pass designs of the pending angles, L::kLanes at a time; gives how many
// were made (the rest, and the other types, are designed one by one).
template <typename L>
__attribute__((always_inline)) inline std::int32_t pass_designs_of(const Unit& u, const float* sines,
                                                                   const float* cosines, Coefficients* out,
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
using PassDesigns = std::int32_t (*)(const Unit&, const float*, const float*, Coefficients*, std::int32_t);
struct DesignKernels {
  CutoffAngles cutoff_angles;
  PassDesigns pass_designs;
};

void cutoff_angles_two(const Unit& u, const float* exponentials, double* angles, std::int32_t count) {
  cutoff_angles_of<TwoLanes>(u, exponentials, angles, count);
}
std::int32_t pass_designs_two(const Unit& u, const float* sines, const float* cosines, Coefficients* out,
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
                                                         Coefficients* out, std::int32_t count) {
  const std::int32_t k = pass_designs_of<FourLanes>(u, sines, cosines, out, count);
  return k + pass_designs_of<TwoLanes>(u, sines + k, cosines + k, out + k, count - k);
}
#endif

const DesignKernels kDesignKernels = {
    pick_by_isa<CutoffAngles>({.two = cutoff_angles_two, .four = PELLOWIN_WIDE(cutoff_angles_four)}),
    pick_by_isa<PassDesigns>({.two = pass_designs_two, .four = PELLOWIN_WIDE(pass_designs_four)}),
};

// Gives stretch s (modulation bits `bits`, the run's first frame when at_start) its
// coefficients if they are known: the slot's last design when the run begins with its
// modulation, or a design in the unit's designs by the note's frame (`frame`: the stretch's first
// frame counted from the note's start), or else in its table; otherwise queues it for designing.
__attribute__((always_inline)) inline void take_known_design(const FilterDesignCache& cache,
                                                             FilterDesignTable* table, FilterReplay* replay,
                                                             std::uint32_t frame, std::int32_t s, bool at_start,
                                                             std::uint32_t bits, Coefficients* coefficients,
                                                             std::int32_t* pending, double* angle,
                                                             std::int32_t& pending_count, float modulation) {
  if (at_start && cache.designed != 0 && cache.modulation_bits == bits) {
    coefficients[s] = coefficients_of(cache);
    return;
  }
  if (replay != nullptr && frame < replay->size) {
    ++replay->lookups;
    if (replay->holds(frame) && replay->key[frame].modulation_bits == bits) {
      ++replay->hits;
      coefficients[s] = narrow(replay->design[frame], replay->key[frame].a0);
      return;
    }
  } else if (table != nullptr) {
    ++table->lookups;
    const FilterDesignTable::Entry& e = table->entry[FilterDesignTable::index_of(bits)];
    if (e.used != 0 && e.modulation_bits == bits) {
      ++table->hits;
      coefficients[s] = coefficients_of(e);
      return;
    }
  }
  pending[pending_count] = s;
  angle[pending_count] = modulation;
  ++pending_count;
}

// A filter's coefficients for a run of one slot, frame by frame: what the first pass gives.
struct FilterRunPlan {
  // Frame j's coefficients: source[stretch_of[j]], where source is `wide` or a stretch of the
  // designs by frame.
  const WideCoefficients* source;
  WideCoefficients wide[kRunFrames];
  std::uint8_t stretch_of[kRunFrames];
  Coefficients last;  // the last frame's, which the sections keep
};

// The designs of the pending stretches' modulations, in order: their exponentials together,
// then their cutoffs' angles, their sines and cosines, and the designs from those.
void design_pending(const Unit& u, double* modulations, std::int32_t count, Coefficients* designs) {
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

// Asks for the cache lines of [begin, end) to be loaded.
template <typename T>
void prefetch_lines(const T* begin, const T* end) {
  const auto* last = reinterpret_cast<const char*>(end);
  for (const auto* line = reinterpret_cast<const char*>(begin); line < last; line += 64) __builtin_prefetch(line);
}

// The first pass for a run whose frames all lie within the unit's designs by frame: each stretch
// finds its design in the entry of its first frame, or is designed into it, and the sections step
// with the entries where they stand (frame j's stretch is known by its first frame).
void plan_replayed_run(Unit& u, FilterReplay& replay, std::uint32_t note_frame, std::int32_t slot, const float* b,
                       std::int32_t n, FilterRunPlan& plan) {
  FilterDesignCache& cache = u.slot_state[slot].filter_design;
  WideCoefficients* const design = replay.design.get() + note_frame;
  FilterReplay::Key* const key = replay.key.get() + note_frame;
  // The run's entries are read one after the other, from well beyond the caches: asked for all at
  // once, they arrive together.
  prefetch_lines(design, design + n);
  prefetch_lines(key, key + n);
  std::int32_t pending[kRunFrames];
  double modulations[kRunFrames];
  std::int32_t pending_count = 0;
  std::uint64_t lookups = 0;
  std::uint64_t hits = 0;

  // Frame j starts a stretch of modulation `bits`: its entry holds that design, or it is made.
  const auto look_up = [&](std::int32_t j, std::uint32_t bits) {
    ++lookups;
    if (replay.holds(note_frame + static_cast<std::uint32_t>(j)) && key[j].modulation_bits == bits) {
      ++hits;
    } else {
      pending[pending_count] = j;
      modulations[pending_count++] = b[j];
    }
  };

  std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(b[0]);
  if (cache.designed != 0 && cache.modulation_bits == bits) {
    // The run goes on with the slot's last design: it is this frame's entry from now on.
    store_in_replay(replay, note_frame, bits, coefficients_of(cache));
  } else {
    look_up(0, bits);
  }
  static_assert(kRunFrames <= 256);
  std::uint8_t stretch = 0;
  plan.stretch_of[0] = 0;
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t next_bits = pellowin::bit_cast<std::uint32_t>(b[j]);
    if (next_bits != bits) {
      bits = next_bits;
      stretch = static_cast<std::uint8_t>(j);
      look_up(j, bits);
    }
    plan.stretch_of[j] = stretch;
  }
  if (pending_count > 0) {
    Coefficients designs[kRunFrames];
    design_pending(u, modulations, pending_count, designs);
    for (std::int32_t k = 0; k < pending_count; ++k) {
      const std::int32_t j = pending[k];
      store_in_replay(replay, note_frame + static_cast<std::uint32_t>(j), pellowin::bit_cast<std::uint32_t>(b[j]),
                      designs[k]);
    }
  }
  replay.lookups += lookups;
  replay.hits += hits;

  plan.source = design;
  plan.last = narrow(design[stretch], key[stretch].a0);
  cache = FilterDesignCache{1, bits, plan.last.b0, plan.last.b1, plan.last.b2, plan.last.a0, plan.last.a1, plan.last.a2};
  replay.frames[slot] = note_frame + static_cast<std::uint32_t>(n);
}

// The first pass of the run kernel: the run is cut into stretches of frames whose modulation
// has the same bits (the frame-by-frame function would design the very same coefficients for
// each frame of a stretch), and each stretch gets its coefficients: from the slot's last
// design, from the unit's table of recent designs, or designed, the sines and cosines of all
// these designs together through the batch sine and cosine.
void plan_filter_run(Unit& u, std::int32_t slot, const float* b, std::int32_t n, FilterRunPlan& plan) {
  FilterReplay* const replay = u.replay.get();
  const std::uint32_t note_frame = replay != nullptr ? replay->frames[slot] : 0;
  if (replay != nullptr && note_frame < replay->size && replay->size - note_frame >= static_cast<std::uint32_t>(n)) {
    plan_replayed_run(u, *replay, note_frame, slot, b, n, plan);
    return;
  }

  // Stretch s covers frames first[s] .. first[s + 1] - 1 with coefficients[s].
  Coefficients coefficients[kRunFrames];
  std::int32_t first[kRunFrames + 1];
  std::int32_t stretches = 0;
  // Stretches whose design is still to be made, with their angles.
  std::int32_t pending[kRunFrames];
  double angle[kRunFrames];
  std::int32_t pending_count = 0;

  FilterDesignCache& cache = u.slot_state[slot].filter_design;
  // The table pays where the unit's modulations come back (an envelope replaying its values note
  // after note); where they hardly do, looking up and storing cost more than the designs they
  // save, so a table that has served fewer than one design in four by its 1024th lookup is left
  // alone from then on. Either way the coefficients are the same designs'.
  FilterDesignTable* table = u.designs.get();
  if (table != nullptr && table->lookups >= kFilterDesignTrialLookups && table->hits * 4 < table->lookups) {
    table = nullptr;
  }
  // With designs by the note's frame (a run that reaches past their end), a stretch's design is
  // looked up at its first frame while it lies within them.
  static_assert(kRunFrames <= 256);
  std::uint32_t previous_bits = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(b[j]);
    if (j == 0 || bits != previous_bits) {
      previous_bits = bits;
      const std::int32_t s = stretches++;
      first[s] = j;
      take_known_design(cache, table, replay, note_frame + static_cast<std::uint32_t>(j), s, j == 0, bits,
                        coefficients, pending, angle, pending_count, b[j]);
    }
    plan.stretch_of[j] = static_cast<std::uint8_t>(stretches - 1);
  }
  first[stretches] = n;

  if (pending_count > 0) {
    Coefficients designs[kRunFrames];
    design_pending(u, angle, pending_count, designs);
    for (std::int32_t k = 0; k < pending_count; ++k) {
      const std::int32_t s = pending[k];
      const Coefficients& designed = designs[k];
      coefficients[s] = designed;
      const std::uint32_t frame = note_frame + static_cast<std::uint32_t>(first[s]);
      if (replay != nullptr && frame < replay->size) {
        store_in_replay(*replay, frame, pellowin::bit_cast<std::uint32_t>(b[first[s]]), designed);
      } else if (table != nullptr) {
        const std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(b[first[s]]);
        table->entry[FilterDesignTable::index_of(bits)] = FilterDesignTable::Entry{
            1, bits, designed.b0, designed.b1, designed.b2, designed.a0, designed.a1, designed.a2};
      }
    }
  }

  for (std::int32_t s = 0; s < stretches; ++s) plan.wide[s] = widen(coefficients[s]);
  plan.source = plan.wide;
  plan.last = coefficients[stretches - 1];
  cache = FilterDesignCache{1, pellowin::bit_cast<std::uint32_t>(b[n - 1]), plan.last.b0, plan.last.b1,
                            plan.last.b2, plan.last.a0, plan.last.a1, plan.last.a2};
  if (replay != nullptr) replay->frames[slot] = note_frame + static_cast<std::uint32_t>(n);
}

// The sections' run of one slot, with its plan.
SectionsRun sections_run(const Unit& u, std::int32_t slot, const FilterRunPlan& plan, const float* a, float* out) {
  return {load_section(u.sections[2 * slot]), load_section(u.sections[2 * slot + 1]), plan.source, plan.stretch_of,
          u.mix, a, out};
}

void store_sections(Unit& u, std::int32_t slot, const SectionsRun& r, const FilterRunPlan& plan) {
  store_section(u.sections[2 * slot], r.one, plan.last);
  store_section(u.sections[2 * slot + 1], r.two, plan.last);
}

}  // namespace

// Run kernel, in two passes: plan_filter_run gives each frame its coefficients, then the two
// sections and the mix run over the run (run_sections), each frame with its stretch's
// coefficients, the sections' history in registers.
void run_filter(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  FilterRunPlan plan;
  plan_filter_run(u, u.slot, b, n, plan);
  SectionsRun run = sections_run(u, u.slot, plan, a, out);
  run_sections<1>(&run, n);
  store_sections(u, u.slot, run, plan);
}

void run_filter_pair(const FilterCall& first, const FilterCall& second, std::int32_t n) {
  FilterRunPlan plans[2];
  plan_filter_run(*first.unit, first.slot, first.b, n, plans[0]);
  plan_filter_run(*second.unit, second.slot, second.b, n, plans[1]);
  SectionsRun runs[2] = {sections_run(*first.unit, first.slot, plans[0], first.a, first.out),
                         sections_run(*second.unit, second.slot, plans[1], second.a, second.out)};
  run_sections<2>(runs, n);
  store_sections(*first.unit, first.slot, runs[0], plans[0]);
  store_sections(*second.unit, second.slot, runs[1], plans[1]);
}

}  // namespace pellowin
