// Exponentials of many doubles at once, each exactly as exp_to_float gives it.
#pragma once

#include <cstddef>

namespace pellowin {

// out[i] = exp_to_float(x[i]) for i < n, two arguments at a time in vector registers (four
// where the processor has AVX2, eight where it has AVX-512) wherever the fast estimate proves
// the rounding (arguments from -104 to 89); the others, and any argument the estimate leaves
// undecided, take the one-argument path.
void exp_to_float(const double* x, float* out, std::size_t n);

// The same on two lanes whatever the processor: what a processor without AVX2 runs. For the
// tests.
void exp_to_float_two_lanes(const double* x, float* out, std::size_t n);

// The same on four lanes (fused where the processor has FMA) where it has AVX2, else two: what
// a processor without AVX-512 runs. For the tests.
void exp_to_float_four_lanes(const double* x, float* out, std::size_t n);

// The same without fused multiply-adds (four lanes where the processor has AVX2, else two):
// what a processor with AVX2 but without FMA runs. For the tests.
void exp_to_float_unfused(const double* x, float* out, std::size_t n);

}  // namespace pellowin
