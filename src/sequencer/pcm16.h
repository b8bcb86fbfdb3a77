// Conversion of the master mix to 16-bit samples: truncation, saturation at full scale, NaN as silence.
#pragma once

#include <cstdint>

namespace pellowin {

// trunc(sample * 32767), formed in double from the 32-bit float. Products beyond
// the 16-bit range saturate to -32768 or 32767: wrapping them around would turn a
// slight overload into a full-scale click of the opposite sign. A NaN has no
// meaningful sample and converting it to an integer is undefined, so it becomes 0.
constexpr std::int16_t pcm16_from_mix(float sample) {
  const double v = static_cast<double>(sample) * 32767.0;
  if (v != v) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

}  // namespace pellowin
