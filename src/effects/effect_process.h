// Process operations of the effect types, declared from their rows of the type table.
#pragma once

#include "effects/effect.h"

namespace pellowin {

#define PELLOWIN_EFFECT_FUNCTIONS(name, number, process, params) void process(Effect& e, std::int32_t frames);
PELLOWIN_EFFECT_TYPES(PELLOWIN_EFFECT_FUNCTIONS)
#undef PELLOWIN_EFFECT_FUNCTIONS

// Reverb with two combs to a vector whatever the processor: what a processor without AVX2
// runs (process_reverb takes four where it has AVX2). For the tests, which check both forms.
void process_reverb_two_lanes(Effect& e, std::int32_t frames);

}  // namespace pellowin
