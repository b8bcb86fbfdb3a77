// An instrument's unit graph: pitch and set-up, evaluation order, chain, note on/off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "units/instrument.h"
#include "units/unit.h"

namespace pellowin {

// Deeper trees are refused so that reading, ordering and freeing them cannot exhaust the stack.
constexpr int kMaxUnitTreeDepth = 100;

// Sets an oscillator's frequency from its octave, semitone and fine (hundredths of a semitone).
void compute_pitch(Unit& unit);

// Prepares a processor unit once its params are read.
void init_unit(Unit& unit);

// Gives a filter unit the table of its designs by the frame of the note (NoteFrameDesigns) for the
// first `frames` frames of a note (1 .. kNoteFrameDesignsMax), for a modulation that replays note
// after note; false if memory ran out, when the unit goes on without it (the same output either
// way).
bool attach_note_frame_designs(Unit& unit, std::uint32_t frames);

// Touches the pages of the table's first `frames` entries (at most its size) that are not yet
// resident, keeping what they hold, so that notes reaching those frames later do not fault them
// in. Returns the entries resident from the start now.
std::uint32_t make_note_frame_designs_resident(NoteFrameDesigns& replay, std::uint32_t frames);

// Bytes of memory one entry of a NoteFrameDesigns takes.
constexpr std::size_t kNoteFrameDesignBytes = sizeof(WideCoefficients) + sizeof(NoteFrameDesigns::Key);

// Envelopes that settle sooner than this leave a filter too few values to keep designs by frame.
constexpr std::uint32_t kShortestNoteFrameDesigns = 64;

// The units of the graph in evaluation order: post-order, first input before second.
std::vector<Unit*> order_units(Unit* root);

// Orders the instrument's graph, links it through `next` and stores the chain head in sources[0].
void link_chain(Instrument& instrument);

// Runs the chain once; returns the output of its last unit.
inline float evaluate_chain(Unit* head) {
  float result = 0.0f;
  for (Unit* u = head; u != nullptr; u = u->next) result = u->process(*u);
  return result;
}

// Resets (note on) or releases (note off) the per-slot state of one voice slot along the chain.
void unit_note_on(Unit* head, std::int32_t slot);
void unit_note_off(Unit* head, std::int32_t slot);

// Frees a graph; value units (the instrument's sources) are left to the instrument.
void free_unit_tree(Unit* root);

}  // namespace pellowin
