// The meters of the frames a session served last: master from the samples, channels from block slices, voices playing.
#include "sequencer/song_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sequencer/song_session.h"
#include "songtext/song_source.h"

namespace pellowin {
namespace {

// Channel 0 strikes a note at row 4 and lets go at row 8; channel 1 one at row 32, off at
// row 40; the other channels strike nothing. Two order entries: more than two blocks.
constexpr const char* kTwoNotes = R"(song bpm=600 speed=2
instrument 0 "tone"
  amp    attack=0.01 decay=0.001 release=0.05 peak=1 sustain=0.8
  EnvelopeGain p0=200 p1=2000 p2=100 p3=1 p4=0.8
    first: Sine octave=3
channel 0 volume=0.5 pan=0.7
channel 1 volume=0.6 pan=0.3
bus 8
  SoftClip pan=0.546875
pattern 0 channels=2
04  | C-5 00 | ...
08  | off    | ...
32  | ...    | E-5 00
40  | ...    | off
order 0 0
)";

std::unique_ptr<SongSession> open_two_notes() {
  std::vector<std::uint8_t> bytes;
  SourceError error;
  EXPECT_TRUE(build_song_source(kTwoNotes, bytes, &error)) << describe(error);
  auto session = open_song_session(bytes);
  EXPECT_NE(session, nullptr);
  return session;
}

// What one render call returned and the levels read after it.
struct Chunk {
  std::uint64_t first;  // frame of the song
  std::vector<std::int16_t> samples;
  ChunkLevels levels;
};

// The whole song in chunks whose sizes repeat `sizes`.
std::vector<Chunk> play(SongSession& session, const std::vector<std::size_t>& sizes) {
  std::vector<Chunk> chunks;
  std::uint64_t at = 0;
  for (std::size_t k = 0; !session_ended(session); ++k) {
    Chunk c{at, std::vector<std::int16_t>(2 * sizes[k % sizes.size()]), {}};
    const std::size_t n = render_session(session, c.samples.data(), sizes[k % sizes.size()]);
    c.samples.resize(2 * n);
    c.levels = session_levels(session);
    at += n;
    chunks.push_back(std::move(c));
  }
  return chunks;
}

std::int32_t row_frames(const SongSession& s) { return session_song(s).frames_per_row; }

// The chunk holding frame `frame` of the song.
const Chunk& chunk_at(const std::vector<Chunk>& chunks, std::uint64_t frame) {
  for (const Chunk& c : chunks) {
    if (frame < c.first + c.samples.size() / 2) return c;
  }
  return chunks.back();
}

TEST(SongMeters, MasterLevelsAreThoseOfTheReturnedSamples) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{128}, std::size_t{1000}, std::size_t{11028}}) {
    auto session = open_two_notes();
    bool heard = false;
    for (const Chunk& c : play(*session, {size})) {
      ASSERT_EQ(c.levels.frames, c.samples.size() / 2);
      for (int side = 0; side < 2; ++side) {
        std::int32_t most = 0;
        double squares = 0.0;
        for (std::size_t i = side; i < c.samples.size(); i += 2) {
          most = std::max(most, std::abs(static_cast<std::int32_t>(c.samples[i])));
          squares += static_cast<double>(c.samples[i]) * c.samples[i];
        }
        ASSERT_EQ(c.levels.master_peak[side], static_cast<float>(std::min(1.0, most / 32767.0))) << c.first;
        const double rms = std::sqrt(squares / static_cast<double>(c.levels.frames)) / 32767.0;
        ASSERT_NEAR(c.levels.master_rms[side], rms, 1e-6 + 1e-6 * rms) << c.first;
        heard = heard || most > 0;
      }
    }
    EXPECT_TRUE(heard) << size;
  }
}

TEST(SongMeters, OnlyTheChannelsThatPlayShowLevels) {
  auto session = open_two_notes();
  const std::uint64_t row = static_cast<std::uint64_t>(row_frames(*session));
  const std::vector<Chunk> chunks = play(*session, {128});
  // Within channel 0's note, then within channel 1's.
  const Chunk& first = chunk_at(chunks, 6 * row);
  const Chunk& second = chunk_at(chunks, 36 * row);
  EXPECT_GT(first.levels.channel_peak[0], 0.0f);
  EXPECT_GT(first.levels.channel_rms[0], 0.0f);
  EXPECT_GT(second.levels.channel_peak[1], 0.0f);
  EXPECT_GT(second.levels.channel_rms[1], 0.0f);
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    if (c != 0) {
      EXPECT_EQ(first.levels.channel_peak[c], 0.0f) << c;
      EXPECT_EQ(first.levels.channel_rms[c], 0.0f) << c;
    }
    if (c != 1) {
      EXPECT_EQ(second.levels.channel_peak[c], 0.0f) << c;
      EXPECT_EQ(second.levels.channel_rms[c], 0.0f) << c;
    }
  }
  EXPECT_EQ(first.levels.channels_playing, 1u);
  EXPECT_EQ(second.levels.channels_playing, 2u);
}

TEST(SongMeters, AMutedChannelReadsZeroWhileItsVoicesPlayOn) {
  auto session = open_two_notes();
  set_session_muted(*session, 1u);
  const std::uint64_t row = static_cast<std::uint64_t>(row_frames(*session));
  const std::vector<Chunk> chunks = play(*session, {500});
  for (const Chunk& c : chunks) {
    ASSERT_EQ(c.levels.channel_peak[0], 0.0f) << c.first;
    ASSERT_EQ(c.levels.channel_rms[0], 0.0f) << c.first;
  }
  EXPECT_EQ(chunk_at(chunks, 6 * row).levels.channels_playing, 1u);
  EXPECT_GT(chunk_at(chunks, 36 * row).levels.channel_peak[1], 0.0f);
}

TEST(SongMeters, VoicesPlayFromTheNoteUntilTheirReleaseEnds) {
  auto session = open_two_notes();
  const std::uint64_t row = static_cast<std::uint64_t>(row_frames(*session));
  const std::vector<Chunk> chunks = play(*session, {64});
  // Before the note (more than a slice ahead of it), during it, in its release, long after it.
  EXPECT_EQ(chunk_at(chunks, 4 * row - 2 * kMeterSliceFrames).levels.channels_playing, 0u);
  EXPECT_EQ(chunk_at(chunks, 4 * row + 1).levels.channels_playing, 1u);
  EXPECT_EQ(chunk_at(chunks, 8 * row + 1).levels.channels_playing, 1u);
  EXPECT_EQ(chunk_at(chunks, 30 * row).levels.channels_playing, 0u);
  EXPECT_EQ(chunk_at(chunks, 30 * row).levels.channel_peak[0], 0.0f);
  EXPECT_EQ(chunk_at(chunks, 68 * row + 1).levels.channels_playing, 1u);
  // The release ends somewhere between: from there on the channel stays off until the note
  // comes again in the second order entry.
  bool ended = false;
  for (const Chunk& c : chunks) {
    if (c.first < 8 * row || c.first >= 64 * row) continue;
    const bool playing = (c.levels.channels_playing & 1u) != 0;
    EXPECT_FALSE(ended && playing) << c.first;
    ended = ended || !playing;
  }
  EXPECT_TRUE(ended);
}

// The slice a frame of the song lies in, counted from the session's start in whole blocks: its
// first frame and its length.
struct Slice {
  std::uint64_t first;
  std::int32_t frames;
};
Slice slice_of(std::uint64_t frame, std::uint64_t song_frames) {
  const std::uint64_t block = frame / kBlockFrames * kBlockFrames;
  const std::uint64_t block_frames = std::min<std::uint64_t>(kBlockFrames, song_frames - block);
  const std::uint64_t first = block + (frame - block) / kMeterSliceFrames * kMeterSliceFrames;
  return {first, static_cast<std::int32_t>(std::min<std::uint64_t>(kMeterSliceFrames, block + block_frames - first))};
}

// Served one frame at a time, each chunk's channel levels are those of the one slice that holds
// it; any other chunk sizes must give, for each chunk, the combination of the slices it overlaps:
// the largest peak, the root of the summed squares over the summed frames, any voice playing.
TEST(SongMeters, ChunksCombineTheSlicesTheyOverlap) {
  auto by_frame_session = open_two_notes();
  const std::uint64_t song_frames = session_position(*by_frame_session).length;
  ASSERT_GT(song_frames, 2u * kBlockFrames);
  const std::vector<Chunk> by_frame = play(*by_frame_session, {1});
  ASSERT_EQ(by_frame.size(), song_frames);

  const std::vector<std::vector<std::size_t>> tables = {
      {128}, {11028}, {1000}, {7, 300, 11029}, {11027, 2}, {64, 128, 11028, 5000}};
  for (const std::vector<std::size_t>& sizes : tables) {
    auto session = open_two_notes();
    for (const Chunk& c : play(*session, sizes)) {
      const std::uint64_t end = c.first + c.samples.size() / 2;
      ChunkLevels expected{};
      double squares[kChannelCount] = {};
      double frames = 0.0;
      for (std::uint64_t f = c.first; f < end;) {
        const Slice s = slice_of(f, song_frames);
        const ChunkLevels& one = by_frame[f].levels;
        for (std::int32_t ch = 0; ch < kChannelCount; ++ch) {
          expected.channel_peak[ch] = std::max(expected.channel_peak[ch], one.channel_peak[ch]);
          squares[ch] += static_cast<double>(one.channel_rms[ch]) * one.channel_rms[ch] * 2.0 * s.frames;
        }
        expected.channels_playing |= one.channels_playing;
        frames += s.frames;
        f = s.first + static_cast<std::uint64_t>(s.frames);
      }
      for (std::int32_t ch = 0; ch < kChannelCount; ++ch) {
        ASSERT_EQ(c.levels.channel_peak[ch], expected.channel_peak[ch]) << c.first << " channel " << ch;
        const double rms = std::sqrt(squares[ch] / (2.0 * frames));
        ASSERT_NEAR(c.levels.channel_rms[ch], rms, 1e-6 + 1e-5 * rms) << c.first << " channel " << ch;
      }
      ASSERT_EQ(c.levels.channels_playing, expected.channels_playing) << c.first;
    }
  }
}

TEST(SongMeters, NothingReturnedReadsZero) {
  auto session = open_two_notes();
  std::vector<std::int16_t> out(2 * 4096);
  render_session(*session, out.data(), 4096);
  EXPECT_EQ(session_levels(*session).frames, 4096u);
  while (render_session(*session, out.data(), 4096) > 0) {
  }
  const ChunkLevels& levels = session_levels(*session);
  EXPECT_EQ(levels.frames, 0u);
  EXPECT_EQ(levels.master_peak[0], 0.0f);
  EXPECT_EQ(levels.channels_playing, 0u);
}

}  // namespace
}  // namespace pellowin
