// A filter unit's two sections over a run: their history in registers, the second section a few frames behind the first in the other lane of the same vectors.
#include "units/filter_sections.h"

#include "common/vector_lanes.h"
#include "units/chain_run.h"

namespace pellowin {

namespace {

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
void step_sections(SectionsRun* runs, std::int32_t n) {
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

}  // namespace

// The runs are stepped in locals, whose fields no store of an output or of a first section's
// output can be taken to change: through the caller's records, the loop would read the
// coefficients' and buffers' addresses and the mix again after every such store.
void run_sections(SectionsRun& run, std::int32_t n) {
  SectionsRun local = run;
  step_sections<1>(&local, n);
  run = local;
}

void run_sections_pair(SectionsRun (&runs)[2], std::int32_t n) {
  SectionsRun local[2] = {runs[0], runs[1]};
  step_sections<2>(local, n);
  runs[0] = local[0];
  runs[1] = local[1];
}

}  // namespace pellowin
