// The unit record: creation with the class defaults, and the value unit.
#include "units/unit.h"

#include <new>
#include <utility>

#include "units/unit_process.h"

namespace pellowin {

namespace {

// The defaults of a unit of `type` on a zero-filled record.
void set_up_unit(Unit& u, UnitType type) {
  u.type = type;
  u.process = kUnitProcess[static_cast<int>(type)];
  if (is_oscillator(type)) {
    u.input_count = 1;
    u.amplitude = 1.0f;
    u.frequency = type == UnitType::SqrtSine ? 1.0f : 440.0f;
    u.octave = 3.0f;
  } else if (is_lfo(type)) {
    u.input_count = 1;
    u.amplitude = 1.0f;
    u.rate = 10.0f;
  } else if (is_arithmetic(type)) {
    u.input_count = 2;
  } else if (is_processor(type)) {
    u.input_count = 1;
    u.mix = 1.0f;
  }
}

}  // namespace

Unit* create_unit(UnitType type) {
  Unit* u = new (std::nothrow) Unit{};
  if (u == nullptr) return nullptr;
  set_up_unit(*u, type);
  return u;
}

Unit* create_unit_block(UnitType type, int count) {
  Unit* block = new (std::nothrow) Unit[count]{};
  if (block == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) set_up_unit(block[i], type);
  return block;
}

void free_unit_block(Unit* block) { delete[] block; }

void renew_unit(Unit& u) {
  Unit* const input_a = u.input_a;
  Unit* const input_b = u.input_b;
  Unit* const next = u.next;
  // Moved out first: assigning a fresh record would otherwise free them.
  std::unique_ptr<FilterDesignTable> designs = std::move(u.designs);
  std::unique_ptr<NoteFrameDesigns> by_note_frame = std::move(u.by_note_frame);
  const UnitType type = u.type;
  u = Unit{};
  set_up_unit(u, type);
  u.input_a = input_a;
  u.input_b = input_b;
  u.next = next;
  u.designs = std::move(designs);
  u.by_note_frame = std::move(by_note_frame);
}

// The value unit returns what was written into it and keeps its own slot.
float process_value(Unit& u) { return u.value; }

}  // namespace pellowin
