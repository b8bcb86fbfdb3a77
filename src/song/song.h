// The in-memory song: instruments, channels and voices, buses, patterns, order list, tempo, position.
#pragma once

#include <cstdint>
#include <memory>

#include "common/numeric.h"
#include "dsp/envelope.h"
#include "effects/effect.h"
#include "units/instrument.h"
#include "units/unit.h"

namespace pellowin {

constexpr int kMaxInstruments = 64;
constexpr int kMaxPatterns = 64;
constexpr int kChannelCount = 32;
constexpr int kRowsPerPattern = 64;
constexpr int kMaxOrderLength = 128;
constexpr int kVoicesPerChannel = 8;
constexpr int kBusCount = 9;
constexpr int kMasterBus = 8;
constexpr int kMaxSendBuses = 8;


// Whether a voice holds a note (playing, including its release) or waits for one.
enum class VoiceState : std::int32_t { Free, Playing };

struct Voice {
  VoiceState state;
  std::int32_t slot;
  std::int32_t note;        // semitones from 440 Hz
  std::int32_t instrument;  // -1 before first use
  std::int32_t frame_count;
  Envelope amp_env;
  Envelope filter_env;
  Envelope glide_env;  // ramp of a running pitch slide
  std::int32_t glide_semitones;
};

struct Channel {
  float volume;
  float pan;  // 0 left, 1 right
  float send_level;
  std::int32_t send_bus;  // 0..8, -1 for none
  Voice voices[kVoicesPerChannel];
  std::int32_t current_voice;
  Envelope volume_slide;
  float volume_from;
  float volume_to;
  Envelope pan_slide;
  float pan_from;
  float pan_to;
};

struct PatternEvent {
  std::int32_t note;  // -1 for none
  std::int32_t instrument;
  std::int32_t command;
  std::int32_t parameter;
};

struct Pattern {
  std::int32_t channel_count;
  PatternEvent events[kChannelCount][kRowsPerPattern];
};

struct SongPosition {
  std::int32_t order_index;
  std::int32_t row;
  std::int32_t frame_in_row;
};

struct Song {
  std::int32_t instrument_count;
  Instrument instruments[kMaxInstruments];
  std::int32_t send_bus_count;
  Effect* buses[kBusCount];  // first effect of each chain; 8 is the master bus
  std::int32_t pattern_count;
  // Each pattern is its own 32 KB block, made on first write (make_pattern); the loader
  // makes 0..pattern_count-1. A pattern never made reads as empty (pattern_at), which is
  // what an order entry naming a pattern past the loaded ones plays.
  Pattern* patterns[kMaxPatterns];
  std::int32_t order_length;
  std::uint32_t order[kMaxOrderLength];
  Channel channels[kChannelCount];
  std::int32_t bpm;
  std::int32_t speed;
  std::int32_t frames_per_row;
  SongPosition position;
  // Bit c set: channel c is muted. Its voices play on as usual (events, envelopes,
  // unit state, shared slots); only what they add into the master and send inputs
  // is dropped. Never set by loading; a composer's player sets it.
  std::uint32_t muted_channels;
};

// A song with every default, or nullptr when memory runs out.
Song* create_song();

// A channel as create_song makes it: centred, no send, every voice free.
Channel created_channel();

// Pattern `index` (0..63), or the empty pattern when it was never made.
const Pattern& pattern_at(const Song& song, std::uint32_t index);

// Pattern `index` (0..63) for writing: made empty (no notes, no commands, no channels) when
// it was not yet; nullptr when memory runs out.
Pattern* make_pattern(Song& song, std::int32_t index);

// The fastest whole bpm / speed that plays: its rows last one frame.
constexpr std::int32_t kMaxBeatsPerSpeed = kSampleRate * 150 / 60;

// Frames a row at `bpm` and `speed`: kSampleRate * 150 / ((bpm / speed) * 60), both divisions
// rounded down, so 120/2 gives 1837, not 1837.5. 0 where no row plays (speed below 1, bpm
// below speed, bpm / speed above kMaxBeatsPerSpeed).
constexpr std::int32_t frames_per_row_at(std::int32_t bpm, std::int32_t speed) {
  if (speed < 1 || bpm < speed) return 0;
  return static_cast<std::int32_t>(std::int64_t{kSampleRate} * 150 / (std::int64_t{bpm / speed} * 60));
}

// Stores the tempo and derives the frames per row (frames_per_row_at).
void set_tempo(Song& song, std::int32_t bpm, std::int32_t speed);

// Frees all voices and slots and clears every effect's buffers; channel settings stay.
void reset_song(Song& song);

// Releases the song, its units, its effects and their buffers. Accepts nullptr.
void free_song(Song* song);

struct SongDeleter {
  void operator()(Song* song) const { free_song(song); }
};
using SongHandle = std::unique_ptr<Song, SongDeleter>;

}  // namespace pellowin
