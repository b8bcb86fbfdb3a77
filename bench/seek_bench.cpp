// Seeking in the built-in song: how long a fast seek takes anywhere in it, and an exact one near its end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "sequencer/song_session.h"
#include "song/embedded_song.h"

namespace pellowin {
namespace {

std::unique_ptr<SongSession> open_builtin(benchmark::State& state, Residency residency = Residency::Resident) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(embedded_song(), &error, residency);
  if (!session) state.SkipWithError(describe(error).c_str());
  return session;
}

// A fast seek to the last frame of order position range(0): the most a fast seek there renders
// (a fresh load, residency, and all but one frame of the position). Every position of the built-in
// song is one argument, so the slowest shows.
void fast_seek_to_the_end_of_a_position(benchmark::State& state) {
  std::unique_ptr<SongSession> session = open_builtin(state, state.range(1) != 0 ? Residency::OnDemand : Residency::Resident);
  if (!session) return;
  const auto order_index = static_cast<std::int32_t>(state.range(0));
  const std::uint64_t target = frame_of_position(session_song(*session), order_index + 1, 0) - 1;
  for (auto _ : state) {
    if (!seek_session(*session, target, SeekKind::Fast)) state.SkipWithError("the song did not load again");
  }
}
BENCHMARK(fast_seek_to_the_end_of_a_position)->ArgsProduct({benchmark::CreateDenseRange(0, 85, 1), {0, 1}})->Unit(benchmark::kMillisecond);

// A fast seek to the first frame of order position range(0) after a frame played: the fresh load
// and residency alone.
void fast_seek_to_the_start_of_a_position(benchmark::State& state) {
  std::unique_ptr<SongSession> session = open_builtin(state);
  if (!session) return;
  const std::uint64_t target = frame_of_position(session_song(*session), static_cast<std::int32_t>(state.range(0)), 0);
  std::int16_t frame[2];
  for (auto _ : state) {
    state.PauseTiming();
    render_session(*session, frame, 1);
    state.ResumeTiming();
    if (!seek_session(*session, target, SeekKind::Fast)) state.SkipWithError("the song did not load again");
  }
}
BENCHMARK(fast_seek_to_the_start_of_a_position)->Arg(30)->Unit(benchmark::kMillisecond);

// An exact seek to the song's last frame from its start: the whole song rendered silently, the
// most an exact seek costs.
void exact_seek_to_the_last_frame(benchmark::State& state) {
  std::unique_ptr<SongSession> session = open_builtin(state);
  if (!session) return;
  const std::uint64_t last = session_position(*session).length - 1;
  for (auto _ : state) {
    state.PauseTiming();
    const bool back = seek_session(*session, 0, SeekKind::Fast);
    state.ResumeTiming();
    if (!back || !seek_session(*session, last, SeekKind::Exact)) state.SkipWithError("the song did not load again");
  }
}
BENCHMARK(exact_seek_to_the_last_frame)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellowin
