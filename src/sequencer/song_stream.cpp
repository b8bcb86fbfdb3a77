// The song as a stream of frames served in any chunk size from whole blocks of 11028 frames.
#include "sequencer/song_stream.h"

#include <algorithm>
#include <cstring>

#include "sequencer/render_cycle.h"

namespace pellowin {

namespace {

std::uint64_t frames_per_order_entry(const Song& song) {
  return static_cast<std::uint64_t>(song.frames_per_row) * kRowsPerPattern;
}

}  // namespace

void start_song_stream(SongStream& stream, Song& song) {
  stream.song = &song;
  stream.length = song_length_frames(song);
  stream.end = stream.length;
  const SongPosition& p = song.position;
  stream.frame = static_cast<std::uint64_t>(p.order_index) * frames_per_order_entry(song) +
                 static_cast<std::uint64_t>(p.row) * static_cast<std::uint64_t>(song.frames_per_row) +
                 static_cast<std::uint64_t>(p.frame_in_row);
  stream.block_frames = 0;
  stream.block_served = 0;
  stream.wrap = false;
  stream.engine = ChannelEngine::Runs;
}

namespace {

// Copies chunks out of the current block (`from`: the stream's 16-bit or float block), rendering
// the next block whenever the current one is used up.
template <typename Sample>
std::size_t serve(SongStream& stream, Sample* out, std::size_t frames, const Sample* from) {
  std::size_t written = 0;
  begin_chunk_meters(stream.meters);
  while (written < frames) {
    if (stream.block_served == stream.block_frames) {
      if (stream.frame >= stream.end) {
        // After the song's last block the position has wrapped to the beginning.
        if (!stream.wrap || stream.end != stream.length || stream.length == 0) break;
        stream.frame = 0;
      }
      const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, stream.end - stream.frame));
      render_block(*stream.song, stream.block, n, stream.engine, &stream.meters.block, stream.mix_block);
      stream.block_frames = n;
      stream.block_served = 0;
    }
    const std::size_t n =
        std::min<std::size_t>(frames - written, static_cast<std::size_t>(stream.block_frames - stream.block_served));
    std::memcpy(out + 2 * written, from + 2 * static_cast<std::size_t>(stream.block_served), n * 2 * sizeof(Sample));
    add_served_frames(stream.meters, stream.block + 2 * static_cast<std::size_t>(stream.block_served),
                      stream.block_served, static_cast<std::int32_t>(n));
    written += n;
    stream.block_served += static_cast<std::int32_t>(n);
    stream.frame += n;
  }
  finish_chunk_meters(stream.meters, written);
  return written;
}

}  // namespace

std::size_t stream_song(SongStream& stream, std::int16_t* out, std::size_t frames) {
  return serve(stream, out, frames, stream.block);
}

std::size_t stream_song_float(SongStream& stream, float* out, std::size_t frames) {
  return serve(stream, out, frames, stream.mix_block);
}

StreamPosition stream_position(const SongStream& stream) {
  const Song& song = *stream.song;
  StreamPosition p{0, 0, 0, stream.frame, stream.length};
  if (stream.length > 0) {
    // At the end the position stays on the last row played rather than reading as the start.
    const std::uint64_t at = std::min(stream.frame, stream.length - 1);
    const std::uint64_t row_frames = static_cast<std::uint64_t>(song.frames_per_row);
    p.order_index = static_cast<std::int32_t>(at / (row_frames * kRowsPerPattern));
    p.row = static_cast<std::int32_t>(at / row_frames % kRowsPerPattern);
  }
  p.pattern = static_cast<std::int32_t>(song.order[p.order_index]);
  return p;
}

}  // namespace pellowin
