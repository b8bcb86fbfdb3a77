// The song session: chunks, restart, wrap, mutes, stop, skip, seek, switching songs, position, residency and load errors.
#include "sequencer/song_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/render_cycle.h"
#include "support/all_types_song.h"
#include "units/unit.h"

namespace pellowin {
namespace {

// The all-types song at 2400 bpm, speed 2: 91 frames a row, 5824 an order entry; three
// entries make 17472 frames, one block of 11028 and one of 6444.
std::vector<std::uint8_t> short_song_bytes(std::int32_t order_length = 3, std::int32_t bpm = 2400) {
  std::vector<std::uint8_t> bytes = test::all_types_song_bytes(order_length);
  std::memcpy(bytes.data() + 4, &bpm, 4);
  return bytes;
}
constexpr std::uint64_t kEntryFrames = 91 * 64;
constexpr std::uint64_t kShortSongFrames = 3 * kEntryFrames;

struct Reference {
  std::int32_t order_index = 0;  // where the song starts
  std::uint32_t muted = 0;
  std::uint64_t stop = ~0ull;  // frames from the song's start where rendering stops, before its end
  bool wrap = false;           // on from the song's beginning after its end
};

// The player's blocks, independent of the stream: a freshly loaded song rendered by render_block
// in blocks of kBlockFrames from its start position, no block reaching past the stop or the
// song's end, for at most `frames`.
std::vector<std::int16_t> reference_render(std::span<const std::uint8_t> bytes, std::uint64_t frames,
                                           const Reference& r = {}) {
  fill_noise_table();
  SongHandle song(load_song(bytes));
  EXPECT_TRUE(song);
  song->position = SongPosition{r.order_index, 0, 0};
  song->muted_channels = r.muted;
  const std::uint64_t length = static_cast<std::uint64_t>(song->frames_per_row) * 64 * song->order_length;
  const std::uint64_t end = std::min(r.stop, length);
  std::uint64_t at = static_cast<std::uint64_t>(r.order_index) * song->frames_per_row * 64;
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
  while (out.size() / 2 < frames) {
    if (at == end) {
      if (end != length || !r.wrap) break;
      at = 0;
    }
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, end - at));
    render_block(*song, block.data(), n);
    const std::size_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), frames - out.size() / 2);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * take));
    at += static_cast<std::uint64_t>(n);
  }
  return out;
}

std::unique_ptr<SongSession> open(std::span<const std::uint8_t> bytes) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(bytes, &error);
  EXPECT_TRUE(session) << describe(error);
  return session;
}

// Up to `frames` frames in chunks cycling through `chunks`, until the session gives fewer.
std::vector<std::int16_t> render(SongSession& session, std::uint64_t frames, const std::vector<std::size_t>& chunks) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer;
  for (std::size_t k = 0; out.size() / 2 < frames; ++k) {
    const std::size_t want = std::min<std::uint64_t>(chunks[k % chunks.size()], frames - out.size() / 2);
    buffer.assign(2 * want, 0x5555);
    const std::size_t got = render_session(session, buffer.data(), want);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(2 * got));
    if (got < want) break;
  }
  return out;
}

TEST(SongSession, AnyChunkSizesGiveThePlayersBlocks) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> whole = reference_render(bytes, kShortSongFrames);
  ASSERT_EQ(whole.size(), 2 * kShortSongFrames);
  const std::vector<std::vector<std::size_t>> cases = {{kShortSongFrames}, {1, 7, 128, 11028, 11029}, {11027},
                                                       {11029}, {91}, {3, 11025, 2, 5000}};
  for (const auto& chunks : cases) {
    std::unique_ptr<SongSession> session = open(bytes);
    ASSERT_TRUE(session);
    // Asked for more than the song holds: the song once, then nothing.
    EXPECT_EQ(render(*session, ~0ull, chunks), whole) << "first chunk " << chunks[0];
    std::int16_t pcm[2 * 8];
    EXPECT_EQ(render_session(*session, pcm, 8), 0u);
    EXPECT_TRUE(session_ended(*session));
  }
}

TEST(SongSession, WrappingGoesOnWithTheStateTheEndLeft) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint64_t frames = 2 * kShortSongFrames + 3000;
  const std::vector<std::int16_t> expected = reference_render(bytes, frames, {.wrap = true});
  ASSERT_EQ(expected.size(), 2 * frames);
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  set_session_wrap(*session, true);
  const std::vector<std::int16_t> got = render(*session, frames, {4096});
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(session_ended(*session));
  EXPECT_EQ(session_position(*session).frame, 3000u);
  // The second pass is no copy of the first: the tails of the first pass ring on.
  EXPECT_FALSE(std::equal(got.begin(), got.begin() + 2 * 3000, got.begin() + 2 * kShortSongFrames));
}

TEST(SongSession, RestartGivesTheBytesFromTheStartAgain) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> whole = reference_render(bytes, kShortSongFrames);
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  set_session_wrap(*session, true);
  // Part-way, at the end, and a pass and a bit later (the effects then hold the first pass's tails).
  for (const std::uint64_t played : {std::uint64_t{5000}, kShortSongFrames, kShortSongFrames + 7000}) {
    render(*session, played, {3000});
    LoadError error;
    ASSERT_TRUE(restart_session(*session, 0, &error)) << describe(error);
    EXPECT_EQ(session_position(*session).frame, 0u);
    EXPECT_EQ(render(*session, kShortSongFrames, {2500}), whole) << "after " << played;
    ASSERT_TRUE(restart_session(*session));
  }
}

TEST(SongSession, RestartAtAnOrderPositionIsAFreshSongStartedThere) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> from_one = reference_render(bytes, 2 * kEntryFrames, {.order_index = 1});
  ASSERT_EQ(from_one.size(), 2 * 2 * kEntryFrames);
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  // Fresh from opening, and after playing some of the song.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(restart_session(*session, 1));
    EXPECT_EQ(session_position(*session).frame, kEntryFrames);
    EXPECT_EQ(render(*session, ~0ull, {6000}), from_one) << "round " << round;
  }
  // Positions beyond the order list start its last entry.
  ASSERT_TRUE(restart_session(*session, 99));
  EXPECT_EQ(session_position(*session).order_index, 2);
}

TEST(SongSession, MutedChannelsGiveTheRenderWithThatMask) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint32_t mask = 0b1011;
  const std::vector<std::int16_t> muted = reference_render(bytes, kShortSongFrames, {.muted = mask});
  ASSERT_NE(muted, reference_render(bytes, kShortSongFrames)) << "the mask must silence something";
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  set_session_muted(*session, mask);
  EXPECT_EQ(render(*session, kShortSongFrames, {1000}), muted);
  // The mask holds across a restart.
  ASSERT_TRUE(restart_session(*session));
  EXPECT_EQ(render(*session, kShortSongFrames, {1000}), muted);
}

TEST(SongSession, AMaskSetWithinABlockTakesEffectFromTheNextBlock) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  std::vector<std::int16_t> expected;
  {
    fill_noise_table();
    SongHandle song(load_song(bytes));
    ASSERT_TRUE(song);
    expected.resize(2 * kShortSongFrames);
    render_block(*song, expected.data(), kBlockFrames);
    song->muted_channels = 1;
    render_block(*song, expected.data() + 2 * kBlockFrames, static_cast<std::int32_t>(kShortSongFrames - kBlockFrames));
  }
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  std::vector<std::int16_t> got = render(*session, 100, {100});
  set_session_muted(*session, 1);
  const std::vector<std::int16_t> rest = render(*session, kShortSongFrames - 100, {4000});
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, expected);
}

TEST(SongSession, StopsAtTheStopFrameInBlocksCountedFromTheStart) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  // From order position 1, stopping 3000 frames into position 2: one block shorter than 11028.
  const std::uint64_t stop = 2 * kEntryFrames + 3000;
  const std::vector<std::int16_t> expected = reference_render(bytes, ~0ull, {.order_index = 1, .stop = stop});
  ASSERT_EQ(expected.size(), 2 * (kEntryFrames + 3000));
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  set_session_wrap(*session, true);  // wrapping happens at the song's end only
  set_session_stop(*session, stop);
  ASSERT_TRUE(restart_session(*session, 1));
  EXPECT_EQ(render(*session, ~0ull, {777}), expected);
  EXPECT_TRUE(session_ended(*session));
  EXPECT_EQ(session_position(*session).frame, stop);
  // Without the stop the song goes on in fresh blocks from there.
  set_session_stop(*session, UINT64_MAX);
  EXPECT_FALSE(session_ended(*session));
  EXPECT_EQ(render(*session, 10, {10}).size(), 20u);
}

TEST(SongSession, SkippingRendersUpToTheFrameAndServesOnFromThere) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint64_t skip = kBlockFrames + 500;
  std::vector<std::int16_t> expected;
  {
    fill_noise_table();
    SongHandle song(load_song(bytes));
    ASSERT_TRUE(song);
    std::vector<std::int16_t> dropped(2 * static_cast<std::size_t>(kBlockFrames));
    render_block(*song, dropped.data(), kBlockFrames);
    render_block(*song, dropped.data(), 500);
    expected.resize(2 * (kShortSongFrames - skip));
    render_block(*song, expected.data(), static_cast<std::int32_t>(kShortSongFrames - skip));
  }
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  skip_session_frames(*session, skip);
  EXPECT_EQ(session_position(*session).frame, skip);
  EXPECT_EQ(render(*session, ~0ull, {1234}), expected);
}

// The frames from `frame` on of a render that starts at frame `from`, at most `count` of them.
std::vector<std::int16_t> from_frame(const std::vector<std::int16_t>& render, std::uint64_t from, std::uint64_t frame,
                                     std::uint64_t count = ~0ull) {
  const auto first = render.begin() + static_cast<std::ptrdiff_t>(2 * (frame - from));
  return {first, first + static_cast<std::ptrdiff_t>(2 * std::min<std::uint64_t>(count, (render.end() - first) / 2))};
}

// After a seek, enough frames to pass the next block's start wherever the target lies.
constexpr std::uint64_t kAfterSeek = kBlockFrames + 500;

// Where the session stands before a seek: the seek must not depend on it.
struct Before {
  const char* name;
  void (*go)(SongSession&);
};
const Before kBefore[] = {
    {"fresh", [](SongSession&) {}},
    {"13000 frames played", [](SongSession& s) { render(s, 13000, {3000}); }},
    {"after a fast seek", [](SongSession& s) { ASSERT_TRUE(seek_session(s, 7000, SeekKind::Fast)); }},
    {"after an exact seek", [](SongSession& s) { ASSERT_TRUE(seek_session(s, 12000, SeekKind::Exact)); }},
    {"at the end", [](SongSession& s) { render(s, ~0ull, {8000}); }},
};

TEST(SongSeek, ExactSeekGivesTheBytesOfARenderFromTheStart) {
  // Five entries: blocks of 11028, 11028 and 7064 frames.
  const std::vector<std::uint8_t> bytes = short_song_bytes(5);
  const std::uint64_t length = 5 * kEntryFrames;
  const std::vector<std::int16_t> whole = reference_render(bytes, length);
  ASSERT_EQ(whole.size(), 2 * length);
  const std::uint64_t block = kBlockFrames;
  const std::uint64_t targets[] = {1, 5000, block - 1, block, 13000, 2 * block + 3000, length - 1};
  for (const Before& before : kBefore) {
    for (const std::uint64_t target : targets) {
      std::unique_ptr<SongSession> session = open(bytes);
      ASSERT_TRUE(session);
      before.go(*session);
      LoadError error;
      ASSERT_TRUE(seek_session(*session, target, SeekKind::Exact, &error)) << describe(error);
      EXPECT_FALSE(session_ended(*session));
      EXPECT_EQ(session_position(*session).frame, target);
      EXPECT_EQ(render(*session, kAfterSeek, {2999}), from_frame(whole, 0, target, kAfterSeek))
          << before.name << ", to " << target;
    }
  }
}

TEST(SongSeek, FastSeekIsAFreshStartAtTheOrderPositionPlayedOnToTheFrame) {
  // At 600 bpm an entry is 367 * 64 = 23488 frames: blocks of 11028, 11028 and 1432 from its start.
  const std::vector<std::uint8_t> bytes = short_song_bytes(3, 600);
  const std::uint64_t entry = 367 * 64;
  std::vector<std::vector<std::int16_t>> from_entry;
  for (std::int32_t k = 0; k < 3; ++k) from_entry.push_back(reference_render(bytes, ~0ull, {.order_index = k}));
  ASSERT_EQ(from_entry[1].size(), 2 * 2 * entry);
  const std::uint64_t targets[] = {300, entry, entry + kBlockFrames, entry + kBlockFrames + 367 * 3,
                                   2 * entry + 2 * kBlockFrames + 10, 3 * entry - 1};
  for (const Before& before : kBefore) {
    for (const std::uint64_t target : targets) {
      std::unique_ptr<SongSession> session = open(bytes);
      ASSERT_TRUE(session);
      before.go(*session);
      ASSERT_TRUE(seek_session(*session, target, SeekKind::Fast));
      const std::uint64_t k = target / entry;
      const StreamPosition p = session_position(*session);
      EXPECT_EQ(p.frame, target);
      EXPECT_EQ(p.order_index, static_cast<std::int32_t>(k));
      EXPECT_EQ(p.row, static_cast<std::int32_t>(target % entry / 367));
      EXPECT_EQ(render(*session, kAfterSeek, {4096}), from_frame(from_entry[k], k * entry, target, kAfterSeek))
          << before.name << ", to " << target;
    }
  }
}

TEST(SongSeek, MutesWrapAndTheStopHoldAcrossSeeks) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::uint32_t mask = 0b1011;
  const std::vector<std::int16_t> wrapped =
      reference_render(bytes, 2 * kShortSongFrames, {.muted = mask, .wrap = true});
  ASSERT_EQ(wrapped.size(), 4 * kShortSongFrames);
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  set_session_wrap(*session, true);
  render(*session, 4000, {4000});
  // Set after playing: the exact seek plays from the start under the mask.
  set_session_muted(*session, mask);
  // Then again once the song has wrapped to a frame before the target: the second pass holds the
  // first pass's tails, so the exact seek starts afresh.
  const std::uint64_t target = 12000;
  const std::uint64_t into_second_pass = kShortSongFrames - target + 1000;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(seek_session(*session, target, SeekKind::Exact));
    EXPECT_EQ(render(*session, into_second_pass, {5000}), from_frame(wrapped, 0, target, into_second_pass))
        << "round " << round;
  }
  EXPECT_EQ(session->muted_channels, mask);

  // A stop: the song ends there; a target past it leaves the session ended at the target.
  const std::uint64_t stop = kEntryFrames + 3000;
  const std::vector<std::int16_t> stopped = reference_render(bytes, ~0ull, {.muted = mask, .stop = stop});
  set_session_stop(*session, stop);
  ASSERT_TRUE(seek_session(*session, 2000, SeekKind::Exact));
  EXPECT_EQ(render(*session, ~0ull, {5000}), from_frame(stopped, 0, 2000));
  EXPECT_TRUE(session_ended(*session));
  for (const SeekKind kind : {SeekKind::Exact, SeekKind::Fast}) {
    ASSERT_TRUE(seek_session(*session, stop + 100, kind));
    EXPECT_TRUE(session_ended(*session));
    EXPECT_EQ(session_position(*session).frame, stop + 100);
  }
}

TEST(SongSeek, AfterTheEndASeekPlaysAgain) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> whole = reference_render(bytes, kShortSongFrames);
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  render(*session, ~0ull, {8192});
  ASSERT_TRUE(session_ended(*session));
  ASSERT_TRUE(seek_session(*session, kShortSongFrames - 10, SeekKind::Exact));
  EXPECT_FALSE(session_ended(*session));
  EXPECT_EQ(render(*session, ~0ull, {8192}), from_frame(whole, 0, kShortSongFrames - 10));
  ASSERT_TRUE(seek_session(*session, kEntryFrames, SeekKind::Fast));
  EXPECT_FALSE(session_ended(*session));
  EXPECT_EQ(render(*session, ~0ull, {8192}), reference_render(bytes, ~0ull, {.order_index = 1}));
}

TEST(SongSession, SwitchingTakesOverNewBytesAndAFailedSwitchChangesNothing) {
  const std::vector<std::uint8_t> first = short_song_bytes(3);
  const std::vector<std::uint8_t> second = short_song_bytes(2);
  const std::vector<std::int16_t> first_whole = reference_render(first, kShortSongFrames);
  std::unique_ptr<SongSession> session = open(first);
  ASSERT_TRUE(session);

  std::vector<std::int16_t> got = render(*session, 4000, {4000});
  const std::vector<std::uint8_t> broken(second.begin(), second.begin() + 100);
  LoadError error;
  EXPECT_FALSE(switch_session_song(*session, broken, 0, &error));
  EXPECT_EQ(error.code, LoadCode::Truncated);
  const std::vector<std::int16_t> rest = render(*session, ~0ull, {4000});
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, first_whole);

  ASSERT_TRUE(switch_session_song(*session, second, 1, &error)) << describe(error);
  EXPECT_EQ(session->bytes, second);
  EXPECT_EQ(session_position(*session).length, 2 * kEntryFrames);
  EXPECT_EQ(render(*session, ~0ull, {4000}), reference_render(second, ~0ull, {.order_index = 1}));
  // A restart now loads the new bytes.
  ASSERT_TRUE(restart_session(*session));
  EXPECT_EQ(render(*session, ~0ull, {4000}), reference_render(second, ~0ull));
}

TEST(SongSession, PositionIsThatOfTheNextFrame) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  std::unique_ptr<SongSession> session = open(bytes);
  ASSERT_TRUE(session);
  const Song& song = session_song(*session);
  struct Case {
    std::uint64_t frames;  // rendered before looking
    std::int32_t order_index, row;
    std::uint64_t frame;
  };
  // The order list alternates patterns 0 and 1; at the end the position stays on the last row.
  const Case cases[] = {{0, 0, 0, 0},
                        {91 * 6 + 6, 0, 6, 91 * 6 + 6},
                        {kEntryFrames + 91 * 3 - (91 * 6 + 6), 1, 3, kEntryFrames + 91 * 3},
                        {kShortSongFrames, song.order_length - 1, 63, kShortSongFrames}};
  for (const Case& c : cases) {
    render(*session, c.frames, {3000});
    const StreamPosition p = session_position(*session);
    EXPECT_EQ(p.order_index, c.order_index) << c.frame;
    EXPECT_EQ(p.row, c.row) << c.frame;
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.pattern, static_cast<std::int32_t>(song.order[c.order_index])) << c.frame;
    EXPECT_EQ(p.length, kShortSongFrames);
  }
  EXPECT_EQ(song.order[1], 1u);
}

// Entries of the song's filter tables touched ahead of playing.
std::uint64_t resident_entries(const Song& song) {
  std::uint64_t entries = 0;
  for (std::int32_t i = 0; i < song.instrument_count; ++i) {
    for (const Unit* u = song.instruments[i].sources[0]; u != nullptr; u = u->next) {
      if (u->by_note_frame != nullptr) entries += u->by_note_frame->resident;
    }
  }
  return entries;
}

TEST(SongSession, ResidentSessionsTouchTheTablesAtEveryLoad) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  const std::vector<std::int16_t> expected = reference_render(bytes, 5000);
  for (const Residency residency : {Residency::Resident, Residency::OnDemand}) {
    const bool resident = residency == Residency::Resident;
    std::unique_ptr<SongSession> session = open_song_session(bytes, nullptr, residency);
    ASSERT_TRUE(session);
    EXPECT_EQ(resident_entries(session_song(*session)) > 0, resident);
    EXPECT_EQ(render(*session, 5000, {5000}), expected);
    ASSERT_TRUE(restart_session(*session));
    EXPECT_EQ(resident_entries(session_song(*session)) > 0, resident);
    EXPECT_EQ(render(*session, 5000, {5000}), expected);
  }
}

TEST(SongSession, SongsThatDoNotLoadGiveTheLoadersCodeAndNoSession) {
  std::vector<std::uint8_t> bad_unit = short_song_bytes();
  // The first unit type byte of instrument 0 (after 4+8, "INST", count, "AMP ", 28, "FILT", 28, "DAG ").
  const std::size_t unit_type_at = 4 + 8 + 4 + 4 + 4 + 28 + 4 + 28 + 4;
  bad_unit[unit_type_at] = 0;
  const std::vector<std::uint8_t> good = short_song_bytes();
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 100);
  std::vector<std::uint8_t> slow = good;
  const std::int32_t speed = 0;
  std::memcpy(slow.data() + 8, &speed, 4);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    LoadCode code;
    std::size_t offset;
  };
  const Case cases[] = {{"bad unit", &bad_unit, LoadCode::BadUnit, unit_type_at},
                        {"truncated", &truncated, LoadCode::Truncated, 100},
                        {"speed 0", &slow, LoadCode::BadTempo, 8}};
  for (const Case& c : cases) {
    LoadError error;
    EXPECT_EQ(open_song_session(*c.bytes, &error), nullptr) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << describe(error);
    EXPECT_LE(error.offset, c.offset) << c.name;
    EXPECT_GE(error.offset + 4, c.offset) << c.name;
  }
}

}  // namespace
}  // namespace pellowin
