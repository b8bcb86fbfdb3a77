// Reads SYNP song data into a new Song, checking every length, index and limit.
#include "song/song_loader.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "effects/effect_checks.h"
#include "effects/effect_work.h"
#include "song/unit_tree_reader.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

// Turns the bytes into a new Song in one forward pass: tempo header, instruments, channels, effect
// buses, patterns, then the order list, with each section starting where the one before left the
// cursor. They share one SongReader, which keeps the first failure and then answers reads with 0,
// so a function may read several values and test failed() once before relying on them. Where an
// error must point at the start of a bad value, the offset is taken before the read. load_song
// runs the sections, stops at the first failure and owns the half-built song until the last one
// passes.
constexpr std::uint8_t kEndOfChain = 255;
constexpr std::uint8_t kEndOfEvents = 255;
constexpr std::uint8_t kNoNote = 255;

// The statement order is the stored layout, seven values of four bytes, 28 in all, so reordering
// these lines would misread the data. The values are taken as stored, with no range check.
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

// Reads a count and checks it against 0..max.
std::int32_t read_count(SongReader& r, const char* what, std::int32_t max) {
  const std::size_t at = r.offset();
  const std::int32_t n = r.read_i32(what);
  if (r.failed()) return 0;
  if (n < 0) {
    r.fail_at(at, LoadCode::BadCount, std::string(what) + " " + std::to_string(n) + " is negative");
  } else if (n > max) {
    r.fail_at(at, LoadCode::BadCount, std::string(what) + " " + std::to_string(n) + " is above " + std::to_string(max));
  }
  // After a failure the count is 0, so a loop bounded by it does not run: 65 instruments against a
  // limit of 64 record BadCount and return 0.
  return r.failed() ? 0 : n;
}

void read_header(SongReader& r, std::int32_t& bpm, std::int32_t& speed) {
  r.read_tag("tag \"SYNP\"");
  const std::size_t bpm_at = r.offset();
  bpm = r.read_i32("bpm");
  const std::size_t speed_at = r.offset();
  speed = r.read_i32("speed");
  if (r.failed()) return;
  // Speed is tested first because the third test divides by it; bpm at or above speed then keeps
  // the quotient at 1 or more, which frames_per_row_at divides by.
  if (speed < 1) {
    r.fail_at(speed_at, LoadCode::BadTempo, "speed " + std::to_string(speed) + " is below 1");
  } else if (bpm < speed) {
    r.fail_at(bpm_at, LoadCode::BadTempo, "bpm " + std::to_string(bpm) + " is below speed " + std::to_string(speed));
  } else if (bpm / speed > kMaxBeatsPerSpeed) {
    // A quotient of 110250 still gives 6615000 / 6615000 = 1 frame a row; 110251 would round down
    // to 0.
    r.fail_at(bpm_at, LoadCode::BadTempo,
              "bpm " + std::to_string(bpm) + " over speed " + std::to_string(speed) +
                  " is too fast: rows would be shorter than one frame");
  }
}

void read_instruments(SongReader& r, Song& song) {
  r.read_tag("tag \"INST\"");
  // The count keeps its stored value even if CHAN ends the list early: with a count of 3 and CHAN
  // in the second instrument, the third keeps create_song's envelopes and has no graph.
  song.instrument_count = read_count(r, "instrument count", kMaxInstruments);
  for (std::int32_t i = 0; i < song.instrument_count && !r.failed(); ++i) {
    Instrument& inst = song.instruments[i];
    r.read_tag("tag \"AMP \"");
    inst.amp = read_envelope(r);
    r.read_tag("tag \"FILT\"");
    inst.filt = read_envelope(r);
    // A third tag of "CHAN" ends the instrument list: this instrument keeps
    // its templates but no graph, and the channel records follow directly.
    if (r.read_tag("tag \"DAG \"", "CHAN")) return;
    // read_tag also gives false when the data has run out, so failure needs its own test.
    if (r.failed()) return;
    inst.graph = read_unit_node(r, inst);
    if (inst.graph == nullptr) return;
    link_chain(inst);
  }
  // The early return has already consumed its CHAN tag, so both ways leave the cursor on the first
  // channel record.
  r.read_tag("tag \"CHAN\"");
}

void read_channels(SongReader& r, Song& song) {
  // No count is stored: all 32 channels have a 16-byte record, and the fields not read here keep
  // what created_channel gave them.
  for (Channel& ch : song.channels) {
    ch.volume = r.read_f32("channel volume");
    ch.pan = r.read_f32("channel pan");
    ch.send_level = r.read_f32("channel send level");
    const std::size_t at = r.offset();
    ch.send_bus = r.read_i32("channel send bus");
    // Checked against the nine fixed buses, as send_bus_count comes later in the data; 8, the
    // master bus, is accepted.
    if (!r.failed() && (ch.send_bus < -1 || ch.send_bus > kMasterBus)) {
      r.fail_at(at, LoadCode::BadReference, "channel send bus " + std::to_string(ch.send_bus) + " is not -1 or 0 to 8");
    }
    if (r.failed()) return;
  }
}

void read_buses(SongReader& r, Song& song) {
  r.read_tag("tag \"SFX \"");
  song.send_bus_count = read_count(r, "send bus count", kMaxSendBuses);
  // Nine chains are read whatever send_bus_count says. The end marker has a tag in front of it
  // too, so an empty chain takes five bytes: the tag and 255.
  for (int bus = 0; bus < kBusCount && !r.failed(); ++bus) {
    for (;;) {
      r.read_tag("tag \"FILT\"");
      const std::size_t type_at = r.offset();
      const std::uint8_t type = r.read_u8("effect type");
      // The marker must be caught before the range test, which would reject 255. This break leaves
      // only the inner loop; after a failure the outer condition stops the rest.
      if (r.failed() || type == kEndOfChain) break;
      if (type >= kEffectTypeCount) {
        r.fail_at(type_at, LoadCode::BadEffect, "effect type " + std::to_string(type) + " is outside 0 to 16");
        return;
      }
      // The params come first: they decide how much work buffer the effect needs.
      Effect read{};
      read.type = static_cast<EffectType>(type);
      read.capacity = kEffectCapacity;
      read.level = r.read_f32("effect level");
      read.pan = r.read_f32("effect pan");
      for (float& p : read.params) p = r.read_f32("effect parameter");
      if (r.failed()) return;
      const std::string problem = check_effect_params(read);
      if (!problem.empty()) {
        // A bad parameter is reported at the effect's type byte, not at the parameter itself.
        r.fail_at(type_at, LoadCode::BadEffect, std::string(effect_type_name(read.type)) + " " + problem);
        return;
      }
      Effect* e = create_effect(read.type, reachable_work_frames(read));
      if (e == nullptr) {
        r.fail_at(type_at, LoadCode::OutOfMemory, "out of memory while creating an effect");
        return;
      }
      e->level = read.level;
      e->pan = read.pan;
      std::copy(std::begin(read.params), std::end(read.params), e->params);
      append_effect(song.buses[bus], e);
    }
  }
  // Buses 0 to 7 may stay empty; only the master bus must have an effect.
  if (!r.failed() && song.buses[kMasterBus] == nullptr) {
    r.fail_at(r.offset(), LoadCode::NoMasterEffect, "the master bus (bus 8) has no effect");
  }
}

void read_patterns(SongReader& r, Song& song) {
  r.read_tag("tag \"PAT \"");
  song.pattern_count = read_count(r, "pattern count", kMaxPatterns);
  for (std::int32_t p = 0; p < song.pattern_count && !r.failed(); ++p) {
    Pattern* made = make_pattern(song, p);
    if (made == nullptr) {
      r.fail_at(r.offset(), LoadCode::OutOfMemory, "out of memory while creating a pattern");
      return;
    }
    Pattern& pattern = *made;
    pattern.channel_count = read_count(r, "pattern channel count", kChannelCount);
    for (std::int32_t c = 0; c < pattern.channel_count && !r.failed(); ++c) {
      // A record is a row and a command, then data by command: nothing for 0 and 2, note and
      // instrument for 1, a 32-bit parameter above 2. That makes 2, 4 or 6 bytes.
      for (;;) {
        const std::size_t row_at = r.offset();
        const std::uint8_t row = r.read_u8("event row");
        if (r.failed() || row == kEndOfEvents) break;
        if (row >= kRowsPerPattern) {
          r.fail_at(row_at, LoadCode::BadReference, "event row " + std::to_string(row) + " is above 63");
          return;
        }
        // A second record for the same row goes into the same event and clears nothing: command 5
        // after a note start leaves the note and instrument in place.
        PatternEvent& event = pattern.events[c][row];
        const std::uint8_t command = r.read_u8("event command");
        event.command = command;
        if (command == 1) {
          const std::uint8_t note = r.read_u8("event note");
          event.note = note == kNoNote ? -1 : note;
          const std::size_t inst_at = r.offset();
          // Read for a retrigger as well, or the next record would start one byte early.
          const std::uint8_t instrument = r.read_u8("event instrument");
          // Only a note start indexes the instrument table; a retrigger keeps the
          // playing voice's instrument and never looks at this byte, so any value loads.
          if (!r.failed() && event.note >= 0 && instrument >= kMaxInstruments) {
            r.fail_at(inst_at, LoadCode::BadReference,
                      "note-on instrument " + std::to_string(instrument) + " is above 63");
          }
          event.instrument = instrument;
        } else if (command > 2) {
          event.parameter = static_cast<std::int32_t>(r.read_u32("event parameter"));
        }
        if (r.failed()) return;
      }
    }
  }
}

void read_order(SongReader& r, Song& song) {
  r.read_tag("tag \"PORD\"");
  const std::size_t length_at = r.offset();
  const std::int32_t length = r.read_i32("order length");
  if (r.failed()) return;
  if (length < 1 || length > kMaxOrderLength) {
    r.fail_at(length_at, LoadCode::BadCount, "order length " + std::to_string(length) + " is outside 1 to 128");
    return;
  }
  song.order_length = length;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::size_t at = r.offset();
    song.order[i] = r.read_u32("order entry");
    if (r.failed()) return;
    // The limit is the table size, not pattern_count: with 3 patterns loaded, entry 10 passes.
    // Entries are unsigned, so a stored -1 reads as 4294967295 and fails.
    if (song.order[i] >= kMaxPatterns) {
      r.fail_at(at, LoadCode::BadReference,
                "order entry " + std::to_string(song.order[i]) + " names no pattern (0 to 63)");
      return;
    }
  }
}

}  // namespace

Song* load_song(std::span<const std::uint8_t> data, LoadError* error) {
  SongReader r(data);
  // Until release() the handle owns the song, so a failure in any section frees whatever was built
  // so far.
  SongHandle song(create_song());
  if (!song) {
    r.fail_at(0, LoadCode::OutOfMemory, "out of memory while creating the song");
  } else {
    std::int32_t bpm = 0;
    std::int32_t speed = 0;
    read_header(r, bpm, speed);
    if (!r.failed()) read_instruments(r, *song);
    if (!r.failed()) read_channels(r, *song);
    if (!r.failed()) read_buses(r, *song);
    if (!r.failed()) read_patterns(r, *song);
    if (!r.failed()) read_order(r, *song);
    if (!r.failed()) {
      set_tempo(*song, bpm, speed);
      // reset_song would find everything as it sets it: the voices and slots are as
      // created, and every effect's buffers are zero and its cursor 0. Clearing the
      // buffers here again would only bring in memory that a song may never touch.
      return song.release();
    }
  }
  // Written only on failure; after a successful load the caller's error keeps its old contents.
  if (error != nullptr) *error = LoadError{r.error_code(), r.error(), r.error_offset()};
  return nullptr;
}

// The tag and bpm fill bytes 0 to 7, so a speed of 0 gives "speed 0 is below 1 at byte 8".
std::string describe(const LoadError& error) {
  return error.message + " at byte " + std::to_string(error.offset);
}

}  // namespace pellowin
