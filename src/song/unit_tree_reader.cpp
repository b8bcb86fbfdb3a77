// Reads an instrument's unit tree from song data: one node with its nested inputs, recursively.
#include "song/unit_tree_reader.h"

#include <string>

#include "common/numeric.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

constexpr std::uint8_t kFirstInput = 1;
constexpr std::uint8_t kSecondInput = 2;

Unit*& source(Instrument& inst, int index) { return inst.sources[index]; }

// Arithmetic units read both inputs and processors their first one; a node
// without them would leave a process function with nothing to read.
const char* missing_input(UnitType type, std::uint8_t flags) {
  if (is_arithmetic(type) && (flags & (kFirstInput | kSecondInput)) != (kFirstInput | kSecondInput)) {
    return "needs both a first and a second input";
  }
  if (is_processor(type) && (flags & kFirstInput) == 0) return "needs a first input";
  return nullptr;
}

}  // namespace

Unit* read_unit_node(SongReader& reader, Instrument& instrument, int depth) {
  const std::size_t node_offset = reader.offset();
  if (depth >= kMaxUnitTreeDepth) {
    reader.fail_at(node_offset, LoadCode::BadUnit,
                   "unit tree nested deeper than " + std::to_string(kMaxUnitTreeDepth) + " levels");
    return nullptr;
  }
  const std::uint8_t opcode = reader.read_u8("unit type");
  const std::uint8_t flags = reader.read_u8("unit flags");
  if (reader.failed()) return nullptr;
  if (opcode == 0 || opcode >= kUnitTypeCount) {
    reader.fail_at(node_offset, LoadCode::BadUnit, "unit type " + std::to_string(opcode) + " is outside 1 to 37");
    return nullptr;
  }
  const auto type = static_cast<UnitType>(opcode);
  if (const char* problem = missing_input(type, flags)) {
    reader.fail_at(node_offset, LoadCode::BadUnit,
                   std::string(unit_type_name(type)) + " unit " + problem + " (flags " + std::to_string(flags) + ")");
    return nullptr;
  }

  Unit* u = create_unit(type);
  if (u == nullptr) {
    reader.fail_at(node_offset, LoadCode::OutOfMemory, "out of memory while creating a unit");
    return nullptr;
  }
  if (is_oscillator(type)) {
    u->input_a = source(instrument, 0);
    u->octave = reader.read_f32("oscillator octave");
    u->semitone = reader.read_f32("oscillator semitone");
    u->fine = reader.read_f32("oscillator fine");
    u->amplitude = reader.read_f32("oscillator amplitude");
    u->frequency = reader.read_f32("oscillator frequency");
    u->phase = reader.read_f32("oscillator phase");
    compute_pitch(*u);
    if (flags & kSecondInput) u->input_count = 2;
  } else if (is_lfo(type)) {
    u->input_a = source(instrument, 0);
    u->input_b = source(instrument, 1);
    u->amplitude = reader.read_f32("LFO amplitude");
    u->rate = reader.read_f32("LFO rate");
    u->phase = reader.read_f32("LFO phase");
    // A stored phase above 1 selects the unipolar form; 100 is the offset that marks it.
    if (u->phase > 1.0f) {
      u->unipolar = 1;
      u->phase = sp(static_cast<double>(u->phase) - 100);
    }
  } else if (is_processor(type)) {
    if (type == UnitType::RampGate) u->input_b = source(instrument, 1);
    if (is_filter(type)) {
      u->input_b = source(instrument, 2);
      if (flags & kSecondInput) u->input_count = 2;
    }
    for (float& p : u->params) p = reader.read_f32("unit parameter");
    init_unit(*u);
    // Modulated by the filter envelope: every note replays its climb and fall. One that holds
    // within a few frames leaves a handful of values, which the slot's last design and the
    // table of recent designs serve.
    if (is_filter(type) && (flags & kSecondInput) == 0) {
      const std::uint32_t frames = frames_until_held(instrument.filt, kNoteFrameDesignsMax);
      if (frames >= kShortestNoteFrameDesigns) attach_note_frame_designs(*u, frames);
    }
  }
  if (reader.failed()) {
    delete u;
    return nullptr;
  }

  if (flags & kFirstInput) {
    Unit* child = read_unit_node(reader, instrument, depth + 1);
    if (child == nullptr) {
      free_unit_tree(u);
      return nullptr;
    }
    u->input_a = child;
  }
  if (flags & kSecondInput) {
    Unit* child = read_unit_node(reader, instrument, depth + 1);
    if (child == nullptr) {
      free_unit_tree(u);
      return nullptr;
    }
    u->input_b = child;
    // A filter modulated by an LFO sees the same values in every note, over seconds.
    if (is_filter(u->type) && is_lfo(child->type)) attach_note_frame_designs(*u, kNoteFrameDesignsMax);
  }
  return u;
}

}  // namespace pellowin
