// Chooses the biquad design of a filter unit type.
#include "units/filter_design.h"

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

}  // namespace pellowin
