// The table of pseudo-random samples that the noise oscillator reads.
#pragma once

#include <cstdint>

namespace pellowin {

constexpr int kNoiseTableSize = 65536;

// Even values in -32768..32764, filled once before a song is loaded and only read afterwards.
struct NoiseTable {
  std::int32_t entry[kNoiseTableSize];
};

extern NoiseTable noise_table;

// Fills the table from a fixed linear congruential generator, so every build
// produces the same noise. Later calls find the table filled and return at once.
void fill_noise_table();

}  // namespace pellowin
