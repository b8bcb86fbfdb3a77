// The nearest names to a misspelt one, for "did you mean ...?" in compile errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellowin {

// " (did you mean X?)" or " (did you mean X or Y?)" naming the closest of `names` to `word` by edits (letters
// inserted, removed, changed or two swapped, case ignored), when one is close enough to be a slip; "" otherwise.
std::string did_you_mean(std::string_view word, const std::vector<std::string>& names);

// The unit types a song's unit tree may hold (all but the value unit), and the effect types.
std::vector<std::string> unit_type_names();
std::vector<std::string> effect_type_names();

}  // namespace pellowin
