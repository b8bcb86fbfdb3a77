// The filter units LowPass .. HighShelf: two cascaded biquads per slot, redesigned every sample from the modulated cutoff.
#include <cstdint>

#include "common/numeric.h"
#include "common/std_compat.h"
#include "units/biquad.h"
#include "units/filter_design.h"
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

  const float x = u.input_a->value;
  const double filtered = biquad_step(second, biquad_step(first, x));
  u.value = sp((1 - static_cast<double>(u.mix)) * x + u.mix * filtered);
  return u.value;
}

namespace {

// The first section's design for modulation m, from the unit's table of recent designs when
// it holds one for m's bits, else designed and entered there.
void design_from_table(Unit& u, Biquad& first, float m, std::uint32_t bits) {
  FilterDesignTable* table = u.designs.get();
  if (table == nullptr) {
    design_first_section(u, first, m);
    return;
  }
  ++table->lookups;
  FilterDesignTable::Entry& e = table->entry[FilterDesignTable::index_of(bits)];
  if (e.used != 0 && e.modulation_bits == bits) {
    ++table->hits;
    take_coefficients(first, e);
    return;
  }
  design_first_section(u, first, m);
  e = FilterDesignTable::Entry{1, bits, first.b0, first.b1, first.b2, first.a0, first.a1, first.a2};
}

}  // namespace

// Run kernel: the two sections of the slot are copied into locals for the run and stored back
// after it, so that their history stays in registers. The first section is designed again only
// when the modulation's bits change from one frame to the next; when they stay the same the
// frame-by-frame function would take the very coefficients the section already holds.
void run_filter(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  Biquad first = u.sections[2 * u.slot];
  Biquad second = u.sections[2 * u.slot + 1];
  FilterDesignCache cache = u.slot_state[u.slot].filter_design;
  const double mix = u.mix;
  const double dry = 1 - mix;
  for (std::int32_t j = 0; j < n; ++j) {
    const float m = b[j];
    const std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(m);
    if (j == 0 || cache.modulation_bits != bits) {
      if (cache.designed != 0 && cache.modulation_bits == bits) {
        take_coefficients(first, cache);
      } else {
        design_from_table(u, first, m, bits);
        cache = FilterDesignCache{1, bits, first.b0, first.b1, first.b2, first.a0, first.a1, first.a2};
      }
      take_coefficients(second, first);
    }
    const float x = a[j];
    const double filtered = biquad_step(second, biquad_step(first, x));
    out[j] = sp(dry * x + mix * filtered);
  }
  u.sections[2 * u.slot] = first;
  u.sections[2 * u.slot + 1] = second;
  u.slot_state[u.slot].filter_design = cache;
}

}  // namespace pellowin
