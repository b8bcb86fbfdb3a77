// Frame-wise steps of the run kernels, eight frames to a vector where the processor has AVX-512.
#include "units/run_lanes.h"

#include <type_traits>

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
    V rounded;
    to_single_lanes(mapped, rounded);
    out = rounded * p;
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
    for (; j + L::kLanes <= n; j += L::kLanes) {
      Doubles v;
      load_widened(in + j, v);
      Doubles y;
      step_of<kStep, L>(v, p, q, y);
      if constexpr (sizeof(Out) == sizeof(float)) {
        store_to_single(out + j, y);
      } else {
        Doubles rounded;
        to_single_lanes(y, rounded);
        store_lanes(out + j, rounded);
      }
    }
  }
  for (; j < n; ++j) {
    double y;
    step_of<kStep, L>(static_cast<double>(in[j]), p, q, y);
    out[j] = sp(y);
  }
}

template <typename Out>
using StepRun = void (*)(const float*, Out*, std::int32_t, double, double);

// Where nothing wider is at hand, two lanes for the fall and frame by frame for the others: GCC
// converts two lanes' floats one by one, which only the fall's arithmetic outweighs.
struct OneLane {
  enum { kLanes = 1 };
};

template <typename L, Step kStep, typename Out>
void step_run(const float* in, Out* out, std::int32_t n, double p, double q) {
  run_step<L, kStep>(in, out, n, p, q);
}

#ifdef PELLOWIN_WIDE_KERNELS
template <Step kStep, typename Out>
PELLOWIN_EIGHT_LANE_KERNEL void step_run_eight(const float* in, Out* out, std::int32_t n, double p, double q) {
  run_step<EightLanes, kStep>(in, out, n, p, q);
}
#endif

// Eight lanes where the processor has AVX-512, chosen when the program starts.
template <Step kStep, typename Out>
StepRun<Out> step_form() {
  using Narrow = std::conditional_t<kStep == Step::Fall, TwoLanes, OneLane>;
  return pick_by_isa<StepRun<Out>>(
      {.two = step_run<Narrow, kStep, Out>, .eight = PELLOWIN_WIDE(step_run_eight<kStep, Out>)});
}

const StepRun<float> kScale = step_form<Step::Scale, float>();
const StepRun<float> kFall = step_form<Step::Fall, float>();
const StepRun<float> kUnipolarScale = step_form<Step::UnipolarScale, float>();
const StepRun<double> kAngle = step_form<Step::Angle, double>();

}  // namespace

void scale_run(const float* x, double k, float* out, std::int32_t n) { kScale(x, out, n, k, 0.0); }

void fall_run(const float* x, double k, float* out, std::int32_t n) { kFall(x, out, n, k, 0.0); }

void unipolar_scale_run(const float* x, double k, float* out, std::int32_t n) {
  kUnipolarScale(x, out, n, k, 0.0);
}

void angle_run(const float* t, double rate, double offset, double* angle, std::int32_t n) {
  kAngle(t, angle, n, rate, offset);
}

}  // namespace pellowin
