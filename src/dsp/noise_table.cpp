// The table of pseudo-random samples that the noise oscillator reads.
#include "dsp/noise_table.h"

#include <mutex>

#include "common/numeric.h"

namespace pellowin {

NoiseTable noise_table;

namespace {

// Songs may be loaded on several threads at once; the table is filled exactly once.
std::once_flag noise_table_filled;

// The classic C runtime generator: 15-bit outputs from a 32-bit state seeded with 1.
struct NoiseGenerator {
  std::uint32_t state = 1;
  std::int32_t next() {
    state = state * 214013u + 2531011u;
    return static_cast<std::int32_t>((state >> 16) & 0x7fffu);
  }
};

}  // namespace

void fill_noise_table() {
  std::call_once(noise_table_filled, [] {
    NoiseGenerator generator;
    for (int i = 0; i < kNoiseTableSize; ++i) {
      const std::int32_t e = (generator.next() % 32767) * 2 - 32768;
      noise_table.entry[i] = e;
      noise_table.sample[i] = sp(e / 32767.0);
    }
  });
}

}  // namespace pellowin
