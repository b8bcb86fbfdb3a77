// A filter unit's plan for a run of one slot: each frame's coefficients, from the slot's last design, the designs by the note's frame, the table of recent designs, or designed.
#include "units/filter_plan.h"

#include "common/std_compat.h"
#include "units/filter_design.h"

namespace pellowin {

namespace {

constexpr std::uint64_t kFilterDesignTrialLookups = 1024;

// A design's coefficients widened once, for the frames that share it.
WideCoefficients widen(const BiquadCoefficients& c) { return {c.b0, c.b1, c.b2, c.a1, c.a2}; }

// The floats back from their widened values (exact) and a0.
BiquadCoefficients narrow(const WideCoefficients& w, float a0) {
  return {static_cast<float>(w.b0), static_cast<float>(w.b1), static_cast<float>(w.b2),
          a0,                       static_cast<float>(w.a1), static_cast<float>(w.a2)};
}

void store_note_frame_design(NoteFrameDesigns& replay, std::uint32_t frame, std::uint32_t bits, const BiquadCoefficients& c) {
  replay.design[frame] = widen(c);
  replay.key[frame] = NoteFrameDesigns::Key{bits, c.a0};
  replay.mark(frame);
}

// The designs a run still has to make, in order: for which stretch (or frame), from which
// modulation (design_modulations turns the modulations into angles in place). The planner keeps
// their count apart, in a local: the arrays go out to the designs, and a count beside them would
// be read back from memory after every store of the planner's loop.
struct PendingDesigns {
  std::int32_t at[kRunFrames];
  double modulation[kRunFrames];

  void set(std::int32_t k, std::int32_t where, float m) {
    at[k] = where;
    modulation[k] = m;
  }
};

// The unit's table of recent designs while it pays. It does where the unit's modulations come
// back (an envelope replaying its values note after note); where they hardly do, looking up and
// storing cost more than the designs they save, so a table that has served fewer than one design
// in four by its 1024th lookup is left alone from then on (nullptr). Either way the coefficients
// are the same designs'.
FilterDesignTable* table_in_use(Unit& u) {
  FilterDesignTable* table = u.designs.get();
  if (table != nullptr && table->lookups >= kFilterDesignTrialLookups && table->hits * 4 < table->lookups) {
    return nullptr;
  }
  return table;
}

// Where a stretch's design may stand already: the slot's last design, the unit's designs by
// the note's frame, or its table of recent designs (nullptr where it has none or leaves it
// alone). With designs by the note's frame (a run that reaches past their end), a stretch's
// design is looked up at its first frame while that lies within them, in the table otherwise.
struct KnownDesigns {
  const FilterDesignCache& cache;
  FilterDesignTable* table;
  NoteFrameDesigns* replay;

  // The design for modulation bits `bits` of the stretch whose first frame is `frame` of the
  // note (the run's first frame when at_start), if one is held: the slot's last design when the
  // run begins with its modulation, or one held for that frame, or one in the table. Counts the
  // lookups and the designs found.
  __attribute__((always_inline)) bool find(std::uint32_t frame, bool at_start, std::uint32_t bits,
                                           BiquadCoefficients& out) const {
    if (at_start && cache.designed != 0 && cache.modulation_bits == bits) {
      out = cache.coefficients;
      return true;
    }
    if (replay != nullptr && frame < replay->size) {
      ++replay->lookups;
      if (replay->holds(frame) && replay->key[frame].modulation_bits == bits) {
        ++replay->hits;
        out = narrow(replay->design[frame], replay->key[frame].a0);
        return true;
      }
    } else if (table != nullptr) {
      ++table->lookups;
      const FilterDesignTable::Entry& e = table->entry[FilterDesignTable::index_of(bits)];
      if (e.used != 0 && e.modulation_bits == bits) {
        ++table->hits;
        out = e.coefficients;
        return true;
      }
    }
    return false;
  }

  // Keeps a new design where find looks for it.
  void keep(std::uint32_t frame, std::uint32_t bits, const BiquadCoefficients& c) const {
    if (replay != nullptr && frame < replay->size) {
      store_note_frame_design(*replay, frame, bits, c);
    } else if (table != nullptr) {
      table->entry[FilterDesignTable::index_of(bits)] = FilterDesignTable::Entry{1, bits, c};
    }
  }
};

// Asks for the cache lines of [begin, end) to be loaded.
template <typename T>
void prefetch_lines(const T* begin, const T* end) {
  const auto* last = reinterpret_cast<const char*>(end);
  for (const auto* line = reinterpret_cast<const char*>(begin); line < last; line += 64) __builtin_prefetch(line);
}

// The first pass for a run whose frames all lie within the unit's designs by frame: each stretch
// finds its design in the entry of its first frame, or is designed into it, and the sections step
// with the entries where they stand (frame j's stretch is known by its first frame).
void plan_replayed_run(Unit& u, NoteFrameDesigns& replay, std::uint32_t note_frame, std::int32_t slot, const float* b,
                       std::int32_t n, FilterRunPlan& plan) {
  FilterDesignCache& cache = u.slot_state[slot].filter_design;
  WideCoefficients* const design = replay.design.get() + note_frame;
  NoteFrameDesigns::Key* const key = replay.key.get() + note_frame;
  // The run's entries are read one after the other, from well beyond the caches: asked for all at
  // once, they arrive together.
  prefetch_lines(design, design + n);
  prefetch_lines(key, key + n);
  PendingDesigns pending;
  std::int32_t pending_count = 0;
  std::uint64_t lookups = 0;
  std::uint64_t hits = 0;

  // Frame j starts a stretch of modulation `bits`: its entry holds that design, or it is made.
  const auto look_up = [&](std::int32_t j, std::uint32_t bits) {
    ++lookups;
    if (replay.holds(note_frame + static_cast<std::uint32_t>(j)) && key[j].modulation_bits == bits) {
      ++hits;
    } else {
      pending.set(pending_count++, j, b[j]);
    }
  };

  std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(b[0]);
  if (cache.designed != 0 && cache.modulation_bits == bits) {
    // The run goes on with the slot's last design: it is this frame's entry from now on.
    store_note_frame_design(replay, note_frame, bits, cache.coefficients);
  } else {
    look_up(0, bits);
  }
  static_assert(kRunFrames <= 256);
  std::uint8_t stretch = 0;
  plan.stretch_of[0] = 0;
  for (std::int32_t j = 1; j < n; ++j) {
    const std::uint32_t next_bits = pellowin::bit_cast<std::uint32_t>(b[j]);
    if (next_bits != bits) {
      bits = next_bits;
      stretch = static_cast<std::uint8_t>(j);
      look_up(j, bits);
    }
    plan.stretch_of[j] = stretch;
  }
  if (pending_count > 0) {
    BiquadCoefficients designs[kRunFrames];
    design_modulations(u, pending.modulation, pending_count, designs);
    for (std::int32_t k = 0; k < pending_count; ++k) {
      const std::int32_t j = pending.at[k];
      store_note_frame_design(replay, note_frame + static_cast<std::uint32_t>(j), pellowin::bit_cast<std::uint32_t>(b[j]),
                      designs[k]);
    }
  }
  replay.lookups += lookups;
  replay.hits += hits;

  plan.source = design;
  plan.last = narrow(design[stretch], key[stretch].a0);
  cache = FilterDesignCache{1, bits, plan.last};
  replay.frames[slot] = note_frame + static_cast<std::uint32_t>(n);
}

}  // namespace

// The run is cut into stretches of frames whose modulation
// has the same bits (the frame-by-frame function would design the very same coefficients for
// each frame of a stretch), and each stretch gets its coefficients: from the slot's last
// design, from the unit's table of recent designs, or designed, the sines and cosines of all
// these designs together through the batch sine and cosine.
void plan_filter_run(Unit& u, std::int32_t slot, const float* b, std::int32_t n, FilterRunPlan& plan) {
  NoteFrameDesigns* const replay = u.replay.get();
  const std::uint32_t note_frame = replay != nullptr ? replay->frames[slot] : 0;
  if (replay != nullptr && note_frame < replay->size && replay->size - note_frame >= static_cast<std::uint32_t>(n)) {
    plan_replayed_run(u, *replay, note_frame, slot, b, n, plan);
    return;
  }

  // Stretch s covers frames first[s] .. first[s + 1] - 1 with coefficients[s].
  BiquadCoefficients coefficients[kRunFrames];
  std::int32_t first[kRunFrames + 1];
  std::int32_t stretches = 0;
  // Stretches whose design is still to be made.
  PendingDesigns pending;
  std::int32_t pending_count = 0;

  FilterDesignCache& cache = u.slot_state[slot].filter_design;
  const KnownDesigns known{cache, table_in_use(u), replay};
  static_assert(kRunFrames <= 256);
  std::uint32_t previous_bits = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::uint32_t bits = pellowin::bit_cast<std::uint32_t>(b[j]);
    if (j == 0 || bits != previous_bits) {
      previous_bits = bits;
      const std::int32_t s = stretches++;
      first[s] = j;
      if (!known.find(note_frame + static_cast<std::uint32_t>(j), j == 0, bits, coefficients[s])) {
        pending.set(pending_count++, s, b[j]);
      }
    }
    plan.stretch_of[j] = static_cast<std::uint8_t>(stretches - 1);
  }
  first[stretches] = n;

  if (pending_count > 0) {
    BiquadCoefficients designs[kRunFrames];
    design_modulations(u, pending.modulation, pending_count, designs);
    for (std::int32_t k = 0; k < pending_count; ++k) {
      const std::int32_t s = pending.at[k];
      coefficients[s] = designs[k];
      known.keep(note_frame + static_cast<std::uint32_t>(first[s]), pellowin::bit_cast<std::uint32_t>(b[first[s]]),
                 designs[k]);
    }
  }

  for (std::int32_t s = 0; s < stretches; ++s) plan.wide[s] = widen(coefficients[s]);
  plan.source = plan.wide;
  plan.last = coefficients[stretches - 1];
  cache = FilterDesignCache{1, pellowin::bit_cast<std::uint32_t>(b[n - 1]), plan.last};
  if (replay != nullptr) replay->frames[slot] = note_frame + static_cast<std::uint32_t>(n);
}

}  // namespace pellowin
