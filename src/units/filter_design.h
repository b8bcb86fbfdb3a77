// Chooses the biquad design of a filter unit type.
#pragma once

#include "dsp/biquad.h"
#include "units/unit.h"

namespace pellowin {

// Designs `s` for filter type `type` (LowPass .. HighShelf); `shelf_gain` is read by the shelves only.
void design_filter_section(UnitType type, Biquad& s, float frequency, float q, float shelf_gain);

// The same from the design angle's sine and cosine (see DesignAngle).
void design_filter_section(UnitType type, Biquad& s, DesignAngle angle, float q, float shelf_gain);

}  // namespace pellowin
