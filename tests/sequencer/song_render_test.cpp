/*
 * Checks the length arithmetic of a song and the way it is streamed to a sink in blocks. The tests
 * build a small song with notes on two channels, let a collecting sink gather block sizes and
 * samples, and compare these with worked frame counts or with a second render. Rendering moves the
 * song's position and state on, so each render starts from a newly built song.
 */
#include "sequencer/song_render.h"

#include <gtest/gtest.h>

#include <vector>

#include "sequencer/sequencer_fixture.h"

namespace pellowin {
namespace {

using test::make_song;
using test::set_event;

// A song of `order_length` entries of pattern 0 whose channels 0 and 1 start a note
// on every row, quiet enough that the raw phase of a row stays below full scale.
SongHandle make_busy_song(std::int32_t frames_per_row, std::int32_t order_length) {
  SongHandle song = make_song(frames_per_row);
  song->order_length = order_length;
  for (int c = 0; c < 2; ++c) {
    song->channels[c].volume = 0.15f;
    song->channels[c].pan = c == 0 ? 0.2f : 0.9f;
    // Notes stay within 0 to 12, channel 1 running seven steps ahead: at row 6 channel 0 gets 6
    // and channel 1 gets 13 % 13 = 0.
    for (int row = 0; row < 64; ++row) set_event(*song, 0, c, row, kCommandNote, (row + 7 * c) % 13);
  }
  return song;
}

struct Rendered {
  std::vector<std::int32_t> block_frames;
  std::vector<std::int16_t> samples;
  std::uint64_t returned = 0;
};

// The sink accepts every block, so rendering ends at the frame limit or the song's end, whichever
// comes first; a limit of ~0ull therefore plays the whole song.
Rendered render_all(Song& song, std::uint64_t frames) {
  Rendered r;
  r.returned = render_song(song, frames, [&](std::span<const std::int16_t> block) {
    // Samples are interleaved left and right, two to a frame.
    r.block_frames.push_back(static_cast<std::int32_t>(block.size() / 2));
    r.samples.insert(r.samples.end(), block.begin(), block.end());
    return true;
  });
  return r;
}

TEST(SongLength, IsFramesPerRowTimesOrderLengthTimesSixtyFourRows) {
  SongHandle song = make_song(1837);
  song->order_length = 86;
  EXPECT_EQ(song_length_frames(*song), 1837u * 86u * 64u);
  // The longest song the limits allow still counts exactly.
  song->frames_per_row = 110250;
  song->order_length = 128;
  EXPECT_EQ(song_length_frames(*song), 110250ull * 128ull * 64ull);
}

TEST(RenderSong, StreamsFullBlocksThenAShorterLastOne) {
  SongHandle song = make_busy_song(200, 2);  // 25600 frames
  const Rendered r = render_all(*song, ~0ull);
  EXPECT_EQ(r.returned, 25600u);
  EXPECT_EQ(r.block_frames, (std::vector<std::int32_t>{11028, 11028, 3544}));
  // A full render leaves the song back at its first frame.
  EXPECT_EQ(song->position.order_index, 0);
  EXPECT_EQ(song->position.row, 0);
  EXPECT_EQ(song->position.frame_in_row, 0);

  // The same as rendering the blocks one by one.
  SongHandle twin = make_busy_song(200, 2);
  std::vector<std::int16_t> expected;
  for (const std::int32_t n : {11028, 11028, 3544}) {
    std::vector<std::int16_t> block(2 * static_cast<std::size_t>(n));
    render_block(*twin, block.data(), n);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(r.samples, expected);
  // Guards against two silent renders passing as equal.
  std::size_t nonzero = 0;
  for (const std::int16_t s : expected) nonzero += s != 0;
  EXPECT_GT(nonzero, expected.size() / 2);
}

TEST(RenderSong, ASongShorterThanABlockIsOneBlock) {
  // 10 frames * 64 rows * 1 entry = 640 frames, below the 11028 of a full block.
  SongHandle song = make_busy_song(10, 1);
  const Rendered r = render_all(*song, ~0ull);
  EXPECT_EQ(r.block_frames, (std::vector<std::int32_t>{640}));
}

TEST(RenderSong, AFrameLimitRendersTheFirstFramesInTheSameBlockSizes) {
  SongHandle whole_song = make_busy_song(200, 2);
  const Rendered whole = render_all(*whole_song, ~0ull);
  SongHandle song = make_busy_song(200, 2);
  const Rendered part = render_all(*song, 12345);
  EXPECT_EQ(part.returned, 12345u);
  // The limit shortens just the last block: 12345 - 11028 = 1317.
  EXPECT_EQ(part.block_frames, (std::vector<std::int32_t>{11028, 1317}));
  EXPECT_EQ(part.samples, std::vector<std::int16_t>(whole.samples.begin(), whole.samples.begin() + 2 * 12345));

  // With a limit of zero the sink is never called.
  SongHandle none = make_busy_song(200, 2);
  EXPECT_EQ(render_all(*none, 0).block_frames.size(), 0u);
}

TEST(RenderSong, StopsWhenTheSinkDeclines) {
  SongHandle song = make_busy_song(200, 2);
  int calls = 0;
  // The sink accepts the first block and declines the second, yet the declined block still counts
  // in the returned frames: 2 * 11028 = 22056 of 25600.
  const std::uint64_t done = render_song(*song, ~0ull, [&](std::span<const std::int16_t>) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(done, 2u * kBlockFrames);
}

}  // namespace
}  // namespace pellowin
