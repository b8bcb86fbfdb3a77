// Sines and cosines of many doubles at once, each exactly as sin_to_float and cos_to_float give it.
#pragma once

#include <cstddef>

namespace pellowin {

// out[i] = sin_to_float(x[i]) for i < n, several arguments at a time in vector
// registers wherever the fast estimate proves the rounding (arguments between 2^-26
// and 2^20 in magnitude); the others take the one-argument path.
void sin_to_float(const double* x, float* out, std::size_t n);

// out[i] = cos_to_float(x[i]) for i < n, the same way (arguments below 2^20 in magnitude).
void cos_to_float(const double* x, float* out, std::size_t n);

// The same on two lanes whatever the processor: what a processor without AVX2 runs (the
// functions above take four or eight lanes where the processor allows). For the tests.
void sin_to_float_two_lanes(const double* x, float* out, std::size_t n);
void cos_to_float_two_lanes(const double* x, float* out, std::size_t n);

// The same on four lanes (fused where the processor has FMA) where it has AVX2, else two: what
// a processor without AVX-512 runs (the functions above take eight lanes where it has it). For
// the tests.
void sin_to_float_four_lanes(const double* x, float* out, std::size_t n);
void cos_to_float_four_lanes(const double* x, float* out, std::size_t n);

// The same without fused multiply-adds (four lanes where the processor has AVX2, else two):
// what a processor with AVX2 but without FMA runs. For the tests.
void sin_to_float_unfused(const double* x, float* out, std::size_t n);
void cos_to_float_unfused(const double* x, float* out, std::size_t n);

}  // namespace pellowin
