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

}  // namespace pellowin
