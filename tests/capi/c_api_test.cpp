// The C interface: chunked rendering equal to whole blocks, wrap, restart, seek, position, song facts, errors, threads.
#include "pellowin/pellowin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "support/all_types_song.h"

namespace pellowin {
namespace {

// Tests the C interface by comparing its samples, one for one, with samples rendered through the
// C++ functions load_song and render_block. load_c and render_chunked drive a handle as a caller
// would, in chunks of chosen sizes, while reference_render and render_from give the expected
// samples block by block. A typical test loads a song, plays some of it, changes something such as
// wrap, position or mutes, and compares what follows together with the reported position. Samples
// are interleaved stereo, so a frame number is doubled wherever it indexes a vector. The
// reference's blocks must begin at the same frames as the stream's, or the exact comparisons no
// longer hold.
struct SongFree {
  void operator()(pellowin_song* s) const { pellowin_song_free(s); }
};
using CSong = std::unique_ptr<pellowin_song, SongFree>;

// Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
// assertion. A failed load is recorded and an empty handle goes back to the test, which then
// carries on with a null song.
CSong load_c(const std::vector<std::uint8_t>& bytes) {
  pellowin_status status;
  CSong song(pellowin_song_load(bytes.data(), bytes.size(), &status));
  EXPECT_TRUE(song) << status.message;
  EXPECT_EQ(status.code, PELLOWIN_OK);
  EXPECT_STREQ(status.message, "");
  return song;
}

// The all-types song at 2400 bpm, speed 2: 91 frames a row, 5824 an order entry, so
// that its two entries end inside the second block: 11648 frames, blocks 11028 and 620.
std::vector<std::uint8_t> short_song_bytes() {
  std::vector<std::uint8_t> bytes = test::all_types_song_bytes(2);
  const std::int32_t bpm = 2400;
  // The bpm sits at offset 4 of the song bytes. memcpy writes it in the machine's own byte order
  // and puts no alignment demand on the vector's data.
  std::memcpy(bytes.data() + 4, &bpm, 4);
  return bytes;
}
// Holds only for the bpm and speed set in short_song_bytes. Changing either means changing the 91
// here and in the seek tests too.
constexpr std::uint64_t kShortSongFrames = 91 * 64 * 2;

// The player's way, independent of the stream: whole blocks of 11028 frames from the
// song's start, the last block of each pass shorter, for `passes` passes.
std::vector<std::int16_t> reference_render(std::span<const std::uint8_t> bytes, std::uint64_t frames) {
  // This path calls render_block directly, so it fills the noise table itself before loading and
  // rendering.
  fill_noise_table();
  SongHandle song(load_song(bytes));
  EXPECT_TRUE(song);
  // The first factor is widened so that the whole product, frames per row times 64 rows times
  // order entries, is computed in 64 bits.
  const std::uint64_t length = static_cast<std::uint64_t>(song->frames_per_row) * 64 * song->order_length;
  std::vector<std::int16_t> out(2 * frames);
  std::uint64_t done = 0, in_pass = 0;
  while (done < frames) {
    // Only the counter goes back to zero. The song is not loaded again, so its state carries over
    // into the next pass as it does when the stream wraps.
    if (in_pass == length) in_pass = 0;
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, length - in_pass));
    // The block is rendered at its full size even when fewer frames are still wanted, and cut
    // afterwards, so block sizes never depend on `frames`. For 26296 frames of the short song the
    // blocks are 11028, 620, 11028, 620 and 11028, and 3000 frames of the last are kept.
    std::vector<std::int16_t> block(2 * static_cast<std::size_t>(n));
    render_block(*song, block.data(), n);
    const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), frames - done);
    std::copy_n(block.begin(), 2 * take, out.begin() + static_cast<std::ptrdiff_t>(2 * done));
    done += take;
    in_pass += static_cast<std::uint64_t>(n);
  }
  return out;
}

// Renders `frames` frames in chunks cycling through `chunks`; stops early when render returns less.
std::vector<std::int16_t> render_chunked(pellowin_song* song, std::uint64_t frames,
                                         const std::vector<std::size_t>& chunks) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer;
  std::size_t k = 0;
  while (out.size() / 2 < frames) {
    // The last chunk is cut to what is still wanted. A `frames` of ~0ull therefore means until the
    // song ends, and needs a song that does not wrap, or the loop would go on until memory ran
    // out.
    const std::size_t want = std::min<std::uint64_t>(chunks[k++ % chunks.size()], frames - out.size() / 2);
    // Refilled with a marker value before each call, so that frames counted in the return value
    // but not written show up as wrong samples and not as leftovers of the chunk before.
    buffer.assign(2 * want, 0x5555);
    const std::size_t got = pellowin_song_render(song, buffer.data(), want);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
    // Fewer frames than asked for means the song has ended. In chunks of 5000 the short song gives
    // 5000, 5000 and 1648, and stops here.
    if (got < want) break;
  }
  return out;
}

TEST(CApiRender, AnyChunkSizesGiveThePlayersBlocks) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(1);
  // 25056 frames: two whole blocks and part of a third, so that the seams at 11028 and 22056 are
  // both crossed.
  const std::uint64_t frames = 2 * kBlockFrames + 3000;
  const std::vector<std::int16_t> expected = reference_render(bytes, frames);
  // Sizes just under and just over a block make the seam move through the chunks by one frame at a
  // time, and 44100, cut to 25056, takes several blocks in one call.
  const std::vector<std::vector<std::size_t>> cases = {
      {1, 7, 128, 11028, 11029, 44100}, {1}, {7}, {11027}, {11029}, {44100}, {3, 11025, 2, 5000}};
  for (const auto& chunks : cases) {
    // One-frame chunks are slow under the sanitizers; a block and a bit shows the seams.
    const std::uint64_t n = chunks.size() == 1 && chunks[0] == 1 ? kBlockFrames + 100 : frames;
    CSong song = load_c(bytes);
    const std::vector<std::int16_t> got = render_chunked(song.get(), n, chunks);
    // The size is asserted first because std::equal reads as many expected samples as `got` holds.
    // The one-frame case compares only the first 11128 frames of the shared reference.
    ASSERT_EQ(got.size(), 2 * n) << "first chunk " << chunks[0];
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "first chunk " << chunks[0];
  }
}

TEST(CApiRender, StopsAtTheEndUnlessWrapping) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> expected = reference_render(bytes, 2 * kShortSongFrames + 3000);

  CSong once = load_c(bytes);
  EXPECT_EQ(pellowin_song_length_frames(once.get()), kShortSongFrames);
  const std::vector<std::int16_t> got = render_chunked(once.get(), ~0ull, {5000});
  // One whole pass and nothing more, although the caller asked for far more frames.
  ASSERT_EQ(got.size(), 2 * kShortSongFrames);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  std::int16_t pcm[2 * 16];
  EXPECT_EQ(pellowin_song_render(once.get(), pcm, 16), 0u);
  // The frame count stands at the length, one past the last frame, while order index and row stay
  // on the last row played: 11648 / 91 is 128 rows, the last being row 63 of entry 1.
  EXPECT_EQ(pellowin_song_frame(once.get()), kShortSongFrames);
  EXPECT_EQ(pellowin_song_order_index(once.get()), 1);
  EXPECT_EQ(pellowin_song_row(once.get()), 63);

  // Wrapping goes on from the beginning with the song's state as the end left it,
  // rendered in the same blocks as the first pass.
  CSong wrapping = load_c(bytes);
  pellowin_song_set_wrap(wrapping.get(), 1);
  // 4096 divides neither the block nor the song, so the third chunk, frames 8192 to 12287, runs
  // over the block seam at 11028 and the wrap at 11648 in a single call.
  const std::vector<std::int16_t> twice = render_chunked(wrapping.get(), 2 * kShortSongFrames + 3000, {4096});
  ASSERT_EQ(twice.size(), expected.size());
  EXPECT_TRUE(std::equal(twice.begin(), twice.end(), expected.begin()));
  // The frame counts from the start of the current pass, so two full passes and 3000 frames are
  // reported as 3000.
  EXPECT_EQ(pellowin_song_frame(wrapping.get()), 3000u);
  // The second pass is not a copy of the first: the tails of the first pass ring on.
  EXPECT_FALSE(std::equal(twice.begin(), twice.begin() + 2 * 3000, twice.begin() + 2 * kShortSongFrames));
}

TEST(CApiRender, RestartIsTheStateAfterLoading) {
  // The built-in song's flanger keeps its write index and phase in its params, and
  // the units their per-slot state: all of it must come back as loaded.
  pellowin_status status;
  CSong song(pellowin_song_load_builtin(&status));
  ASSERT_TRUE(song) << status.message;
  const std::uint64_t n = kBlockFrames + 77;
  const std::vector<std::int16_t> first = render_chunked(song.get(), n, {1000});
  const std::vector<std::int16_t> later = render_chunked(song.get(), n, {1000});
  // If both stretches sounded the same, the comparison after the restart would pass even when
  // nothing had been restarted.
  ASSERT_NE(first, later);
  // 22210 frames have been played, 154 into the third block. The rest of that block must not reach
  // the caller after the restart, which the first samples of the next comparison would show.
  pellowin_song_restart(song.get());
  EXPECT_EQ(pellowin_song_frame(song.get()), 0u);
  EXPECT_EQ(render_chunked(song.get(), n, {4000}), first);

  // The same after a wrap on the short song, whose effects then hold the first pass's tails.
  CSong short_song = load_c(short_song_bytes());
  pellowin_song_set_wrap(short_song.get(), 1);
  const std::vector<std::int16_t> start = render_chunked(short_song.get(), 5000, {5000});
  // Plays on to frame 16648, which is 5000 frames into the second pass. The samples are dropped,
  // since the call is only there to move the song on.
  render_chunked(short_song.get(), kShortSongFrames, {9000});
  pellowin_song_restart(short_song.get());
  EXPECT_EQ(render_chunked(short_song.get(), 5000, {5000}), start);
}

TEST(CApiRender, PositionIsThatOfTheNextFrame) {
  pellowin_status status;
  CSong song(pellowin_song_load_builtin(&status));
  ASSERT_TRUE(song);
  EXPECT_EQ(pellowin_song_frame(song.get()), 0u);
  EXPECT_EQ(pellowin_song_order_index(song.get()), 0);
  EXPECT_EQ(pellowin_song_row(song.get()), 0);
  fill_noise_table();
  SongHandle cpp(load_song(embedded_song()));
  ASSERT_TRUE(cpp);
  // The expected pattern number is read from the same song loaded through the C++ side, so the
  // test holds no copy of the order list.
  EXPECT_EQ(pellowin_song_pattern(song.get()), static_cast<int>(cpp->order[0]));
  // Row 6 ends 6 frames into the first block; the next frame is row 6's seventh.
  render_chunked(song.get(), 1837 * 6 + 6, {3000});
  EXPECT_EQ(pellowin_song_row(song.get()), 6);
  EXPECT_EQ(pellowin_song_frame(song.get()), 1837u * 6 + 6);
  // Into the second order entry, mid-block.
  render_chunked(song.get(), 1837 * 64 - (1837 * 6 + 6) + 1837 * 3 + 1, {11029});
  EXPECT_EQ(pellowin_song_order_index(song.get()), 1);
  EXPECT_EQ(pellowin_song_row(song.get()), 3);
  EXPECT_EQ(pellowin_song_pattern(song.get()), static_cast<int>(cpp->order[1]));
}

// A freshly loaded song started at order position `order_index` with `silent` channels, rendered
// in blocks from there to its end.
std::vector<std::int16_t> render_from(std::span<const std::uint8_t> bytes, std::int32_t order_index,
                                      std::uint32_t silent = 0) {
  fill_noise_table();
  SongHandle song(load_song(bytes));
  EXPECT_TRUE(song);
  // The position is set before anything is rendered, so blocks are counted from the start of that
  // order entry and no earlier notes ring on. For entry 1 of the short song this gives a single
  // block of 5824 frames.
  song->position = SongPosition{order_index, 0, 0};
  song->muted_channels = silent;
  const std::uint64_t entry = static_cast<std::uint64_t>(song->frames_per_row) * 64;
  std::uint64_t left = entry * static_cast<std::uint64_t>(song->order_length - order_index);
  std::vector<std::int16_t> out(2 * left);
  for (std::int16_t* at = out.data(); left > 0;) {
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, left));
    render_block(*song, at, n);
    at += 2 * n;
    left -= static_cast<std::uint64_t>(n);
  }
  return out;
}

// Two samples make a frame, hence the doubled offset. A `from_frame` equal to the length gives an
// empty vector, and one beyond it is not allowed.
std::vector<std::int16_t> tail(const std::vector<std::int16_t>& pcm, std::uint64_t from_frame) {
  return {pcm.begin() + static_cast<std::ptrdiff_t>(2 * from_frame), pcm.end()};
}

TEST(CApiSeek, SeeksReportTheTargetAndPlayOnFromIt) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint64_t entry = 91 * 64;
  CSong song = load_c(bytes);
  pellowin_song_set_channel_solo(song.get(), 2, 1);
  pellowin_song_set_channel_mute(song.get(), 5, 1);
  // The mask is read back and handed to the reference renders, so that both sides silence the same
  // channels from their first block on.
  const std::uint32_t silent = pellowin_song_silent_channels(song.get());
  const std::vector<std::int16_t> whole = render_from(bytes, 0, silent);
  const std::vector<std::int16_t> second = render_from(bytes, 1, silent);
  // Played to the end first, so that the first seek has to take back the ended state. Every later
  // case starts from the end as well, because the one before it plays the song out.
  render_chunked(song.get(), ~0ull, {5000});
  ASSERT_EQ(pellowin_song_ended(song.get()), 1);

  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets one table hold both
    // ways of seeking, by frame and by position.
    pellowin_code (*seek)(pellowin_song*);
    std::uint64_t frame;
    int order_index, row;
    std::vector<std::int16_t> expected;
  };
  // An exact seek must sound as if the song had been played from its start, so its samples are a
  // tail of `whole`. A fast seek is compared with `second`, a song started fresh at the target's
  // order entry, without the first entry's tails.
  const Case cases[] = {
      {"exact to order 1, row 3", [](pellowin_song* s) { return pellowin_song_seek_position(s, 1, 3, PELLOWIN_SEEK_EXACT); },
       entry + 91 * 3, 1, 3, tail(whole, entry + 91 * 3)},
      {"exact to a block's end", [](pellowin_song* s) { return pellowin_song_seek_frame(s, kBlockFrames, PELLOWIN_SEEK_EXACT); },
       kBlockFrames, 1, static_cast<int>((kBlockFrames - entry) / 91), tail(whole, kBlockFrames)},
      {"fast to order 1, row 3", [](pellowin_song* s) { return pellowin_song_seek_position(s, 1, 3, PELLOWIN_SEEK_FAST); },
       entry + 91 * 3, 1, 3, tail(second, 91 * 3)},
      {"fast to the last frame", [](pellowin_song* s) { return pellowin_song_seek_frame(s, 2 * 91 * 64 - 1, PELLOWIN_SEEK_FAST); },
       2 * entry - 1, 1, 63, tail(second, entry - 1)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.seek(song.get()), PELLOWIN_OK) << c.name;
    EXPECT_EQ(pellowin_song_ended(song.get()), 0) << c.name;
    EXPECT_EQ(pellowin_song_frame(song.get()), c.frame) << c.name;
    EXPECT_EQ(pellowin_song_order_index(song.get()), c.order_index) << c.name;
    EXPECT_EQ(pellowin_song_row(song.get()), c.row) << c.name;
    EXPECT_EQ(pellowin_song_silent_channels(song.get()), silent) << c.name;
    // Comparing whole vectors checks the length too, so each seek must leave exactly the rest of
    // the song: for the last frame, 11647, that is one frame.
    EXPECT_EQ(render_chunked(song.get(), ~0ull, {3001}), c.expected) << c.name;
    EXPECT_EQ(pellowin_song_ended(song.get()), 1) << c.name;
  }
}

TEST(CApiSeek, TargetsOutOfRangeChangeNothing) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> whole = reference_render(bytes, kShortSongFrames);
  CSong song = load_c(bytes);
  render_chunked(song.get(), 1000, {1000});
  const auto bad_kind = static_cast<pellowin_seek_kind>(2);
  // The seeks run while this array is being filled, one after another in the order written. By the
  // time the loop checks the codes all of them have been made, and the position check below covers
  // their combined effect.
  const struct {
    const char* name;
    pellowin_code code;
  } cases[] = {
      {"frame at the length", pellowin_song_seek_frame(song.get(), kShortSongFrames, PELLOWIN_SEEK_FAST)},
      {"frame far past it", pellowin_song_seek_frame(song.get(), UINT64_MAX, PELLOWIN_SEEK_EXACT)},
      {"unknown kind", pellowin_song_seek_frame(song.get(), 10, bad_kind)},
      {"order -1", pellowin_song_seek_position(song.get(), -1, 0, PELLOWIN_SEEK_FAST)},
      {"order past the list", pellowin_song_seek_position(song.get(), 2, 0, PELLOWIN_SEEK_EXACT)},
      {"row -1", pellowin_song_seek_position(song.get(), 0, -1, PELLOWIN_SEEK_FAST)},
      {"row 64", pellowin_song_seek_position(song.get(), 1, 64, PELLOWIN_SEEK_EXACT)},
      {"unknown kind at a position", pellowin_song_seek_position(song.get(), 0, 0, bad_kind)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, PELLOWIN_ERROR_ARGUMENT) << c.name;
  EXPECT_EQ(pellowin_song_frame(song.get()), 1000u);
  // The song was 1000 frames into its first block, so this also shows that refused seeks leave the
  // block being played as it was.
  EXPECT_EQ(render_chunked(song.get(), ~0ull, {4000}), tail(whole, 1000));
}

// Mutes and solos go through to the song from the next block on, and hold across a restart.
TEST(CApiChannels, MutesAndSolosSilenceChannelsFromTheNextBlock) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint64_t n = kShortSongFrames;
  CSong plain = load_c(bytes);
  const std::vector<std::int16_t> all = render_chunked(plain.get(), n, {4096});

  // Soloing channel 0 is muting every other channel, and differs from playing them all.
  CSong solo = load_c(bytes);
  ASSERT_EQ(pellowin_song_set_channel_solo(solo.get(), 0, 1), PELLOWIN_OK);
  // One bit for each channel, set when the channel is silent. Soloing channel 0 sets every bit but
  // the lowest, whether or not the song uses those channels.
  EXPECT_EQ(pellowin_song_silent_channels(solo.get()), ~1u);
  CSong others_muted = load_c(bytes);
  for (int c = 1; c < PELLOWIN_TRACKER_CHANNELS; ++c) {
    ASSERT_EQ(pellowin_song_set_channel_mute(others_muted.get(), c, 1), PELLOWIN_OK) << c;
  }
  const std::vector<std::int16_t> solo_render = render_chunked(solo.get(), n, {4096});
  // The chunk sizes may differ, since they do not change the samples. The pair shows that solo has
  // no effect on the sound beyond silencing the others.
  EXPECT_EQ(solo_render, render_chunked(others_muted.get(), n, {1000}));
  EXPECT_NE(solo_render, all);

  // A mute, then a solo of another channel, then the solo taken back: the mute alone remains.
  CSong song = load_c(bytes);
  ASSERT_EQ(pellowin_song_set_channel_mute(song.get(), 3, 1), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_set_channel_solo(song.get(), 5, 1), PELLOWIN_OK);
  // While a solo is on, channel 3 is silent like every channel but 5, so its own mute cannot be
  // told apart until the solo is taken back.
  EXPECT_EQ(pellowin_song_silent_channels(song.get()), ~(1u << 5));
  ASSERT_EQ(pellowin_song_set_channel_solo(song.get(), 5, 0), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_silent_channels(song.get()), 1u << 3);
  ASSERT_EQ(pellowin_song_set_channel_mute(song.get(), 3, 0), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_silent_channels(song.get()), 0u);

  // Solo set in the middle of the first block: that block plays everything, the next one only channel 0.
  CSong late = load_c(bytes);
  // 5000 frames end inside the first block of 11028, so the change comes after that block has
  // begun.
  std::vector<std::int16_t> out = render_chunked(late.get(), 5000, {5000});
  ASSERT_EQ(pellowin_song_set_channel_solo(late.get(), 0, 1), PELLOWIN_OK);
  const std::vector<std::int16_t> rest = render_chunked(late.get(), n - 5000, {5000});
  out.insert(out.end(), rest.begin(), rest.end());
  ASSERT_EQ(out.size(), all.size());
  const auto block_end = static_cast<std::ptrdiff_t>(2 * kBlockFrames);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + block_end, all.begin()));
  // Only the 620 frames of the second block are left to differ.
  EXPECT_FALSE(std::equal(out.begin() + block_end, out.end(), all.begin() + block_end));

  // A restart keeps them.
  pellowin_song_restart(solo.get());
  EXPECT_EQ(pellowin_song_silent_channels(solo.get()), ~1u);
  EXPECT_EQ(render_chunked(solo.get(), n, {777}), solo_render);

  // One below the range, the count itself as the first index past the end, and a value far
  // outside.
  for (const int channel : {-1, PELLOWIN_TRACKER_CHANNELS, 1000}) {
    EXPECT_EQ(pellowin_song_set_channel_mute(song.get(), channel, 1), PELLOWIN_ERROR_ARGUMENT) << channel;
    EXPECT_EQ(pellowin_song_set_channel_solo(song.get(), channel, 1), PELLOWIN_ERROR_ARGUMENT) << channel;
  }
  EXPECT_EQ(pellowin_song_silent_channels(song.get()), 0u);
}

// At the end the song says so, and its position stays on its last row.
TEST(CApiRender, AtTheEndThePositionIsTheLastRowAndTheSongHasEnded) {
  CSong song = load_c(short_song_bytes());
  // Stops one frame short, at 11647, to show that the song has not ended while a frame is still to
  // come.
  render_chunked(song.get(), kShortSongFrames - 1, {3000});
  EXPECT_EQ(pellowin_song_ended(song.get()), 0);
  EXPECT_EQ(pellowin_song_row(song.get()), 63);
  // Ten frames are asked for and one is left, which makes two samples.
  EXPECT_EQ(render_chunked(song.get(), 10, {10}).size(), 2u);
  EXPECT_EQ(pellowin_song_ended(song.get()), 1);
  EXPECT_EQ(pellowin_song_frame(song.get()), kShortSongFrames);
  EXPECT_EQ(pellowin_song_order_index(song.get()), 1);
  EXPECT_EQ(pellowin_song_row(song.get()), 63);
  fill_noise_table();
  SongHandle cpp(load_song(short_song_bytes()));
  ASSERT_TRUE(cpp);
  EXPECT_EQ(pellowin_song_pattern(song.get()), static_cast<int>(cpp->order[1]));

  pellowin_song_restart(song.get());
  EXPECT_EQ(pellowin_song_ended(song.get()), 0);
  EXPECT_EQ(pellowin_song_row(song.get()), 0);
  // Wrapping, the song never ends.
  pellowin_song_set_wrap(song.get(), 1);
  render_chunked(song.get(), kShortSongFrames + 100, {4000});
  EXPECT_EQ(pellowin_song_ended(song.get()), 0);
  EXPECT_EQ(pellowin_song_frame(song.get()), 100u);
}

// Channels in use count notes struck in the patterns the order list plays: not a note-off,
// not a pattern the order leaves out.
TEST(CApiSong, ChannelsInUseAreThoseThatStrikeNotes) {
  const std::string text =
      "song bpm=1000 speed=1\n"
      "instrument 0 \"tone\"\n"
      "  Sine octave=3\n"
      "channel 0 volume=0.5\n"
      "channel 2 volume=0.5\n"
      "pattern 0 channels=3\n"
      "00  | off | ... | C-5 00\n"
      "pattern 1 channels=4\n"
      "00  | ... | ... | ... | C-5 00\n"
      "bus 8\n"
      "  SoftClip\n"
      "order 0\n";
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  pellowin_status status;
  ASSERT_EQ(pellowin_compile_source(text.data(), text.size(), &bytes, &size, &status), PELLOWIN_OK) << status.message;
  CSong song = load_c(std::vector<std::uint8_t>(bytes, bytes + size));
  // The buffer came from pellowin_compile_source and goes back through the interface's own free
  // function. The vector handed to load_c is a copy, so the bytes are not needed after this.
  pellowin_free_bytes(bytes);
  EXPECT_EQ(pellowin_song_channels_in_use(song.get()), 1u << 2);
  // The rate follows from whole frames per row. At 1000 bpm and speed 1 a row is 110 frames, so
  // the result is about 400.9 and not a round 400.
  EXPECT_DOUBLE_EQ(pellowin_song_rows_per_second(song.get()), 44100.0 / 110);
}

TEST(CApiSong, FactsOfTheBuiltInSong) {
  pellowin_status status;
  CSong song(pellowin_song_load_builtin(&status));
  ASSERT_TRUE(song);
  EXPECT_EQ(status.code, PELLOWIN_OK);
  // 10110848 frames, a little over 229 seconds at 44100 frames a second.
  EXPECT_EQ(pellowin_song_length_frames(song.get()), 1837u * 64 * 86);
  EXPECT_DOUBLE_EQ(pellowin_song_length_seconds(song.get()), 1837.0 * 64 * 86 / 44100);
  EXPECT_EQ(pellowin_song_instrument_count(song.get()), 16);
  EXPECT_EQ(pellowin_song_pattern_count(song.get()), 41);
  EXPECT_EQ(pellowin_song_order_length(song.get()), 86);
  EXPECT_EQ(pellowin_song_bpm(song.get()), 120);
  EXPECT_EQ(pellowin_song_speed(song.get()), 2);
  EXPECT_EQ(pellowin_song_frames_per_row(song.get()), 1837);
  // Minor and patch take two decimal digits each, so a version 1.2.3 would read 10203.
  EXPECT_EQ(pellowin_version(), 10000u * PELLOWIN_VERSION_MAJOR + 100u * PELLOWIN_VERSION_MINOR +
                                    PELLOWIN_VERSION_PATCH);
  EXPECT_STREQ(pellowin_version_string(), PELLOWIN_VERSION_STRING);
}

TEST(CApiSong, TheCallerMayFreeItsBytesAtOnce) {
  // Held by pointer so that the vector's memory can be given back at a chosen moment, between the
  // load and the first render.
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(short_song_bytes());
  const std::vector<std::int16_t> expected = reference_render(*bytes, 10000);
  pellowin_status status;
  CSong song(pellowin_song_load(bytes->data(), bytes->size(), &status));
  ASSERT_TRUE(song);
  bytes.reset();
  pellowin_song_restart(song.get());  // loads its own copy again
  EXPECT_EQ(render_chunked(song.get(), 10000, {10000}), expected);
}

TEST(CApiErrors, EachFailureGivesACodeAndAMessage) {
  const std::vector<std::uint8_t> good = short_song_bytes();
  std::vector<std::uint8_t> corrupt = good;
  // The first unit type byte of instrument 0 (after 4+8, "INST", count, "AMP ", 28, "FILT", 28, "DAG ").
  const std::size_t unit_type_at = 4 + 8 + 4 + 4 + 4 + 28 + 4 + 28 + 4;
  corrupt[unit_type_at] = 0;
  const std::uint8_t zero = 0;
  const std::string corrupt_at = "at byte " + std::to_string(unit_type_at);
  struct Case {
    const char* name;
    const void* data;
    std::size_t size;
    int code;
    const char* message_part;
  };
  const Case cases[] = {
      {"null", nullptr, 10, PELLOWIN_ERROR_ARGUMENT, "null"},
      {"zero length", &zero, 0, PELLOWIN_ERROR_ARGUMENT, "zero length"},
      {"truncated", good.data(), 100, PELLOWIN_ERROR_SONG, "at byte "},
      {"header only", good.data(), 3, PELLOWIN_ERROR_SONG, "at byte 0"},
      {"corrupt", corrupt.data(), corrupt.size(), PELLOWIN_ERROR_SONG,
       corrupt_at.c_str()},
  };
  for (const Case& c : cases) {
    pellowin_status status;
    // Filled with junk so that the code and message can only match if the call wrote them, and not
    // because an earlier case left them there.
    std::memset(&status, 'x', sizeof status);
    EXPECT_EQ(pellowin_song_load(c.data, c.size, &status), nullptr) << c.name;
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_LT(std::strlen(status.message), sizeof status.message) << c.name;
    EXPECT_NE(std::string(status.message).find(c.message_part), std::string::npos) << c.name << ": " << status.message;
    // The status is optional.
    EXPECT_EQ(pellowin_song_load(c.data, c.size, nullptr), nullptr) << c.name;
  }
}

// Functions that return a code answer PELLOWIN_ERROR_ARGUMENT for a null song and the queries
// answer zero. The calls that return nothing just have to come back.
TEST(CApiErrors, NullSongsAreHarmless) {
  std::int16_t pcm[4];
  EXPECT_EQ(pellowin_song_render(nullptr, pcm, 2), 0u);
  pellowin_song_set_wrap(nullptr, 1);
  pellowin_song_restart(nullptr);
  pellowin_song_free(nullptr);
  EXPECT_EQ(pellowin_song_length_frames(nullptr), 0u);
  EXPECT_EQ(pellowin_song_row(nullptr), 0);
  EXPECT_EQ(pellowin_song_ended(nullptr), 0);
  EXPECT_EQ(pellowin_song_set_channel_mute(nullptr, 0, 1), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_set_channel_solo(nullptr, 0, 1), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_seek_frame(nullptr, 0, PELLOWIN_SEEK_FAST), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_seek_position(nullptr, 0, 0, PELLOWIN_SEEK_EXACT), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_silent_channels(nullptr), 0u);
  EXPECT_EQ(pellowin_song_rows_per_second(nullptr), 0.0);
  EXPECT_EQ(pellowin_song_channels_in_use(nullptr), 0u);
  pellowin_free_bytes(nullptr);
}

// The meters through the C interface: the master's peak is the returned chunk's largest sample,
// after a seek into the middle of a block too, where the channels read the block's slices.
TEST(CApiMeters, MasterPeakIsTheChunksLargestSampleAndChannelsFollowTheirNotes) {
  pellowin_meters m;
  EXPECT_EQ(pellowin_song_meters(nullptr, &m), PELLOWIN_ERROR_ARGUMENT);
  CSong song = load_c(short_song_bytes());
  EXPECT_EQ(pellowin_song_meters(song.get(), nullptr), PELLOWIN_ERROR_ARGUMENT);
  ASSERT_EQ(pellowin_song_meters(song.get(), &m), PELLOWIN_OK);
  // Nothing has been rendered yet: the call succeeds and reports zero frames.
  EXPECT_EQ(m.frames, 0u);
  ASSERT_EQ(pellowin_song_seek_frame(song.get(), 5000, PELLOWIN_SEEK_EXACT), PELLOWIN_OK);
  std::uint32_t seen = 0;
  std::vector<std::int16_t> pcm(2 * 3000);
  // From frame 5000 the chunks are 3000, 3000 and 648 frames, then 0 ends the loop. The third runs
  // from 11000 to 11648 and so takes samples from two blocks.
  for (std::size_t n; (n = pellowin_song_render(song.get(), pcm.data(), 3000)) > 0;) {
    ASSERT_EQ(pellowin_song_meters(song.get(), &m), PELLOWIN_OK);
    ASSERT_EQ(m.frames, n);
    for (int side = 0; side < 2; ++side) {
      int most = 0;
      // Left samples are at even indexes and right ones at odd, so the index starts at the side
      // and steps by two. A sample of -32768 gives 32768, which is why the expected peak is held
      // to 1.0 below.
      for (std::size_t i = static_cast<std::size_t>(side); i < 2 * n; i += 2) most = std::max(most, std::abs(pcm[i]));
      ASSERT_EQ(m.master_peak[side], static_cast<float>(std::min(1.0, most / 32767.0)));
    }
    for (int c = 0; c < PELLOWIN_TRACKER_CHANNELS; ++c) {
      if (!(m.channel_peak[c] > 0.0f)) continue;
      seen |= 1u << c;
      // A channel adds to the mix only through voices that play.
      ASSERT_NE(m.channels_playing & (1u << c), 0u) << c;
    }
  }
  // Without this the checks in the loop could pass with no channel ever heard.
  EXPECT_NE(seen, 0u);
  // Only one direction is checked: a channel that was heard must be in use, but one in use may
  // have been quiet from frame 5000 on.
  EXPECT_EQ(seen & ~pellowin_song_channels_in_use(song.get()), 0u);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which a caller has to check for.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CApiSource, CompilesTheSongSourceToTheBuiltInBytes) {
  const std::string text = read_text(std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.song");
  ASSERT_FALSE(text.empty());
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  pellowin_status status;
  ASSERT_EQ(pellowin_compile_source(text.data(), text.size(), &bytes, &size, &status), PELLOWIN_OK)
      << status.message;
  const std::span<const std::uint8_t> builtin = embedded_song();
  // The form of std::equal with both ends also fails when the lengths differ.
  EXPECT_TRUE(std::equal(bytes, bytes + size, builtin.begin(), builtin.end()));
  pellowin_free_bytes(bytes);
}

TEST(CApiSource, BadTextGivesLineAndColumn) {
  const std::string text = read_text(std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.song");
  struct Case {
    std::string text;
    int code;
    const char* message_part;
  };
  const Case cases[] = {
      {"song bpm=120 speed=2\nnonsense here\n", PELLOWIN_ERROR_SOURCE, "2:1: "},
      {"", PELLOWIN_ERROR_ARGUMENT, "no source text (zero length)"},
      {text.substr(0, text.size() / 2), PELLOWIN_ERROR_SOURCE, ": "},
  };
  for (const Case& c : cases) {
    std::uint8_t sentinel = 0;
    // The outputs start with a valid address and a size of 99, so a failing call must itself set
    // them to null and zero.
    std::uint8_t* bytes = &sentinel;
    std::size_t size = 99;
    pellowin_status status;
    EXPECT_EQ(pellowin_compile_source(c.text.data(), c.text.size(), &bytes, &size, &status), c.code);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(std::string(status.message).find(c.message_part), std::string::npos) << status.message;
  }
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  pellowin_status status;
  EXPECT_EQ(pellowin_compile_source(nullptr, 5, &bytes, &size, &status), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_compile_source("x", 1, nullptr, &size, &status), PELLOWIN_ERROR_ARGUMENT);
}

TEST(CApiThreads, TwoSongsOnTwoThreadsRenderAsAlone) {
  const std::vector<std::uint8_t> a_bytes = test::all_types_song_bytes(1);
  const std::vector<std::uint8_t> b_bytes = short_song_bytes();
  // 22179 frames, almost two passes of the short song, which is why the second thread has to turn
  // wrapping on.
  const std::uint64_t n = 2 * kBlockFrames + 123;
  const std::vector<std::int16_t> a_alone = reference_render(a_bytes, n);
  const std::vector<std::int16_t> b_alone = reference_render(b_bytes, n);
  std::vector<std::int16_t> a_threaded, b_threaded;
  // Each thread loads its own song, so that loading (and the noise table's set-up) races too.
  std::thread a([&] {
    CSong song(pellowin_song_load(a_bytes.data(), a_bytes.size(), nullptr));
    // A failed load leaves the vector empty, and the comparison after the joins then fails on the
    // main thread.
    if (song) a_threaded = render_chunked(song.get(), n, {777});
  });
  std::thread b([&] {
    CSong song(pellowin_song_load(b_bytes.data(), b_bytes.size(), nullptr));
    if (song) {
      pellowin_song_set_wrap(song.get(), 1);
      b_threaded = render_chunked(song.get(), n, {1234});
    }
  });
  // Both threads must have finished before the vectors they write are read.
  a.join();
  b.join();
  EXPECT_EQ(a_threaded, a_alone);
  EXPECT_EQ(b_threaded, b_alone);
}

}  // namespace
}  // namespace pellowin
