// Chooses the biquad design of a filter unit type, and designs from modulation values, one at a time or many at once.
#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "units/unit.h"

namespace pellowin {

// Designs `s` for filter type `type` (LowPass .. HighShelf); `shelf_gain` is read by the shelves only.
void design_filter_section(UnitType type, Biquad& s, float frequency, float q, float shelf_gain);

// The same from the design angle's sine and cosine (see DesignAngle).
void design_filter_section(UnitType type, Biquad& s, DesignAngle angle, float q, float shelf_gain);

// Designs `s` from the modulation value m as filter unit u does: at u's modulated cutoff (m
// through the cutoff map, above u's base cutoff plus 1, never below 1 Hz), with u's q and shelf
// gain.
void design_modulated_section(const Unit& u, Biquad& s, float m);

// The designs of modulations[0 .. count), each exactly as design_modulated_section makes it:
// their exponentials together, then their cutoffs' angles, their sines and cosines, and the
// designs from those, the low- and high-pass ones several to a vector. The angles take the
// modulations' place.
void design_modulations(const Unit& u, double* modulations, std::int32_t count, BiquadCoefficients* designs);

}  // namespace pellowin
