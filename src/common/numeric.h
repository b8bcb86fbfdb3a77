// Rounding points, denormal flush and the single-precision constants of the signal path.
#pragma once

#include <cstdint>

#include "common/std_compat.h"

namespace pellowin {

// Frames a second of everything the synthesizer renders.
constexpr int kSampleRate = 44100;

// Frames of the player's block, a quarter of a second: the longest stretch rendered in one
// pass. The buses' buffers hold one block; a longer render goes through in blocks of this size.
constexpr std::int32_t kBlockFrames = 11028;

// Rounds a value computed in double precision to the 32-bit float that the
// signal path stores. Everything between two such roundings stays in double.
inline float sp(double v) { return static_cast<float>(v); }

// A float whose exponent bits are all zero (zero, -0 or denormal) becomes +0.
inline float flush_denormal(float v) {
  return (bit_cast<std::uint32_t>(v) & 0x7f800000u) == 0 ? 0.0f : v;
}

// Phase constants, each taken at single precision and used in double arithmetic.
inline constexpr float kInvSampleRate = 0.000022675737f;      // 1/44100
inline constexpr float kTwoPiOverSampleRate = 0.00014247587f; // 2*pi/44100
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;

}  // namespace pellowin
