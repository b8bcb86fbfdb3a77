// A single unit under test, wired to two value units that stand in for its inputs.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "units/unit.h"
#include "units/unit_graph.h"

namespace pellowin::test {

struct UnitRig {
  // Oscillators get a second input only when a test asks for phase modulation;
  // every other class reads its `input_b` as wired here.
  explicit UnitRig(UnitType type, bool with_input_b = true) : unit(create_unit(type)) {
    unit->input_a = &input_a;
    if (with_input_b) unit->input_b = &input_b;
  }

  // Sets p0.. of a processor unit and prepares it as the song loader does.
  UnitRig& params(std::initializer_list<float> ps) {
    int i = 0;
    for (float p : ps) unit->params[i++] = p;
    init_unit(*unit);
    return *this;
  }

  // One evaluation with input values a and b for voice slot `slot`.
  float run(float a, float b = 0.0f, std::int32_t slot = 0) {
    input_a.value = a;
    input_a.slot = slot;
    input_b.value = b;
    return unit->process(*unit);
  }

  Unit& operator*() { return *unit; }
  Unit* operator->() { return unit.get(); }

  Unit input_a{};  // value units: type 0, output as written
  Unit input_b{};
  std::unique_ptr<Unit> unit;
};

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace pellowin::test
