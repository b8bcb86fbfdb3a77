// The in-memory song: creation with its defaults, tempo, reset for playing and release.
#include "song/song.h"

#include <cstring>
#include <new>

#include "units/unit_graph.h"

namespace pellowin {

namespace {

constexpr Envelope kDefaultAmp{kEnvelopeIdle, 1.0f, 0.001953125f, 0.0009765625f, 0.000244140625f, 1.0f, 0.5f};
constexpr Envelope kDefaultFilt{kEnvelopeIdle, 0.0f, 0.001953125f, 0.0009765625f, 0.000244140625f, 0.0f, 0.0f};

// Every event empty: no note, no command.
constexpr Pattern make_empty_pattern() {
  Pattern pattern{};
  for (auto& channel_events : pattern.events) {
    for (PatternEvent& event : channel_events) event.note = -1;
  }
  return pattern;
}

constexpr Pattern kEmptyPattern = make_empty_pattern();

void clear_voice(Voice& v) {
  v.state = VoiceState::Free;
  v.note = -1;
  v.instrument = -1;
  v.frame_count = 0;
}

}  // namespace

Song* create_song() {
  // The zero-filled block; only the defaults that are not zero are set below.
  Song* song = new (std::nothrow) Song{};
  if (song == nullptr) return nullptr;
  for (Instrument& inst : song->instruments) {
    std::strcpy(inst.name, "<unused>");
    // One block per instrument: a song makes all 64 instruments' sources whether it
    // uses them or not, and 256 separate records cost a loader four times the allocations.
    inst.source_block = create_unit_block(UnitType::Value, kSourceUnits);
    if (inst.source_block == nullptr) {
      free_song(song);
      return nullptr;
    }
    for (int s = 0; s < kSourceUnits; ++s) inst.sources[s] = &inst.source_block[s];
    inst.amp = kDefaultAmp;
    inst.filt = kDefaultFilt;
  }
  for (Channel& channel : song->channels) channel = created_channel();
  song->bpm = 120;
  song->speed = 2;
  song->frames_per_row = 1837;
  return song;
}

Channel created_channel() {
  Channel channel{};
  channel.pan = 0.5f;
  channel.send_bus = -1;
  channel.volume_slide.state = kEnvelopeIdle;
  channel.pan_slide.state = kEnvelopeIdle;
  for (Voice& voice : channel.voices) clear_voice(voice);
  return channel;
}

const Pattern& pattern_at(const Song& song, std::uint32_t index) {
  const Pattern* pattern = index < static_cast<std::uint32_t>(kMaxPatterns) ? song.patterns[index] : nullptr;
  return pattern != nullptr ? *pattern : kEmptyPattern;
}

Pattern* make_pattern(Song& song, std::int32_t index) {
  Pattern*& pattern = song.patterns[index];
  if (pattern == nullptr) pattern = new (std::nothrow) Pattern(kEmptyPattern);
  return pattern;
}

void set_tempo(Song& song, std::int32_t bpm, std::int32_t speed) {
  song.bpm = bpm;
  song.speed = speed;
  song.frames_per_row = frames_per_row_at(bpm, speed);
}

void reset_song(Song& song) {
  for (Instrument& inst : song.instruments) {
    for (std::int32_t& busy : inst.slot_busy) busy = 0;
  }
  for (Channel& channel : song.channels) {
    channel.current_voice = 0;
    for (Voice& voice : channel.voices) clear_voice(voice);
  }
  for (Effect* bus : song.buses) {
    for (Effect* e = bus; e != nullptr; e = e->next) reset_effect(*e);
  }
}

void free_song(Song* song) {
  if (song == nullptr) return;
  for (Instrument& inst : song->instruments) {
    free_unit_tree(inst.graph);
    inst.graph = nullptr;
    // The sources are shared by the whole graph; the instrument frees them last.
    free_unit_block(inst.source_block);
    inst.source_block = nullptr;
    for (Unit*& source : inst.sources) source = nullptr;
  }
  for (Effect*& bus : song->buses) {
    Effect* e = bus;
    while (e != nullptr) {
      Effect* next = e->next;
      free_effect(e);
      e = next;
    }
    bus = nullptr;
  }
  for (Pattern*& pattern : song->patterns) {
    delete pattern;
    pattern = nullptr;
  }
  delete song;
}

}  // namespace pellowin
