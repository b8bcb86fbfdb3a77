// Noise oscillator: white or pink noise read from the noise table at a note-following rate.
#include <cstdint>

#include "common/float_to_int.h"
#include "common/numeric.h"
#include "dsp/noise_table.h"
#include "units/chain_run.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Table position to index: low 16 bits of the truncated position, so negative
// positions wrap from the end; NaN and out-of-range positions come out as index 0.
std::uint32_t noise_index(float x) {
  const std::int32_t position = truncate_to_int32(static_cast<double>(x) * 65536);
  return static_cast<std::uint32_t>(position) & 0xffffu;
}

// Refined pink filter (Kellet) over the slot's memory b0..b6, coefficients at single precision.
float pink_filter(float* b, double w) {
  b[0] = sp(static_cast<double>(0.99886f) * b[0] + static_cast<double>(0.0555179f) * w);
  b[1] = sp(static_cast<double>(0.99332f) * b[1] + static_cast<double>(0.0750759f) * w);
  b[2] = sp(static_cast<double>(0.969f) * b[2] + static_cast<double>(0.153852f) * w);
  b[3] = sp(static_cast<double>(0.8665f) * b[3] + static_cast<double>(0.3104856f) * w);
  b[4] = sp(static_cast<double>(0.55f) * b[4] + static_cast<double>(0.5329522f) * w);
  b[5] = sp(static_cast<double>(-0.7616f) * b[5] - static_cast<double>(0.016898f) * w);
  // b6 enters with the value left by the previous sample.
  const float pink = sp(static_cast<double>(b[0]) + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] +
                        static_cast<double>(0.5362f) * w);
  b[6] = sp(static_cast<double>(0.115926f) * w);
  return pink;
}

}  // namespace

float process_noise(Unit& u) {
  u.slot = u.input_a->slot;
  const double t = u.input_a->value;
  // A phase above one half selects pink noise; the rest of the phase offsets the table position.
  const bool pink = u.phase > 0.5f;
  const float offset = pink ? sp(2 * (static_cast<double>(u.phase) - 0.5)) : sp(2 * static_cast<double>(u.phase));
  const float x = sp(t * u.frequency * kInvSampleRate + offset);
  const double w = noise_table.sample[noise_index(x)];
  const double level = pink ? pink_filter(u.slot_state[u.slot].word, w) : w;
  u.value = sp(level * u.amplitude);
  return u.value;
}

// Run kernel: the same table reads, the slot's pink memory in locals over the run.
void run_noise(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const bool pink = u.phase > 0.5f;
  const float offset = pink ? sp(2 * (static_cast<double>(u.phase) - 0.5)) : sp(2 * static_cast<double>(u.phase));
  const double frequency = u.frequency;
  const double amplitude = u.amplitude;
  if (!pink) {
    for (std::int32_t j = 0; j < n; ++j) {
      const float x = sp(static_cast<double>(a[j]) * frequency * kInvSampleRate + offset);
      out[j] = sp(static_cast<double>(noise_table.sample[noise_index(x)]) * amplitude);
    }
    return;
  }
  float w[kRunFrames];
  for (std::int32_t j = 0; j < n; ++j) {
    const float x = sp(static_cast<double>(a[j]) * frequency * kInvSampleRate + offset);
    w[j] = noise_table.sample[noise_index(x)];
  }
  float memory[7];
  float* state = u.slot_state[u.slot].word;
  for (int k = 0; k < 7; ++k) memory[k] = state[k];
  for (std::int32_t j = 0; j < n; ++j) out[j] = sp(static_cast<double>(pink_filter(memory, w[j])) * amplitude);
  for (int k = 0; k < 7; ++k) state[k] = memory[k];
}

}  // namespace pellowin
