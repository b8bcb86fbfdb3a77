// The whole song as the player streams it: blocks of 11028 frames, the last one shorter.
#include "sequencer/song_render.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "sequencer/song_stream.h"

namespace pellowin {

std::uint64_t song_length_frames(const Song& song) {
  return static_cast<std::uint64_t>(song.frames_per_row) * static_cast<std::uint64_t>(song.order_length) *
         kRowsPerPattern;
}

std::uint64_t render_song(Song& song, std::uint64_t frames, const BlockSink& sink, ChannelEngine engine) {
  // The same stream that the library serves, taken a whole block at a time.
  const std::uint64_t total = std::min(frames, song_length_frames(song));
  auto stream = std::make_unique<SongStream>();
  start_song_stream(*stream, song);
  // From wherever the song stands, blocks of kBlockFrames counted from there and the last one
  // shorter, as if the song began at that position; the song's own position wraps as it plays.
  stream->end = stream->frame + total;
  stream->engine = engine;
  std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
  std::uint64_t done = 0;
  while (done < total) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, total - done));
    if (stream_song(*stream, block.data(), n) != n) break;
    done += n;
    if (!sink(std::span<const std::int16_t>(block.data(), 2 * n))) break;
  }
  return done;
}

}  // namespace pellowin
