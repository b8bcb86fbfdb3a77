// The filter units LowPass .. HighShelf: two cascaded biquads per slot, redesigned every sample from the modulated cutoff.
#include <cstdint>

#include "common/std_compat.h"
#include "common/vector_lanes.h"
#include "dsp/biquad.h"
#include "units/filter_design.h"
#include "units/filter_plan.h"
#include "units/filter_sections.h"
#include "units/unit_process.h"

namespace pellowin {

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
    set_coefficients(first, cache.coefficients);
  } else {
    design_modulated_section(u, first, m);
    cache = FilterDesignCache{1, bits, coefficients_of(first)};
  }
  // The second section takes the coefficients only; its gain and history stay its own.
  set_coefficients(second, coefficients_of(first));

  // The note's frame count, which the run kernel's designs by frame go by.
  if (u.by_note_frame != nullptr) ++u.by_note_frame->frames[u.slot];

  const float x = u.input_a->value;
  const double filtered = biquad_step(second, biquad_step(first, x));
  u.value = sp((1 - static_cast<double>(u.mix)) * x + u.mix * filtered);
  return u.value;
}

namespace {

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
  run_sections(run, n);
  store_sections(u, u.slot, run, plan);
}

void run_filter_pair(const FilterCall& first, const FilterCall& second, std::int32_t n) {
  FilterRunPlan plans[2];
  plan_filter_run(*first.unit, first.slot, first.b, n, plans[0]);
  plan_filter_run(*second.unit, second.slot, second.b, n, plans[1]);
  SectionsRun runs[2] = {sections_run(*first.unit, first.slot, plans[0], first.a, first.out),
                         sections_run(*second.unit, second.slot, plans[1], second.a, second.out)};
  run_sections_pair(runs, n);
  store_sections(*first.unit, first.slot, runs[0], plans[0]);
  store_sections(*second.unit, second.slot, runs[1], plans[1]);
}

}  // namespace pellowin
