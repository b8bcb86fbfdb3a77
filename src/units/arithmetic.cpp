// The arithmetic units Add, Subtract, Multiply, Min and Max, combining the outputs of two units.
#include "common/numeric.h"
#include "common/vector_lanes.h"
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

// Run kernels. A sum, difference or product of two floats evaluated in double and rounded to
// single is the correctly rounded single-precision result itself (double carries more than twice
// a float's 24 bits plus two, so the double rounding never differs), so these take four floats
// at a time in single precision.
void run_add(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    FourLanes::Floats x, y;
    load_lanes(a + j, x);
    load_lanes(b + j, y);
    store_lanes(out + j, y + x);
  }
  for (; j < n; ++j) out[j] = sp(static_cast<double>(b[j]) + a[j]);
}

void run_multiply(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    FourLanes::Floats x, y;
    load_lanes(a + j, x);
    load_lanes(b + j, y);
    store_lanes(out + j, y * x);
  }
  for (; j < n; ++j) out[j] = sp(static_cast<double>(b[j]) * a[j]);
}

void run_subtract(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    FourLanes::Floats x, y;
    load_lanes(a + j, x);
    load_lanes(b + j, y);
    store_lanes(out + j, x - y);
  }
  for (; j < n; ++j) out[j] = sp(static_cast<double>(a[j]) - b[j]);
}

void run_min(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = b[j] > a[j] ? a[j] : b[j];
}

void run_max(Unit&, const float* a, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = b[j] < a[j] ? a[j] : b[j];
}

}  // namespace pellowin
