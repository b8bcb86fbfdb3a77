// Fuzz target: a live edit with the same song changes no frame; one with any other song plays on safely.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "sequencer/song_update.h"

using namespace pellowin;

namespace {

// Two blocks: the update lands in the first, and the second is the first rendered after it.
constexpr std::size_t kFrames = 2 * static_cast<std::size_t>(kBlockFrames);

// `kFrames` frames of `song` from its start, taking `update` (when not empty) after `at` frames.
std::vector<std::int16_t> play(std::span<const std::uint8_t> song, std::size_t at, std::span<const std::uint8_t> update) {
  std::vector<std::int16_t> out(2 * kFrames);
  std::unique_ptr<SongSession> session = open_song_session(song, nullptr, Residency::OnDemand);
  if (!session) return {};
  std::size_t done = render_session(*session, out.data(), at);
  if (!update.empty()) update_session(*session, update);
  while (done < kFrames) {
    const std::size_t got = render_session(*session, out.data() + 2 * done, kFrames - done);
    if (got == 0) break;
    done += got;
  }
  out.resize(2 * done);
  return out;
}

}  // namespace

// Input: two bytes giving where the update lands (frames into the first block), two bytes giving
// the length of the first song, the first song's bytes, then the second song's.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t at = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % static_cast<std::size_t>(kBlockFrames);
  const std::size_t first_size = std::min<std::size_t>(static_cast<std::size_t>(data[2]) << 8 | data[3], size - 4);
  const std::span<const std::uint8_t> first(data + 4, first_size);
  const std::span<const std::uint8_t> second(data + 4 + first_size, size - 4 - first_size);
  const std::vector<std::int16_t> plain = play(first, at, {});
  if (plain.empty()) return 0;
  if (play(first, at, first) != plain) {
    std::fprintf(stderr, "an update with the same bytes at frame %zu changed the frames after it\n", at);
    std::abort();
  }
  if (!second.empty()) play(first, at, second);
  return 0;
}
