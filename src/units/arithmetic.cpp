// The arithmetic units Add, Subtract, Multiply, Min and Max, combining the outputs of two units.
#include "common/numeric.h"
#include "units/run_vectors.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

float finish(Unit& u, float v) {
  u.value = v;
  return v;
}

}  // namespace

float process_add(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, sp(static_cast<double>(u.input_b->value) + u.input_a->value));
}

float process_subtract(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, sp(static_cast<double>(u.input_a->value) - u.input_b->value));
}

float process_multiply(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, sp(static_cast<double>(u.input_b->value) * u.input_a->value));
}

// Min and Max take the second input on a tie and whenever either input is NaN.
float process_min(Unit& u) {
  u.slot = u.input_a->slot;
  const float a = u.input_a->value;
  const float b = u.input_b->value;
  return finish(u, b > a ? a : b);
}

float process_max(Unit& u) {
  u.slot = u.input_a->slot;
  const float a = u.input_a->value;
  const float b = u.input_b->value;
  return finish(u, b < a ? a : b);
}

// Run kernels.
void run_add(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 2 <= n; j += 2) store2(out + j, load2(b + j) + load2(a + j));
  for (; j < n; ++j) out[j] = sp(static_cast<double>(b[j]) + a[j]);
}

void run_multiply(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 2 <= n; j += 2) store2(out + j, load2(b + j) * load2(a + j));
  for (; j < n; ++j) out[j] = sp(static_cast<double>(b[j]) * a[j]);
}

void run_subtract(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 2 <= n; j += 2) store2(out + j, load2(a + j) - load2(b + j));
  for (; j < n; ++j) out[j] = sp(static_cast<double>(a[j]) - b[j]);
}

void run_min(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = b[j] > a[j] ? a[j] : b[j];
}

void run_max(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = b[j] < a[j] ? a[j] : b[j];
}

}  // namespace pellowin
