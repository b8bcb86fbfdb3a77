// Live edits: identical data, parameter, pattern, tree and effect edits, restart after edits, bad data.
#include "sequencer/song_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sequencer/render_cycle.h"
#include "song/embedded_song.h"
#include "songtext/song_source.h"
#include "support/all_types_song.h"

namespace pellowin {
namespace {

// 367 frames a row, 23488 an order entry; two entries. Channel 0 holds a filtered saw through a
// send delay, channel 1 a sine; their notes sound across the block boundaries.
constexpr const char* kSong = R"(song bpm=600 speed=2

instrument 0 "pad"
  amp    attack=5ms decay=300ms release=150ms peak=1 sustain=0.6
  filter attack=5ms decay=250ms release=150ms peak=0.25 sustain=0.1
  LowPass cutoff=0.06 resonance=0.25 gain=1 mix=1
    first: Saw pitch=concert amplitude=0.3

instrument 1 "bell"
  amp    attack=1ms decay=200ms release=100ms peak=1 sustain=0.5
  Sine pitch=concert amplitude=0.3

channel 0 volume=0.5 send_level=0.3 send_bus=0
channel 1 volume=0.5

bus 0
  PingPongDelay length=3rows wet=0.5 feedback=0.4 damping=0.5
bus 8
  SoftClip drive=0.5

pattern 0 channels=2
00 | C-5 00 | E-6 01
24 | G-5 00 | ...
40 | ...    | A-6 01
56 | off    | ...

pattern 1 channels=2
00 | D-5 00 | C-6 01
32 | A-5 00 | G-6 01

order 0 1
)";
constexpr std::uint64_t kRowFrames = 367;
constexpr std::uint64_t kSongFrames = 2 * 64 * kRowFrames;

std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::vector<std::uint8_t> build(const std::string& source) {
  std::vector<std::uint8_t> out;
  SourceError error;
  EXPECT_TRUE(build_song_source(source, out, &error)) << describe(error);
  return out;
}

// The song from `bytes` in chunks of 700 frames, to its end or for `frames`, `muted` channels
// silent; at frame `update_at` (a chunk is cut there) the session takes `update` when it is not empty.
std::vector<std::int16_t> play(std::span<const std::uint8_t> bytes, std::uint64_t update_at = 0,
                               std::span<const std::uint8_t> update = {}, std::uint32_t muted = 0,
                               std::uint64_t frames = UINT64_MAX) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(bytes, &error);
  EXPECT_TRUE(session) << describe(error);
  if (!session) return {};
  set_session_muted(*session, muted);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> chunk(2 * 700);
  bool updated = update.empty();
  while (out.size() / 2 < frames) {
    std::uint64_t want = std::min<std::uint64_t>(700, frames - out.size() / 2);
    if (!updated) {
      const std::uint64_t at = out.size() / 2;
      if (at == update_at) {
        EXPECT_TRUE(update_session(*session, update, &error)) << describe(error);
        updated = true;
      } else {
        want = std::min<std::uint64_t>(want, update_at - at);
      }
    }
    const std::size_t got = render_session(*session, chunk.data(), want);
    if (got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * got));
  }
  return out;
}

// The first frame at or after `from` where the two renders differ, or their length.
std::uint64_t first_difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                               std::uint64_t from = 0) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 2 * from; i < n; ++i) {
    if (a[i] != b[i]) return i / 2;
  }
  return n / 2;
}

// The largest step between neighbouring frames of either side over frames [from, to).
int largest_jump(const std::vector<std::int16_t>& pcm, std::uint64_t from, std::uint64_t to) {
  int largest = 0;
  for (std::uint64_t i = std::max<std::uint64_t>(from, 1); i < to && 2 * i + 1 < pcm.size(); ++i) {
    for (int side = 0; side < 2; ++side) {
      largest = std::max(largest, std::abs(pcm[2 * i + side] - pcm[2 * (i - 1) + side]));
    }
  }
  return largest;
}

// The block boundary after `frame`: where an update at `frame` is heard from.
std::uint64_t next_block(std::uint64_t frame) { return (frame / kBlockFrames + 1) * kBlockFrames; }

TEST(SongUpdate, IdenticalBytesLeaveEveryFrameAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> songs = {
      {"test song", build(kSong)},
      {"every unit and effect type", test::all_types_song_bytes(2)},
      {"built-in song", std::vector<std::uint8_t>(embedded_song().begin(), embedded_song().end())},
  };
  for (const Case& song : songs) {
    const std::uint64_t length = open_song_session(song.bytes)->stream.length;
    // Up to three blocks after the update: the one it lands in and two rendered after it.
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5000}, std::uint64_t{kBlockFrames},
                                   std::uint64_t{30001}, length / 2 + 123}) {
      const std::uint64_t frames = next_block(at) + 2 * kBlockFrames;
      const std::vector<std::int16_t> plain = play(song.bytes, 0, {}, 0, frames);
      const std::vector<std::int16_t> updated = play(song.bytes, at, song.bytes, 0, frames);
      ASSERT_EQ(updated.size(), plain.size()) << song.name << " at " << at;
      EXPECT_EQ(first_difference(updated, plain), plain.size() / 2) << song.name << " at " << at;
    }
  }
}

// A setting edited at frame 15000, in the block of frames 11028..22055: the frames up to that
// block's end are those of the song as it was; the edit is heard from the next block on, without a
// step larger than either song makes where voices and effects keep their state; the other channel
// plays on exactly as before. A delay of another length, or another chain on the send bus, starts
// that bus afresh (its echoes stop): no step limit there.
TEST(SongUpdate, ASettingIsHeardFromTheNextBlockAndKeepsEveryVoice) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::uint32_t edited_channel;
    bool smooth;
  };
  const Case cases[] = {
      {"filter cutoff", "cutoff=0.06", "cutoff=0.3", 0, true},
      {"oscillator level", "Sine pitch=concert amplitude=0.3", "Sine pitch=concert amplitude=0.1", 1, true},
      {"channel volume", "channel 1 volume=0.5", "channel 1 volume=0.2", 1, true},
      {"envelope sustain", "decay=200ms release=100ms peak=1 sustain=0.5", "decay=200ms release=100ms peak=1 sustain=0.1", 1, true},
      {"send effect feedback", "feedback=0.4", "feedback=0.7", 0, true},
      {"send delay length", "length=3rows", "length=5rows", 0, false},
      {"send chain", "feedback=0.4 damping=0.5\n", "feedback=0.4 damping=0.5\n  SoftClip drive=0.5\n", 0, false},
  };
  const std::vector<std::uint8_t> before = build(kSong);
  constexpr std::uint64_t kAt = 15000;
  const std::uint64_t heard = next_block(kAt);
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> after = build(edited(kSong, c.from, c.to));
    const std::vector<std::int16_t> plain = play(before);
    const std::vector<std::int16_t> updated = play(before, kAt, after);
    ASSERT_EQ(updated.size(), plain.size()) << c.name;
    const std::uint64_t differs = first_difference(updated, plain);
    EXPECT_GE(differs, heard) << c.name;
    EXPECT_LT(differs, plain.size() / 2) << c.name;
    const int own = std::max(largest_jump(plain, 0, kSongFrames), largest_jump(play(after), 0, kSongFrames));
    if (c.smooth) {
      EXPECT_LE(largest_jump(updated, heard - 1, heard + 64), own) << c.name;
    }
    // The channel not edited, heard alone, is not disturbed.
    const std::uint32_t others = ~(1u << (1 - c.edited_channel));
    EXPECT_EQ(first_difference(play(before, kAt, after, others), play(before, 0, {}, others)), plain.size() / 2)
        << c.name;
  }
}

// A pattern edit reaches the rows not yet played: an edit of a row ahead plays as if the song had
// been written so (every frame as the edited song's own render); one of a row already played
// leaves the song as it was.
TEST(SongUpdate, APatternEditIsHeardFromTheRowsNotYetPlayed) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    bool heard;
  };
  const Case cases[] = {
      {"row ahead in the playing pattern", "40 | ...    | A-6 01", "40 | ...    | B-6 01", true},
      {"row ahead in the next pattern", "32 | A-5 00 | G-6 01", "32 | A-5 00 | F-6 01", true},
      {"row played", "24 | G-5 00 | ...", "24 | A-5 00 | ...", false},
  };
  const std::vector<std::uint8_t> before = build(kSong);
  constexpr std::uint64_t kAt = 30 * kRowFrames;  // the block rendered ends at frame 11028, in row 30
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> after = build(edited(kSong, c.from, c.to));
    const std::vector<std::int16_t> expected = c.heard ? play(after) : play(before);
    EXPECT_EQ(play(before, kAt, after), expected) << c.name;
  }
}

TEST(SongUpdate, AChangedTreeRestartsOnlyItsInstrument) {
  const std::vector<std::uint8_t> before = build(kSong);
  const std::vector<std::uint8_t> after =
      build(edited(kSong, "  Sine pitch=concert amplitude=0.3\n", "  Drive drive=0.3\n    first: Sine pitch=concert amplitude=0.3\n"));
  constexpr std::uint64_t kAt = 15000;
  // Channel 1 plays the changed instrument: alone it sounds otherwise from the next block.
  const std::vector<std::int16_t> plain_one = play(before, 0, {}, 1u);
  const std::vector<std::int16_t> updated_one = play(before, kAt, after, 1u);
  const std::uint64_t differs = first_difference(updated_one, plain_one);
  EXPECT_GE(differs, next_block(kAt));
  EXPECT_LT(differs, next_block(kAt) + 100);
  // Channel 0, alone, plays on as if nothing happened.
  EXPECT_EQ(play(before, kAt, after, 2u), play(before, 0, {}, 2u));
}

TEST(SongUpdate, ARestartAfterEditsPlaysTheNewBytesFromTheirStart) {
  const std::vector<std::uint8_t> before = build(kSong);
  const std::vector<std::uint8_t> first = build(edited(kSong, "cutoff=0.06", "cutoff=0.3"));
  const std::vector<std::uint8_t> second = build(edited(edited(kSong, "cutoff=0.06", "cutoff=0.3"), "order 0 1", "order 1 0 1"));
  std::unique_ptr<SongSession> session = open_song_session(before);
  ASSERT_TRUE(session);
  std::vector<std::int16_t> scratch(2 * 9000);
  render_session(*session, scratch.data(), 9000);
  ASSERT_TRUE(update_session(*session, first));
  render_session(*session, scratch.data(), 9000);
  ASSERT_TRUE(update_session(*session, second));
  render_session(*session, scratch.data(), 9000);
  EXPECT_EQ(session->bytes, second);
  ASSERT_TRUE(restart_session(*session));
  std::vector<std::int16_t> restarted(2 * 3 * 64 * kRowFrames);
  EXPECT_EQ(render_session(*session, restarted.data(), 3 * 64 * kRowFrames), 3 * 64 * kRowFrames);
  EXPECT_EQ(restarted, play(second));
}

TEST(SongUpdate, AShorterOrderListClampsThePosition) {
  const std::vector<std::uint8_t> before = build(kSong);
  const std::vector<std::uint8_t> after = build(edited(kSong, "order 0 1", "order 0"));
  std::unique_ptr<SongSession> session = open_song_session(before);
  ASSERT_TRUE(session);
  std::vector<std::int16_t> scratch(2 * kBlockFrames);
  // Two blocks in, the song's position lies in order entry 1 (from frame 23488).
  render_session(*session, scratch.data(), kBlockFrames);
  render_session(*session, scratch.data(), kBlockFrames);
  render_session(*session, scratch.data(), 1);
  ASSERT_TRUE(update_session(*session, after));
  EXPECT_EQ(session_song(*session).position.order_index, 0);
  EXPECT_LE(session_position(*session).frame, 64 * kRowFrames);
  EXPECT_EQ(session_position(*session).length, 64 * kRowFrames);
  std::uint64_t rest = 0;
  while (const std::size_t got = render_session(*session, scratch.data(), kBlockFrames)) rest += got;
  EXPECT_GT(rest, 0u);
  EXPECT_TRUE(session_ended(*session));
}

TEST(SongUpdate, BadBytesLeaveThePlayingSongAlone) {
  const std::vector<std::uint8_t> before = build(kSong);
  std::vector<std::uint8_t> bad = before;
  bad.resize(bad.size() / 2);
  constexpr std::uint64_t kAt = 7000;
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(before);
  ASSERT_TRUE(session);
  std::vector<std::int16_t> out(2 * kSongFrames);
  render_session(*session, out.data(), kAt);
  EXPECT_FALSE(update_session(*session, bad, &error));
  EXPECT_NE(error.code, LoadCode::None);
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(session->bytes, before);
  render_session(*session, out.data() + 2 * kAt, kSongFrames - kAt);
  EXPECT_EQ(out, play(before));
}

}  // namespace
}  // namespace pellowin
