// The reference of the unit and effect types for musicians, made from the type tables (docs/units.md).
#pragma once

#include <string>

namespace pellowin {

// The whole reference as Markdown: how settings are written, every unit and effect type with what it does and
// each setting's name, meaning, unit, useful range and default, and an example of every family.
std::string units_reference();

}  // namespace pellowin
