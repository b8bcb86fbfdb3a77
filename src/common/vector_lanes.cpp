// The processor's vector level, asked once, for the kernels' choice of form.
#include "common/vector_lanes.h"

namespace pellowin {

namespace {

IsaLevel ask_processor() {
#ifdef PELLOWIN_WIDE_KERNELS
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  const bool fma = __builtin_cpu_supports("fma") != 0;
  const bool avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
                      __builtin_cpu_supports("avx512vl") != 0;
  if (avx512 && avx2 && fma) return IsaLevel::EightLanes;
  if (avx2 && fma) return IsaLevel::FourLanesFused;
  if (avx2) return IsaLevel::FourLanes;
#endif
  return IsaLevel::TwoLanes;
}

}  // namespace

IsaLevel isa_level() {
  // Asked on the first call, which may come from another file's static initialization.
  static const IsaLevel level = ask_processor();
  return level;
}

}  // namespace pellowin
