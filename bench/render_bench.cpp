// Offline rendering speed of whole songs, reported as seconds of audio per second of computing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "../tests/support/all_types_song.h"
#include "busy_song.h"
#include "dsp/noise_table.h"
#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "units/unit.h"

namespace pellowin {
namespace {

void count_filter_designs(const Song& song, std::uint64_t& lookups, std::uint64_t& hits) {
  for (const Instrument& instrument : song.instruments) {
    for (const Unit* u = instrument.sources[0]; u != nullptr; u = u->next) {
      if (u->by_note_frame != nullptr) {
        lookups += u->by_note_frame->lookups;
        hits += u->by_note_frame->hits;
      }
      if (u->designs != nullptr) {
        lookups += u->designs->lookups;
        hits += u->designs->hits;
      }
    }
  }
}

// Renders the whole song as the player streams it, once per iteration, from a fresh load
// (loading is not timed). "realtime_factor" is audio seconds per wall-clock second. Each song
// is rendered by both engines, the runs ("runs") and the frame-by-frame reference ("frames"),
// one after the other in the same program, so that their ratio holds on a noisy machine.
void render_whole_song(benchmark::State& state, std::span<const std::uint8_t> bytes, ChannelEngine engine) {
  fill_noise_table();  // as the player does before loading; noise units read silence otherwise
  std::uint64_t frames_per_song = 0;
  std::int64_t checksum = 0;
  std::uint64_t lookups = 0;
  std::uint64_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadError error;
    SongHandle song(load_song(bytes, &error));
    if (!song) {
      state.SkipWithError(describe(error).c_str());
      return;
    }
    frames_per_song = song_length_frames(*song);
    state.ResumeTiming();
    render_song(*song, frames_per_song, [&](std::span<const std::int16_t> samples) {
      checksum += samples[samples.size() - 1];
      return true;
    }, engine);
    // Freeing the song's buffers is not part of rendering.
    state.PauseTiming();
    count_filter_designs(*song, lookups, hits);
    song.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
  const double audio_seconds = static_cast<double>(frames_per_song) / 44100.0;
  state.counters["audio_s"] = audio_seconds;
  state.counters["realtime_factor"] =
      benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Of the filter evaluations whose modulation changed since the slot's previous one, the
  // share whose design was already held (the run engine's): in a unit's designs by the note's
  // frame for the frames they hold (a unit modulated by an LFO or a slow filter envelope), else in
  // its table of recent designs while it uses it (a unit whose table serves too few gives it up,
  // and its searches stop counting here).
  if (lookups > 0) state.counters["filter_design_hit_rate"] = static_cast<double>(hits) / static_cast<double>(lookups);
}

void BM_RenderBusySong(benchmark::State& state, ChannelEngine engine) {
  const std::vector<std::uint8_t> bytes = bench::busy_song_bytes(static_cast<std::int32_t>(state.range(0)));
  render_whole_song(state, bytes, engine);
}
BENCHMARK_CAPTURE(BM_RenderBusySong, runs, ChannelEngine::Runs)
    ->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RenderBusySong, frames, ChannelEngine::Frames)
    ->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Every unit type and every effect type (nine bus chains, so the per-block clearing of
// the chain heads weighs more here than in the busy song).
void BM_RenderAllTypesSong(benchmark::State& state, ChannelEngine engine) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(static_cast<std::int32_t>(state.range(0)));
  render_whole_song(state, bytes, engine);
}
BENCHMARK_CAPTURE(BM_RenderAllTypesSong, runs, ChannelEngine::Runs)
    ->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_RenderAllTypesSong, frames, ChannelEngine::Frames)
    ->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RenderEmbeddedSong(benchmark::State& state, ChannelEngine engine) {
  render_whole_song(state, embedded_song(), engine);
}
BENCHMARK_CAPTURE(BM_RenderEmbeddedSong, runs, ChannelEngine::Runs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderEmbeddedSong, frames, ChannelEngine::Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pellowin
