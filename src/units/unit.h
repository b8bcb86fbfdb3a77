// The unit record shared by all 38 unit types, its class areas and per-slot state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dsp/biquad.h"
#include "dsp/envelope.h"
#include "units/unit_types.h"

namespace pellowin {

constexpr int kVoiceSlots = 8;

// A filter slot's most recent design: the modulation value it was made from and the
// six coefficients it gave. The design is a pure function of that value and of the
// unit's type and params, which never change after loading, so an evaluation that sees
// the same modulation bits again may take these coefficients instead of designing.
struct FilterDesignCache {
  std::uint32_t designed;         // 0 until the slot's first evaluation
  std::uint32_t modulation_bits;  // bit pattern of the input_b value designed from
  BiquadCoefficients coefficients;
};

// Recent designs of a filter unit's first section, shared by its eight slots, keyed by the
// modulation value's bits: envelopes and LFOs clocked from the note's start can replay the same
// values note after note, and then designs have been made before. Direct-mapped: a new design
// replaces whatever stood in its entry. `lookups` and `hits` count the searches (one for each
// stretch of a run whose modulation differs from the one before) and the designs found; a unit
// whose table serves fewer than one in four by its 1024th search stops using it.
constexpr int kFilterDesignTableBits = 10;
struct FilterDesignTable {
  struct Entry {
    std::uint32_t used;
    std::uint32_t modulation_bits;
    BiquadCoefficients coefficients;
  };
  Entry entry[1 << kFilterDesignTableBits];
  std::uint64_t lookups;
  std::uint64_t hits;

  static std::uint32_t index_of(std::uint32_t bits) {
    const std::uint32_t h = bits * 2654435761u;
    return (h ^ (h >> 16)) & ((1u << kFilterDesignTableBits) - 1);
  }
};

// A design's coefficients as a filter's run steps them: the floats widened to double (a0, which
// the steps do not use, apart).
struct WideCoefficients {
  double b0, b1, b2, a1, a2;
};

// The designs of a filter unit whose modulation replays note after note, by the frame of the note
// they were made for. An LFO runs on the voice's frame counter, and the filter envelope starts
// from 0 at every note and climbs and falls the same way until it holds, so every note of the
// instrument replays the same modulation values frame by frame, but over seconds (an LFO) or
// thousands of frames (a slow decay): far more values than the table of recent designs holds.
// Here the design for frame k of a note stands in entry k, made by the first note that reached
// frame k and taken by the notes after it whose modulation there has the same bits (checked, so
// that a note whose values differ designs anew and takes the entry). Frames from `size` on go to
// the table of recent designs. `frames` counts each slot's frames since its note started;
// `lookups` and `hits` count the searches and the designs found, as the table's do.
constexpr std::uint32_t kNoteFrameDesignsMax = 1u << 18;  // the most a table holds: 5.9 s of a note
struct NoteFrameDesigns {
  // What entry k's design was made from, and its a0.
  struct Key {
    std::uint32_t modulation_bits;
    float a0;
  };
  // Entry k: design[k] and key[k]. A run whose frames all lie within the table steps its filter
  // with the entries where they stand. Pages no note has reached are never touched.
  std::unique_ptr<WideCoefficients[]> design;
  std::unique_ptr<Key[]> key;
  std::unique_ptr<std::uint64_t[]> filled;  // bit k: entry k holds a design
  std::uint32_t size = 0;                   // entries 0 .. size - 1
  std::uint32_t resident = 0;               // entries 0 .. resident - 1 touched ahead of playing
  std::uint32_t frames[kVoiceSlots] = {};
  std::uint64_t lookups = 0;
  std::uint64_t hits = 0;

  bool holds(std::uint32_t k) const { return ((filled[k / 64] >> (k % 64)) & 1u) != 0; }
  void mark(std::uint32_t k) { filled[k / 64] |= std::uint64_t{1} << (k % 64); }
  // Forgets every design and count (the entries themselves are left as they are).
  void clear() {
    std::memset(filled.get(), 0, filled_words() * sizeof(std::uint64_t));
    std::memset(frames, 0, sizeof frames);
    lookups = 0;
    hits = 0;
  }
  std::size_t filled_words() const { return (size + 63) / 64; }
};

// Sixteen 32-bit words of state per voice slot; the type decides their meaning.
union SlotState {
  float word[16];
  Envelope envelope;                // EnvelopeGain
  FilterDesignCache filter_design;  // filter types
};
static_assert(sizeof(SlotState) == 16 * 4);

struct Unit {
  // Common header.
  UnitType type;
  std::int32_t input_count;  // how many of the two inputs the evaluation order follows
  Unit* input_a;
  Unit* input_b;
  Unit* next;          // following unit of the instrument's chain
  std::int32_t slot;   // voice slot of the sample being computed
  float value;         // output of the most recent evaluation
  UnitProcess process;

  // Oscillator and LFO area (LFOs call `frequency` their rate).
  float amplitude;
  union {
    float frequency;
    float rate;
  };
  float phase;
  float octave;
  float semitone;
  float fine;
  std::int32_t unipolar;

  // Processor area.
  float params[16];
  float mix;
  // A value that init_unit derives from params once, so that no evaluation recomputes
  // it: exactly the float the per-sample formula would compute at that point.
  union {
    float base_cutoff;  // filter types: cutoff_map(p0)
    float drive_curve;  // Drive: the curve factor sp(sp(p0^10) * 100 + 1)
  };
  Biquad template_section;
  Biquad sections[2 * kVoiceSlots];  // slot s owns sections 2s and 2s+1

  SlotState slot_state[kVoiceSlots];

  // Filter types: the table of recent designs, made by init_unit; none if memory ran out.
  std::unique_ptr<FilterDesignTable> designs;
  // A filter whose modulation replays note after note (an LFO, a filter envelope that takes a
  // while to reach its sustain): its designs by the frame of the note, made when the song is read
  // (attach_note_frame_designs); none otherwise, or if memory ran out. Used instead of `designs` for
  // the frames it holds.
  std::unique_ptr<NoteFrameDesigns> by_note_frame;
};

// A new unit of the type with the class defaults, or nullptr when memory runs out.
Unit* create_unit(UnitType type);

// `count` units of the type in one block (an instrument's sources), or nullptr when memory
// runs out; released together by free_unit_block.
Unit* create_unit_block(UnitType type, int count);
void free_unit_block(Unit* block);

// The unit as create_unit made it, keeping what loading linked and allocated: its inputs, its
// place in the chain (next) and its design tables. Allocates nothing.
void renew_unit(Unit& unit);

}  // namespace pellowin
