// Frame-wise steps of the run kernels, eight frames to a vector where the processor has AVX-512.
#include "units/run_lanes.h"

#include <cstring>

#include "common/numeric.h"
#include "common/vector_lanes.h"

namespace pellowin {

namespace {

enum class Step { Scale, Fall, UnipolarScale, Angle };

// One step on a frame's input v (a float widened to double: one value, or the lanes of L),
// unrounded; p and q are the step's constants (k, or rate and offset).
template <Step kStep, typename L, typename V>
__attribute__((always_inline)) inline void step_of(const V& v, double p, double q, V& out) {
  if constexpr (kStep == Step::Scale) {
    out = v * p;
  } else if constexpr (kStep == Step::Fall) {
    out = (1.0 - v) * p;
  } else if constexpr (kStep == Step::UnipolarScale) {
    const V mapped = v * 0.5 + 0.5;
    if constexpr (sizeof(V) == sizeof(double)) {
      out = static_cast<double>(sp(mapped)) * p;
    } else {
      out = __builtin_convertvector(__builtin_convertvector(mapped, typename L::Floats), V) * p;
    }
  } else {
    out = v * p * kTwoPiOverSampleRate + q;
  }
}

// The step over frames 0 .. n - 1, L::kLanes at a time, then frame by frame for the rest; every
// lane does exactly a frame's operations. The results are rounded to single precision and stored
// as floats or, widened back, as doubles.
template <typename L, Step kStep, typename Out>
__attribute__((always_inline)) inline void run_step(const float* in, Out* out, std::int32_t n, double p, double q) {
  std::int32_t j = 0;
  if constexpr (L::kLanes > 1) {
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    for (; j + L::kLanes <= n; j += L::kLanes) {
      Floats f;
      std::memcpy(&f, in + j, sizeof f);
      Doubles y;
      step_of<kStep, L>(__builtin_convertvector(f, Doubles), p, q, y);
      const Floats r = __builtin_convertvector(y, Floats);
      if constexpr (sizeof(Out) == sizeof(float)) {
        std::memcpy(out + j, &r, sizeof r);
      } else {
        const Doubles wide = __builtin_convertvector(r, Doubles);
        std::memcpy(out + j, &wide, sizeof wide);
      }
    }
  }
  for (; j < n; ++j) {
    double y;
    step_of<kStep, L>(static_cast<double>(in[j]), p, q, y);
    out[j] = sp(y);
  }
}

struct Steps {
  void (*scale)(const float*, float*, std::int32_t, double, double);
  void (*fall)(const float*, float*, std::int32_t, double, double);
  void (*unipolar_scale)(const float*, float*, std::int32_t, double, double);
  void (*angle)(const float*, double*, std::int32_t, double, double);
};

// Where nothing wider is at hand, two lanes for the fall (as the saw has always taken it) and
// frame by frame for the others: GCC converts two lanes' floats one by one, which only the
// fall's arithmetic outweighs.
struct OneLane {
  enum { kLanes = 1 };
};

template <typename L, Step kStep, typename Out>
void step_run(const float* in, Out* out, std::int32_t n, double p, double q) {
  run_step<L, kStep>(in, out, n, p, q);
}

#ifdef PELLOWIN_HAS_AVX2_KERNELS
template <Step kStep, typename Out>
PELLOWIN_EIGHT_LANE_KERNEL void step_run_eight(const float* in, Out* out, std::int32_t n, double p, double q) {
  run_step<EightLanes, kStep>(in, out, n, p, q);
}
#endif

Steps choose_steps() {
#ifdef PELLOWIN_HAS_AVX2_KERNELS
  if (cpu_has_avx512()) {
    return {step_run_eight<Step::Scale, float>, step_run_eight<Step::Fall, float>,
            step_run_eight<Step::UnipolarScale, float>, step_run_eight<Step::Angle, double>};
  }
#endif
  return {step_run<OneLane, Step::Scale, float>, step_run<TwoLanes, Step::Fall, float>,
          step_run<OneLane, Step::UnipolarScale, float>, step_run<OneLane, Step::Angle, double>};
}

const Steps kSteps = choose_steps();

}  // namespace

void scale_run(const float* x, double k, float* out, std::int32_t n) { kSteps.scale(x, out, n, k, 0.0); }

void fall_run(const float* x, double k, float* out, std::int32_t n) { kSteps.fall(x, out, n, k, 0.0); }

void unipolar_scale_run(const float* x, double k, float* out, std::int32_t n) {
  kSteps.unipolar_scale(x, out, n, k, 0.0);
}

void angle_run(const float* t, double rate, double offset, double* angle, std::int32_t n) {
  kSteps.angle(t, angle, n, rate, offset);
}

}  // namespace pellowin
