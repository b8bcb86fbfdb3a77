// The table of pseudo-random samples that the noise oscillator reads.
#pragma once

#include <cstdint>

namespace pellowin {

constexpr int kNoiseTableSize = 65536;

// Even values in -32768..32764, filled once before a song is loaded and only read afterwards,
// beside the oscillator's white-noise sample of each, single(entry / 32767), so that the
// oscillator reads its sample instead of dividing for it every frame.
struct NoiseTable {
  std::int32_t entry[kNoiseTableSize];
  float sample[kNoiseTableSize];
};

extern NoiseTable noise_table;

// Fills the table from a fixed linear congruential generator, so every build
// produces the same noise. Later calls find the table filled and return at once.
void fill_noise_table();

}  // namespace pellowin
