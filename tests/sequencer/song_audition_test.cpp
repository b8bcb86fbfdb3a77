// Audition: notes played by hand equal the same notes in a song's patterns; the song's own frames stay its own.
#include "sequencer/song_audition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sequencer/song_session.h"
#include "sequencer/song_update.h"
#include "songtext/song_source.h"
#include "songtext/song_source_notation.h"

namespace pellowin {
namespace {

// One cell of a pattern: a note of an instrument, or a key-off (instrument -1).
struct Cell {
  std::int32_t row;
  std::int32_t channel;
  std::int32_t instrument;
  std::int32_t note;
};
constexpr std::int32_t kOff = -1;

constexpr char kInstruments[] = R"(song bpm=170 speed=2   # 1297 frames a row

instrument 0 "kick"
  amp    attack=0.5ms decay=220ms release=30ms peak=1 sustain=0
  LowPass cutoff=0.025 resonance=0.14 gain=1 mix=1
    first: SqrtSine phase=124 amplitude=1.8

instrument 1 "lead"
  amp    attack=5ms decay=300ms release=150ms peak=1 sustain=0.6
  filter attack=5ms decay=250ms release=150ms peak=0.25 sustain=0.1
  LowPass cutoff=0.06 resonance=0.25 gain=1 mix=1
    first: Saw pitch=concert amplitude=0.3

instrument 2 "pad"
  amp    attack=20ms decay=100ms release=2000ms peak=0.5 sustain=0.5
  Saw pitch=concert amplitude=0.3
)";

// Sends into a reverb and a master compressor: effects whose state steps per call.
constexpr char kEffectBuses[] = R"(
channel 0 volume=0.6
channel 1 volume=0.3 pan=0.4 send_level=0.3 send_bus=0
bus 0
  Reverb room=0.6 damping=0.6 wet=0.5 dry=0 width=1
bus 8
  Compressor amount=0.95 attack=0.3 release=0.5
  SoftClip drive=0.5
)";

// Clippers only, which process each frame alone: the call lengths do not matter.
constexpr char kClipBuses[] = R"(
channel 0 volume=0.5 pan=0.3
channel 1 volume=0.4 send_level=0.5 send_bus=0
bus 0
  HardClip
bus 8
  HardClip
)";

constexpr std::int32_t kFramesPerRow = 1297;

// A song of one pattern, played twice, with `buses` and the given cells on channels 0 and 1.
std::vector<std::uint8_t> song_bytes(const char* buses, const std::vector<Cell>& cells,
                                     const std::string& instruments = kInstruments) {
  std::string text = instruments + buses + "\npattern 0 channels=2\n";
  for (std::int32_t row = 0; row < kRowsPerPattern; ++row) {
    char line[16];
    std::snprintf(line, sizeof line, "%02d", row);
    text += line;
    for (std::int32_t channel = 0; channel < 2; ++channel) {
      std::string cell = "...";
      for (const Cell& c : cells) {
        if (c.row != row || c.channel != channel) continue;
        std::snprintf(line, sizeof line, " %02d", c.instrument);
        cell = c.instrument == kOff ? "off" : note_name(c.note) + line;
      }
      text += " | " + cell;
    }
    text += "\n";
  }
  text += "order 0 0\n";
  std::vector<std::uint8_t> bytes;
  SourceError error;
  EXPECT_TRUE(build_song_source(text, bytes, &error)) << describe(error);
  return bytes;
}

// A song with something on both channels, to be paused and auditioned over.
const std::vector<Cell> kBusySong = {{0, 0, 0, 0}, {8, 1, 1, 3}, {16, 0, 0, 0}, {24, 1, kOff, 3}, {32, 0, 0, 0},
                                     {40, 1, 1, 7}, {48, 0, 0, 0}};

std::unique_ptr<SongSession> open(const std::vector<std::uint8_t>& bytes) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(bytes, &error);
  EXPECT_TRUE(session) << describe(error);
  return session;
}

// `frames` frames in chunks of `chunk`; each chunk must come whole.
std::vector<std::int16_t> render(SongSession& session, std::size_t frames, std::size_t chunk) {
  std::vector<std::int16_t> out(2 * frames, 0x5555);
  for (std::size_t at = 0; at < frames; at += chunk) {
    const std::size_t n = std::min(chunk, frames - at);
    EXPECT_EQ(render_session(session, out.data() + 2 * at, n), n);
  }
  return out;
}

std::vector<std::int16_t> song_from_start(const std::vector<std::uint8_t>& bytes, std::size_t frames) {
  return render(*open(bytes), frames, kBlockFrames);
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t frames) {
  return {pcm.begin() + static_cast<std::ptrdiff_t>(2 * from),
          pcm.begin() + static_cast<std::ptrdiff_t>(2 * (from + frames))};
}

std::vector<std::int16_t> saturated_sum(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  std::vector<std::int16_t> sum(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum[i] = static_cast<std::int16_t>(std::clamp(std::int32_t{a[i]} + std::int32_t{b[i]}, -32768, 32767));
  }
  return sum;
}

bool any_sound(const std::vector<std::int16_t>& pcm) {
  return std::any_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s != 0; });
}

constexpr std::size_t kPlayedBefore = 3000;
constexpr std::size_t kAuditioned = 4 * kBlockFrames;

// The key equality: a note played by hand while paused, rendered in blocks, is the song that holds
// only that note at its first row (same instruments, channels and buses) rendered from its start;
// the paused song meanwhile stays where it was, and goes on from there with the note's sound added.
TEST(SongAudition, PausedNoteIsTheOneNoteSong) {
  const std::vector<std::uint8_t> busy = song_bytes(kEffectBuses, kBusySong);
  const std::vector<std::uint8_t> one_note = song_bytes(kEffectBuses, {{0, 1, 1, 5}});
  const std::size_t after = 2 * kBlockFrames;
  const std::vector<std::int16_t> busy_alone = song_from_start(busy, kPlayedBefore + after);
  const std::vector<std::int16_t> note_alone = song_from_start(one_note, kAuditioned + after);
  ASSERT_TRUE(any_sound(slice(note_alone, 0, kAuditioned)));

  std::unique_ptr<SongSession> session = open(busy);
  EXPECT_EQ(render(*session, kPlayedBefore, 1000), slice(busy_alone, 0, kPlayedBefore));
  set_session_paused(*session, true);
  ASSERT_TRUE(audition_note_on(*session, 1, 1, 5));
  EXPECT_EQ(render(*session, kAuditioned, kBlockFrames), slice(note_alone, 0, kAuditioned));
  EXPECT_EQ(session_position(*session).frame, kPlayedBefore);

  set_session_paused(*session, false);
  EXPECT_EQ(render(*session, after, kBlockFrames),
            saturated_sum(slice(busy_alone, kPlayedBefore, after), slice(note_alone, kAuditioned, after)));
}

// An edit reaches the stage too: after a live update, a note played by hand is the edited
// instrument's, exactly as on a stage made from the edited song, which had played the same frames.
TEST(SongAudition, ALiveUpdateReachesTheStage) {
  std::string brighter = kInstruments;
  brighter.replace(brighter.find("cutoff=0.06"), 11, "cutoff=0.15");
  const std::vector<std::uint8_t> busy = song_bytes(kEffectBuses, kBusySong);
  const std::vector<std::uint8_t> edited = song_bytes(kEffectBuses, kBusySong, brighter);
  const auto note_after = [](const std::vector<std::uint8_t>& opened, const std::vector<std::uint8_t>* update) {
    std::unique_ptr<SongSession> session = open(opened);
    EXPECT_TRUE(prepare_session_audition(*session));
    set_session_paused(*session, true);
    render(*session, kPlayedBefore, 1000);
    if (update != nullptr) {
      LoadError error;
      EXPECT_TRUE(update_session(*session, *update, &error)) << describe(error);
    }
    EXPECT_TRUE(audition_note_on(*session, 1, 1, 5));
    return render(*session, kBlockFrames, 512);
  };
  const std::vector<std::int16_t> updated = note_after(busy, &edited);
  EXPECT_EQ(updated, note_after(edited, nullptr));
  EXPECT_NE(updated, note_after(busy, nullptr));
}

// Without a note played, the song's frames are its own: never auditioned, with a stage made and
// silent, and across a pause (silent chunks, the position held).
TEST(SongAudition, SongFramesStayTheSongs) {
  const std::vector<std::uint8_t> busy = song_bytes(kEffectBuses, kBusySong);
  const std::size_t frames = 3 * kBlockFrames + 500;
  const std::vector<std::int16_t> reference = song_from_start(busy, frames);
  ASSERT_TRUE(any_sound(reference));
  struct Case {
    const char* name;
    bool prepare;
    std::size_t pause_at;  // frames, or SIZE_MAX for no pause
  };
  for (const Case& c : {Case{"never auditioned", false, SIZE_MAX}, Case{"stage made", true, SIZE_MAX},
                        Case{"paused without a stage", false, 40 * 128}, Case{"paused with a stage", true, 118 * 128}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SongSession> session = open(busy);
    if (c.prepare) {
      ASSERT_TRUE(prepare_session_audition(*session));
    }
    std::vector<std::int16_t> played;
    for (std::size_t at = 0; at < frames; at += 128) {
      if (at == c.pause_at) {
        set_session_paused(*session, true);
        const std::vector<std::int16_t> paused = render(*session, 3 * 441, 441);
        EXPECT_FALSE(any_sound(paused));
        EXPECT_EQ(session_position(*session).frame, at);
        set_session_paused(*session, false);
      }
      const std::vector<std::int16_t> chunk = render(*session, std::min<std::size_t>(128, frames - at), 128);
      played.insert(played.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(played, reference);
  }
}

// Notes and key-offs played by hand at row starts, in chunks of a row, are the same cells in a
// song's pattern. Clipping buses only, so that the calls' lengths play no part.
TEST(SongAudition, NotesAndKeyOffsAreThePatternsCells) {
  struct Case {
    const char* name;
    std::vector<Cell> cells;
  };
  const std::vector<Case> cases = {
      {"a note and its key-off", {{0, 1, 1, 3}, {6, 1, kOff, 3}}},
      {"ten long notes on one channel take over the oldest voices",
       {{0, 0, 2, 0}, {1, 0, 2, 2}, {2, 0, 2, 4}, {3, 0, 2, 5}, {4, 0, 2, 7}, {5, 0, 2, 9}, {6, 0, 2, 11},
        {7, 0, 2, 12}, {8, 0, 2, 14}, {9, 0, 2, 16}, {11, 0, kOff, 16}}},
      {"two channels", {{0, 0, 0, 0}, {0, 1, 2, 3}, {4, 0, 0, 0}, {5, 1, 1, 8}, {10, 1, kOff, 8}}},
  };
  constexpr std::int32_t kRows = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> expected =
        song_from_start(song_bytes(kClipBuses, c.cells), static_cast<std::size_t>(kRows) * kFramesPerRow);
    std::unique_ptr<SongSession> session = open(song_bytes(kClipBuses, kBusySong));
    set_session_paused(*session, true);
    std::vector<std::int16_t> played;
    for (std::int32_t row = 0; row < kRows; ++row) {
      for (const Cell& cell : c.cells) {
        if (cell.row != row) continue;
        if (cell.instrument == kOff) {
          audition_note_off(*session, cell.channel, cell.note);
        } else {
          ASSERT_TRUE(audition_note_on(*session, cell.channel, cell.instrument, cell.note));
        }
      }
      const std::vector<std::int16_t> chunk = render(*session, kFramesPerRow, kFramesPerRow);
      played.insert(played.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(played, expected);
  }
}

// A note played while the song plays sounds in the very next small chunk, not at the next block.
TEST(SongAudition, NoteSoundsInTheNextChunk) {
  const std::vector<std::uint8_t> silent = song_bytes(kEffectBuses, {});
  std::unique_ptr<SongSession> session = open(silent);
  ASSERT_TRUE(prepare_session_audition(*session));
  EXPECT_FALSE(any_sound(render(*session, 1000, 128)));
  ASSERT_TRUE(audition_note_on(*session, 0, 0, 0));
  EXPECT_TRUE(any_sound(render(*session, 128, 128)));
}

}  // namespace
}  // namespace pellowin
