// Frame-wise steps shared by the oscillators' and LFOs' run kernels, on whole runs of frames.
#pragma once

#include <cstdint>

namespace pellowin {

// out[j] = single(x[j] * k).
void scale_run(const float* x, double k, float* out, std::int32_t n);

// out[j] = single((1 - x[j]) * k): the saw's fall from a position in the period.
void fall_run(const float* x, double k, float* out, std::int32_t n);

// out[j] = single(single(x[j] * 0.5 + 0.5) * k): a bipolar value mapped to 0..1, then scaled.
void unipolar_scale_run(const float* x, double k, float* out, std::int32_t n);

// angle[j] = single(t[j] * rate * 2 pi / 44100 + offset), the angle of the phase t[j].
void angle_run(const float* t, double rate, double offset, double* angle, std::int32_t n);

}  // namespace pellowin
