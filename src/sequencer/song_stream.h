// The song as a stream of frames served in any chunk size from whole blocks of 11028 frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sequencer/song_render.h"
#include "sequencer/song_meters.h"
#include "song/song.h"

namespace pellowin {

// The effects' per-call behaviour depends on the call length, so the song is
// always rendered in blocks of kBlockFrames from where the stream starts (the last
// block before the end shorter) and chunks are copied out of the current block.
// Whatever chunk sizes a caller asks for, the frames are the same.
struct SongStream {
  Song* song;
  std::uint64_t length;        // frames once through the order list
  std::uint64_t end;           // where serving stops, or with wrapping goes on from frame 0: length unless set sooner
  std::uint64_t frame;         // the next frame served, 0..end
  std::int32_t block_frames;   // frames in the current block
  std::int32_t block_served;   // of which already served
  bool wrap;                   // go on from the beginning after the end
  ChannelEngine engine;        // the run engine; the frame-by-frame reference for comparisons
  std::int16_t block[2 * kBlockFrames];
  StreamMeters meters;         // the levels of the frames served by the last stream_song call
  // The current block's mix before its conversion to `block`: what stream_song_float serves.
  float mix_block[2 * kBlockFrames];
};

// Starts serving `song` from its current position (order index, row, sample) to its
// end, with nothing rendered yet and wrapping off. Allocates nothing.
void start_song_stream(SongStream& stream, Song& song);

// Writes up to `frames` interleaved stereo frames into `out` and returns how
// many: fewer only at the end, 0 once it has been reached, unless wrapping
// is on, in which case the song goes on from its beginning as its position wraps.
// Allocates, locks and prints nothing.
std::size_t stream_song(SongStream& stream, std::int16_t* out, std::size_t frames);

// The same frames as floats, full scale 1: the mix that stream_song converts to 16 bits
// (pcm16_from_mix of each gives its sample). A stream serves either, chunk by chunk, from the
// same blocks. Allocates, locks and prints nothing.
std::size_t stream_song_float(SongStream& stream, float* out, std::size_t frames);

// Where the next frame served lies. After the song's end (wrapping off) the frame is
// the song's length and the order index, pattern and row those of the last row played.
struct StreamPosition {
  std::int32_t order_index;
  std::int32_t pattern;
  std::int32_t row;
  std::uint64_t frame;
  std::uint64_t length;  // the song's frames once through its order list
};
StreamPosition stream_position(const SongStream& stream);

}  // namespace pellowin
