// The remainder of x / 2 that the cycles of the oscillators and LFOs take, without a library call.
#pragma once

namespace pellowin {

// Exactly std::fmod(x, 2.0), bit for bit, for every x: the remainder with the quotient
// truncated toward zero, so it has the sign of x.
double fmod_two(double x);

}  // namespace pellowin
