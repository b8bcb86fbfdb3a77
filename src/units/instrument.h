// An instrument: its name, its source units and unit tree, its envelope templates and slot use.
#pragma once

#include <cstdint>

#include "dsp/envelope.h"
#include "units/unit.h"

namespace pellowin {

// The value units through which the channel player hands a voice's values to the unit tree:
// 0 the note's phase (and the chain head), 1 the voice's frame counter, 2 its filter envelope, 3 its slot.
constexpr int kSourceUnits = 4;

struct Instrument {
  char name[32];
  // Source units 0..3; the first entry also holds the chain head.
  Unit* sources[kSourceUnits];
  Unit* source_block;  // the kSourceUnits source records, one allocation owned here
  Unit* graph;  // root of the unit tree, nullptr without one
  Envelope amp;   // amplitude envelope template
  Envelope filt;  // filter envelope template
  std::int32_t slot_busy[kVoiceSlots];
};

}  // namespace pellowin
