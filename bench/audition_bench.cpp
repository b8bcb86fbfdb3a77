// Audition in the built-in song: the cost of a note played by hand and the next small chunk, and how soon it sounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "sequencer/song_session.h"
#include "song/embedded_song.h"

namespace pellowin {
namespace {

constexpr std::size_t kChunkFrames = 128;  // a small host buffer: 2.9 ms
constexpr std::int32_t kNote = 0;
constexpr std::int32_t kInstrument = 0;

std::unique_ptr<SongSession> open_builtin(benchmark::State& state) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(embedded_song(), &error);
  if (!session) state.SkipWithError(describe(error).c_str());
  return session;
}

// The first channel the song plays notes on and that reaches the mix.
std::int32_t sounding_channel(const Song& song) {
  const std::uint32_t in_use = channels_in_use(song);
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    if (((in_use >> c) & 1u) != 0 && song.channels[c].volume > 0.0f) return c;
  }
  return 0;
}

// Frames from a note played by hand to the first frame that differs from the same chunks without
// it, in chunks of kChunkFrames; -1 when none differs within `limit` frames.
double latency_frames(SongSession& with, SongSession& without, std::int32_t channel, std::size_t limit) {
  if (!audition_note_on(with, channel, kInstrument, kNote)) return -1;
  std::int16_t a[2 * kChunkFrames];
  std::int16_t b[2 * kChunkFrames];
  for (std::size_t at = 0; at < limit; at += kChunkFrames) {
    render_session(with, a, kChunkFrames);
    render_session(without, b, kChunkFrames);
    for (std::size_t i = 0; i < 2 * kChunkFrames; ++i) {
      if (a[i] != b[i]) return static_cast<double>(at + i / 2);
    }
  }
  return -1;
}

// note on + the next 128-frame chunk, the song playing (range(0) = 0: the mean includes the song's
// block of 11028 frames every 86 chunks) or paused (1). Counters: the slowest iteration, and the
// frames from the call to the first frame the note changes (against the same song without it).
void note_on_and_next_chunk(benchmark::State& state) {
  std::unique_ptr<SongSession> session = open_builtin(state);
  std::unique_ptr<SongSession> without = open_builtin(state);
  if (!session || !without) return;
  const bool paused = state.range(0) != 0;
  const std::int32_t channel = sounding_channel(session_song(*session));
  if (!prepare_session_audition(*session) || !prepare_session_audition(*without)) {
    state.SkipWithError("no memory for the stage");
    return;
  }
  set_session_paused(*session, paused);
  set_session_paused(*without, paused);
  // Both sessions a little way into the song, mid-block.
  std::vector<std::int16_t> warm(2 * 5000);
  render_session(*session, warm.data(), 5000);
  render_session(*without, warm.data(), 5000);
  state.counters["latency_frames"] = latency_frames(*session, *without, channel, 4 * kBlockFrames);

  std::int16_t out[2 * kChunkFrames];
  double slowest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    audition_note_on(*session, channel, kInstrument, kNote);
    render_session(*session, out, kChunkFrames);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    slowest = std::max(slowest, took.count());
    benchmark::DoNotOptimize(out);
    if (!paused && session_ended(*session)) {
      state.PauseTiming();
      restart_session(*session);
      state.ResumeTiming();
    }
  }
  state.counters["slowest_us"] = slowest;
}
BENCHMARK(note_on_and_next_chunk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Making the stage: a second load of the song and its residency, what the first note costs unless
// prepared.
void prepare_audition(benchmark::State& state) {
  std::unique_ptr<SongSession> session = open_builtin(state);
  if (!session) return;
  for (auto _ : state) {
    session->audition.reset();
    if (!prepare_session_audition(*session)) state.SkipWithError("no memory for the stage");
  }
}
BENCHMARK(prepare_audition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellowin
