// Load-time checks of effect params that would make an effect index outside its buffers.
#pragma once

#include <string>

#include "effects/effect.h"

namespace pellowin {

// Empty when the effect's params are safe to play; otherwise what is wrong.
std::string check_effect_params(const Effect& effect);

}  // namespace pellowin
