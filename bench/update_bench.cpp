// Live edits of the built-in song: how long an update takes, with the same bytes and with one setting changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sequencer/song_update.h"
#include "song/embedded_song.h"
#include "songtext/song_source.h"

namespace pellowin {
namespace {

// The built-in song with channel 4 (playing from its start) turned down (or, range 0 = 0, the same bytes).
std::vector<std::uint8_t> update_bytes(bool edited) {
  std::vector<std::uint8_t> bytes(embedded_song().begin(), embedded_song().end());
  if (!edited) return bytes;
  std::string text = dump_song_source(bytes);
  const std::size_t at = text.find("volume=", text.find("channel 4 "));
  const std::size_t end = text.find_first_of(" \n", at);
  text.replace(at, end - at, "volume=0.1");
  std::vector<std::uint8_t> out;
  return build_song_source(text, out) ? out : bytes;
}

// One update a block into the song, which then plays on one block (not timed) so that every
// update meets a song that has played since the last. Residency as range(1): 0 resident, 1 not.
void update_while_playing(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = update_bytes(state.range(0) != 0);
  LoadError error;
  std::unique_ptr<SongSession> session =
      open_song_session(embedded_song(), &error, state.range(1) == 0 ? Residency::Resident : Residency::OnDemand);
  if (!session) {
    state.SkipWithError(describe(error).c_str());
    return;
  }
  std::vector<std::int16_t> block(2 * kBlockFrames);
  render_session(*session, block.data(), kBlockFrames);
  for (auto _ : state) {
    if (!update_session(*session, bytes, &error)) state.SkipWithError(describe(error).c_str());
    state.PauseTiming();
    if (render_session(*session, block.data(), kBlockFrames) < kBlockFrames) restart_session(*session);
    state.ResumeTiming();
  }
}
BENCHMARK(update_while_playing)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellowin
