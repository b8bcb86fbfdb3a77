// Puts a loaded song back into the state a fresh load of its bytes gives, in the memory it already has.
#include "song/song_reset.h"

#include <algorithm>
#include <iterator>

#include "common/numeric.h"
#include "song/song_reader.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

// The bytes are walked twice in the same order the loader reads them: once to check that they
// match the song (nothing written, so a mismatch leaves the song untouched), once to write.
enum class Pass : std::uint8_t { Check, Write };

constexpr std::uint8_t kEndOfChain = 255;
constexpr std::uint8_t kFirstInput = 1;
constexpr std::uint8_t kSecondInput = 2;

Envelope read_envelope(SongReader& r) {
  Envelope e;
  e.state = r.read_i32("envelope state");
  e.value = r.read_f32("envelope value");
  e.attack = r.read_f32("envelope attack");
  e.decay = r.read_f32("envelope decay");
  e.release = r.read_f32("envelope release");
  e.peak = r.read_f32("envelope peak");
  e.sustain = r.read_f32("envelope sustain");
  return e;
}

// One node of a unit tree and its inputs, as read_unit_node reads them into a created unit.
bool reset_unit_node(SongReader& r, Unit& u, Pass pass) {
  const std::uint8_t opcode = r.read_u8("unit type");
  const std::uint8_t flags = r.read_u8("unit flags");
  if (r.failed() || opcode != static_cast<std::uint8_t>(u.type)) return false;
  const UnitType type = u.type;
  const bool write = pass == Pass::Write;
  if (write) renew_unit(u);
  if (is_oscillator(type)) {
    const float octave = r.read_f32("oscillator octave");
    const float semitone = r.read_f32("oscillator semitone");
    const float fine = r.read_f32("oscillator fine");
    const float amplitude = r.read_f32("oscillator amplitude");
    const float frequency = r.read_f32("oscillator frequency");
    const float phase = r.read_f32("oscillator phase");
    if (write) {
      u.octave = octave;
      u.semitone = semitone;
      u.fine = fine;
      u.amplitude = amplitude;
      u.frequency = frequency;
      u.phase = phase;
      compute_pitch(u);
      if (flags & kSecondInput) u.input_count = 2;
    }
  } else if (is_lfo(type)) {
    const float amplitude = r.read_f32("LFO amplitude");
    const float rate = r.read_f32("LFO rate");
    const float phase = r.read_f32("LFO phase");
    if (write) {
      u.amplitude = amplitude;
      u.rate = rate;
      u.phase = phase;
      if (u.phase > 1.0f) {
        u.unipolar = 1;
        u.phase = sp(static_cast<double>(u.phase) - 100);
      }
    }
  } else if (is_processor(type)) {
    float params[16];
    for (float& p : params) p = r.read_f32("unit parameter");
    // A fresh load makes the table of recent designs; here it can only be reused.
    if (is_filter(type) && u.designs == nullptr) return false;
    if (write) {
      if (is_filter(type) && (flags & kSecondInput)) u.input_count = 2;
      std::copy(std::begin(params), std::end(params), u.params);
      init_unit(u);
    }
  }
  if (r.failed()) return false;
  if (flags & kFirstInput) {
    if (u.input_a == nullptr || !reset_unit_node(r, *u.input_a, pass)) return false;
  }
  if (flags & kSecondInput) {
    if (u.input_b == nullptr || !reset_unit_node(r, *u.input_b, pass)) return false;
  }
  return true;
}

bool reset_instruments(SongReader& r, Song& song, Pass pass) {
  r.read_tag("tag \"INST\"");
  if (r.read_i32("instrument count") != song.instrument_count || r.failed()) return false;
  if (pass == Pass::Write) {
    for (Instrument& inst : song.instruments) {
      std::fill(std::begin(inst.slot_busy), std::end(inst.slot_busy), 0);
      for (int s = 0; s < kSourceUnits; ++s) renew_unit(inst.source_block[s]);
    }
  }
  for (std::int32_t i = 0; i < song.instrument_count; ++i) {
    Instrument& inst = song.instruments[i];
    r.read_tag("tag \"AMP \"");
    const Envelope amp = read_envelope(r);
    r.read_tag("tag \"FILT\"");
    const Envelope filt = read_envelope(r);
    if (pass == Pass::Write) {
      inst.amp = amp;
      inst.filt = filt;
    }
    // "CHAN" in place of "DAG ": the list ends at this instrument, which has no tree.
    if (r.read_tag("tag \"DAG \"", "CHAN")) return inst.graph == nullptr;
    if (r.failed() || inst.graph == nullptr || !reset_unit_node(r, *inst.graph, pass)) return false;
  }
  r.read_tag("tag \"CHAN\"");
  return !r.failed();
}

bool reset_channels(SongReader& r, Song& song, Pass pass) {
  for (Channel& ch : song.channels) {
    const float volume = r.read_f32("channel volume");
    const float pan = r.read_f32("channel pan");
    const float send_level = r.read_f32("channel send level");
    const std::int32_t send_bus = r.read_i32("channel send bus");
    if (r.failed() || send_bus < -1 || send_bus > kMasterBus) return false;
    if (pass == Pass::Write) {
      ch = created_channel();
      ch.volume = volume;
      ch.pan = pan;
      ch.send_level = send_level;
      ch.send_bus = send_bus;
    }
  }
  return true;
}

bool reset_buses(SongReader& r, Song& song, Pass pass) {
  r.read_tag("tag \"SFX \"");
  if (r.read_i32("send bus count") != song.send_bus_count || r.failed()) return false;
  for (Effect* bus : song.buses) {
    Effect* e = bus;
    for (;;) {
      r.read_tag("tag \"FILT\"");
      const std::uint8_t type = r.read_u8("effect type");
      if (r.failed()) return false;
      if (type == kEndOfChain) break;
      if (e == nullptr || type != static_cast<std::uint8_t>(e->type)) return false;
      const float level = r.read_f32("effect level");
      const float pan = r.read_f32("effect pan");
      float params[16];
      for (float& p : params) p = r.read_f32("effect parameter");
      if (r.failed()) return false;
      if (pass == Pass::Write) {
        // The state an effect keeps between blocks: its params, the record's words, the cursor
        // and the buffers. A created effect has them zero.
        e->level = level;
        e->pan = pan;
        std::copy(std::begin(params), std::end(params), e->params);
        e->type_state = EffectTypeState{};
        reset_effect(*e);
      }
      e = e->next;
    }
    if (e != nullptr) return false;
  }
  return true;
}

bool reset_pass(Song& song, std::span<const std::uint8_t> bytes, Pass pass) {
  SongReader r(bytes);
  r.read_tag("tag \"SYNP\"");
  const std::int32_t bpm = r.read_i32("bpm");
  const std::int32_t speed = r.read_i32("speed");
  if (r.failed() || frames_per_row_at(bpm, speed) != song.frames_per_row) return false;
  if (!reset_instruments(r, song, pass) || !reset_channels(r, song, pass) || !reset_buses(r, song, pass)) {
    return false;
  }
  if (pass == Pass::Write) {
    set_tempo(song, bpm, speed);
    song.position = SongPosition{0, 0, 0};
    song.muted_channels = 0;
  }
  return true;
}

}  // namespace

bool reset_song_from_bytes(Song& song, std::span<const std::uint8_t> bytes) {
  if (!reset_pass(song, bytes, Pass::Check)) return false;
  return reset_pass(song, bytes, Pass::Write);
}

}  // namespace pellowin
