// Live edits: a playing song takes new song data and plays on with its voices, effects and position.
#include "sequencer/song_update.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/song_audition.h"
#include "sequencer/song_render.h"
#include "song/song_residency.h"
#include "units/unit_graph.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

// Over `bytes` bytes of 32-bit words: where `target` holds the same bits as `before`, the edit
// left the word alone, and it takes the live word.
void keep_unedited_words(void* target, const void* before, const void* live, std::size_t bytes) {
  auto* t = static_cast<unsigned char*>(target);
  const auto* b = static_cast<const unsigned char*>(before);
  const auto* l = static_cast<const unsigned char*>(live);
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    if (std::memcmp(t + i, b + i, 4) == 0) std::memcpy(t + i, l + i, 4);
  }
}

template <class T>
void keep_unedited(T& target, const T& before, const T& live) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
  keep_unedited_words(&target, &before, &live, sizeof(T));
}

// The bytes of a unit record from its first setting through its per-slot state: 32-bit words
// only, no pointers. The settings (and what init_unit derives from them) end where the per-slot
// sections begin.
unsigned char* unit_words(Unit& u) { return reinterpret_cast<unsigned char*>(&u.amplitude); }
const unsigned char* unit_words(const Unit& u) { return reinterpret_cast<const unsigned char*>(&u.amplitude); }
std::size_t unit_word_bytes(const Unit& u) {
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(u.slot_state + kVoiceSlots) - unit_words(u));
}
std::size_t unit_setting_bytes(const Unit& u) {
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(u.sections) - unit_words(u));
}

// Playing notes of an envelope unit took its rates at their start (unit_note_on); rates the edit
// changes reach them now, their stage and level stay.
void take_changed_gain_rates(Unit& t, const Unit& before) {
  const float* p = t.params;
  const float* q = before.params;
  const std::array<std::pair<int, float Envelope::*>, 5> rates{{{13, &Envelope::attack},
                                                                {14, &Envelope::decay},
                                                                {15, &Envelope::release},
                                                                {3, &Envelope::peak},
                                                                {4, &Envelope::sustain}}};
  for (const auto& [index, rate] : rates) {
    if (std::memcmp(&p[index], &q[index], sizeof(float)) == 0) continue;
    for (SlotState& s : t.slot_state) s.envelope.*rate = p[index];
  }
}

void carry_unit(Unit& t, const Unit& b, Unit& l) {
  const bool settings_edited = std::memcmp(unit_words(t), unit_words(b), unit_setting_bytes(t)) != 0;
  keep_unedited(t.slot, b.slot, l.slot);
  keep_unedited(t.value, b.value, l.value);
  keep_unedited_words(unit_words(t), unit_words(b), unit_words(l), unit_word_bytes(t));
  if (!settings_edited) {
    // The designs are a function of the settings and the modulation: the live ones still hold.
    std::swap(t.designs, l.designs);
    std::swap(t.by_note_frame, l.by_note_frame);
    return;
  }
  if (is_filter(t.type)) {
    // Designs made from the old settings would come back for the same modulation values.
    for (SlotState& s : t.slot_state) s.filter_design = FilterDesignCache{};
    if (t.by_note_frame != nullptr && l.by_note_frame != nullptr) {
      std::memcpy(t.by_note_frame->frames, l.by_note_frame->frames, sizeof t.by_note_frame->frames);
    }
  } else if (t.type == UnitType::EnvelopeGain) {
    take_changed_gain_rates(t, b);
  }
}

// Whether two unit trees have the same types joined the same way, the instrument's sources
// standing at the same places.
bool same_shape(const Unit* a, const Instrument& ia, const Unit* b, const Instrument& ib) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->type != b->type || a->input_count != b->input_count) return false;
  if (a->type == UnitType::Value) return a - ia.source_block == b - ib.source_block;
  if (a->input_count >= 1 && !same_shape(a->input_a, ia, b->input_a, ib)) return false;
  return a->input_count < 2 || same_shape(a->input_b, ia, b->input_b, ib);
}

// The units of one instrument in the three songs, matched by place: target, before, live.
using UnitTriple = std::array<Unit*, 3>;

// Gathers the unit triples of the instruments whose trees keep their shape, and marks the others.
// All the allocation happens here, before anything is taken from the live song.
void match_units(Song& t, const Song& b, Song& l, std::vector<UnitTriple>& triples, bool (&reshaped)[kMaxInstruments]) {
  for (std::int32_t i = 0; i < kMaxInstruments; ++i) {
    Instrument& ti = t.instruments[i];
    const Instrument& bi = b.instruments[i];
    Instrument& li = l.instruments[i];
    reshaped[i] = !same_shape(ti.graph, ti, li.graph, li);
    if (ti.source_block != nullptr && bi.source_block != nullptr && li.source_block != nullptr) {
      for (int k = 0; k < kSourceUnits; ++k) {
        triples.push_back({&ti.source_block[k], const_cast<Unit*>(&bi.source_block[k]), &li.source_block[k]});
      }
    }
    if (reshaped[i]) continue;
    const std::vector<Unit*> tu = order_units(ti.graph);
    const std::vector<Unit*> bu = order_units(bi.graph);
    const std::vector<Unit*> lu = order_units(li.graph);
    if (bu.size() != tu.size() || lu.size() != tu.size()) {
      reshaped[i] = true;
      continue;
    }
    for (std::size_t k = 0; k < tu.size(); ++k) {
      // The sources are matched by their place in the instrument above.
      if (tu[k]->type != UnitType::Value) triples.push_back({tu[k], bu[k], lu[k]});
    }
  }
}

// A playing voice took its envelopes from its instrument's templates at its note's start.
void take_changed_envelope_rates(Envelope& voice_env, const Envelope& t, const Envelope& b) {
  for (float Envelope::*rate :
       {&Envelope::attack, &Envelope::decay, &Envelope::release, &Envelope::peak, &Envelope::sustain}) {
    if (std::memcmp(&(t.*rate), &(b.*rate), sizeof(float)) != 0) voice_env.*rate = t.*rate;
  }
}

void carry_channels(Song& t, const Song& b, const Song& l, const bool (&reshaped)[kMaxInstruments]) {
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    Channel& ch = t.channels[c];
    keep_unedited(ch, b.channels[c], l.channels[c]);
    for (Voice& v : ch.voices) {
      if (v.instrument < 0 || v.instrument >= kMaxInstruments) continue;
      const Instrument& ti = t.instruments[v.instrument];
      const Instrument& bi = b.instruments[v.instrument];
      take_changed_envelope_rates(v.amp_env, ti.amp, bi.amp);
      take_changed_envelope_rates(v.filter_env, ti.filt, bi.filt);
      // A new tree has no state for the note: its units start as at the note's start.
      if (reshaped[v.instrument] && v.state == VoiceState::Playing) unit_note_on(ti.sources[0], v.slot);
    }
  }
}

bool same_chain(const Effect* a, const Effect* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->type != b->type) return false;
  }
  return a == b;
}

// The words of an effect record from its level through its cursor.
std::size_t effect_word_bytes(const Effect& e) {
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&e.cursor + 1) -
                                   reinterpret_cast<const unsigned char*>(&e.level));
}

void carry_effect(Effect& t, const Effect& b, Effect& l) {
  // Ring positions index a ring as long as the work buffer the settings reach: another length
  // and the effect starts afresh with it.
  if (t.work_frames != l.work_frames) return;
  keep_unedited_words(&t.level, &b.level, &l.level, effect_word_bytes(t));
  keep_unedited(t.type_state, b.type_state, l.type_state);
  std::swap(t.buffers, l.buffers);
  std::swap(t.output, l.output);
  std::swap(t.work, l.work);
}

void carry_buses(Song& t, const Song& b, Song& l) {
  for (int bus = 0; bus < kBusCount; ++bus) {
    // A chain of other effects starts afresh.
    if (!same_chain(t.buses[bus], l.buses[bus]) || !same_chain(b.buses[bus], l.buses[bus])) continue;
    Effect* te = t.buses[bus];
    const Effect* be = b.buses[bus];
    Effect* le = l.buses[bus];
    const Effect* previous = nullptr;
    for (; te != nullptr; te = te->next, be = be->next, le = le->next) {
      carry_effect(*te, *be, *le);
      te->input = previous == nullptr ? te->buffers : previous->output;
      previous = te;
    }
    // The live chain's inputs follow the buffers it now holds, for freeing only.
    previous = nullptr;
    for (le = l.buses[bus]; le != nullptr; le = le->next) {
      le->input = previous == nullptr ? le->buffers : previous->output;
      previous = le;
    }
  }
}

void carry_position(Song& t, const Song& l) {
  SongPosition p = l.position;
  p.order_index = std::min(p.order_index, t.order_length - 1);
  if (t.frames_per_row > 0) p.frame_in_row = std::min(p.frame_in_row, t.frames_per_row - 1);
  t.position = p;
  t.muted_channels = l.muted_channels;
}

std::uint64_t position_frame(const Song& song) {
  const SongPosition& p = song.position;
  const auto row_frames = static_cast<std::uint64_t>(song.frames_per_row);
  return (static_cast<std::uint64_t>(p.order_index) * kRowsPerPattern + static_cast<std::uint64_t>(p.row)) *
             row_frames +
         static_cast<std::uint64_t>(p.frame_in_row);
}

// Points the stream at the updated song. Its block, rendered from the old song, is served to its
// end; the song's position lies at that block's end. Where the edit moved the position (the tempo
// or the order list changed), the frame follows the position.
void follow_song(SongSession& s, const Song& old_song) {
  SongStream& st = s.stream;
  const Song& song = *s.song;
  const bool was_at_end = st.block_served == st.block_frames && st.frame >= st.length;
  const bool moved = song.frames_per_row != old_song.frames_per_row ||
                     std::memcmp(&song.position, &old_song.position, sizeof(SongPosition)) != 0;
  st.song = s.song.get();
  st.length = song_length_frames(song);
  st.end = std::min(s.stop_frame, st.length);
  if (was_at_end) {
    st.frame = std::max(st.frame, st.length);
  } else if (moved) {
    const auto pending = static_cast<std::uint64_t>(st.block_frames - st.block_served);
    const std::uint64_t at = position_frame(song);
    st.frame = at >= pending ? at - pending : 0;
  }
}

// Carries the stage's live state into `target`, the stage loaded from the new data, and plays that
// on. The stage is only an aid: when memory runs out here, it is dropped (the next note makes one).
void update_stage(SongSession& session, const Song& before, SongHandle target) {
  try {
    carry_live_state(*target, before, *session.audition->song);
    if (session.residency == Residency::Resident) make_song_resident(*target);
    session.audition->song = std::move(target);
  } catch (const std::bad_alloc&) {
    session.audition.reset();
  }
}

}  // namespace

void carry_live_state(Song& target, const Song& before, Song& live) {
  std::vector<UnitTriple> triples;
  bool reshaped[kMaxInstruments];
  match_units(target, before, live, triples, reshaped);
  // Nothing below allocates: the live song is whole until here.
  for (std::int32_t i = 0; i < kMaxInstruments; ++i) {
    keep_unedited(target.instruments[i].slot_busy, before.instruments[i].slot_busy, live.instruments[i].slot_busy);
  }
  for (const UnitTriple& u : triples) carry_unit(*u[0], *u[1], *u[2]);
  carry_channels(target, before, live, reshaped);
  carry_buses(target, before, live);
  carry_position(target, live);
}

bool update_session(SongSession& session, std::span<const std::uint8_t> bytes, LoadError* error) {
  try {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    fill_noise_table();
    SongHandle target(load_song(copy, error));
    if (!target) return false;
    SongHandle before(load_song(session.bytes, error));
    if (!before) return false;
    // The audition stage takes the same edit, so that notes played by hand sound as the song does.
    SongHandle stage_target;
    SongHandle stage_before;
    if (session.audition) {
      stage_target.reset(load_song(copy, error));
      stage_before.reset(load_song(session.bytes, error));
      if (!stage_target || !stage_before) return false;
      silence_patterns(*stage_target);
      silence_patterns(*stage_before);
    }
    carry_live_state(*target, *before, *session.song);
    // Tables carried over keep their resident pages; only new ones are touched.
    if (session.residency == Residency::Resident) make_song_resident(*target);
    if (session.audition) update_stage(session, *stage_before, std::move(stage_target));
    const bool same_bytes = copy == session.bytes;
    session.bytes.swap(copy);
    SongHandle old_song = std::exchange(session.song, std::move(target));
    follow_song(session, *old_song);
    // A session that has rendered nothing holds the new song exactly as loaded and placed.
    if (!same_bytes && !session.fresh) session.from_start = false;
    return true;
  } catch (const std::bad_alloc&) {
    if (error != nullptr) *error = LoadError{LoadCode::OutOfMemory, "out of memory while updating the song", 0};
    return false;
  }
}

}  // namespace pellowin
