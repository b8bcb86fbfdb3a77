// Process functions and run kernels of the unit types, declared from their rows of the type table.
#pragma once

#include <cstdint>

#include "units/unit.h"

namespace pellowin {

// Each type's process function and run kernel, as its row of the type table names them.
// Each kernel stands beside the process function it must equal, and keeps that function's
// arithmetic operation for operation.
#define PELLOWIN_UNIT_FUNCTIONS(name, number, class_name, process, run, params) \
  float process(Unit& u);                                                      \
  void run(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_FUNCTIONS)
#undef PELLOWIN_UNIT_FUNCTIONS

// Any type, through its process function frame by frame (the value unit, in a chain only as its head).
void run_by_frames(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

// One filter unit's run for one voice slot: inputs a (signal) and b (modulation), the output.
struct FilterCall {
  Unit* unit;
  std::int32_t slot;
  const float* a;
  const float* b;
  float* out;
};

// Two filters' runs of n frames side by side (two voices' units, or one unit's two slots), each
// exactly as run_filter gives it, the first's designs taken before the second's: the two
// recursions overlap in the processor where one alone waits on its own latency.
void run_filter_pair(const FilterCall& first, const FilterCall& second, std::int32_t n);

}  // namespace pellowin
