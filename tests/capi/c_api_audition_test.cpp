// The C interface's audition: argument errors, the paused state and a note heard in the next chunk.
#include "pellowin/pellowin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct SongFree {
  void operator()(pellowin_song* s) const { pellowin_song_free(s); }
};
using CSong = std::unique_ptr<pellowin_song, SongFree>;

// One instrument on channel 0, a master clipper, one order entry of 64 rows of 110 frames.
constexpr char kSource[] = R"(song bpm=1000 speed=1
instrument 0 "tone"
  amp attack=1ms decay=50ms release=20ms peak=1 sustain=0.5
  Saw pitch=concert amplitude=0.3
channel 0 volume=0.8
bus 8
  HardClip
pattern 0 channels=1
00 | C-5 00
order 0
)";

CSong compiled_song() {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  pellowin_status status;
  EXPECT_EQ(pellowin_compile_source(kSource, std::strlen(kSource), &bytes, &size, &status), PELLOWIN_OK)
      << status.message;
  CSong song(pellowin_song_load(bytes, size, &status));
  pellowin_free_bytes(bytes);
  EXPECT_TRUE(song) << status.message;
  return song;
}

bool any_sound(const std::vector<std::int16_t>& pcm) {
  return std::any_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s != 0; });
}

TEST(CApiAudition, ArgumentsOutOfRange) {
  CSong song = compiled_song();
  ASSERT_TRUE(song);
  struct Case {
    int channel, instrument, note;
  };
  for (const Case& c : {Case{-1, 0, 0}, Case{32, 0, 0}, Case{0, -1, 0}, Case{0, 1, 0}, Case{0, 0, -1},
                        Case{0, 0, PELLOWIN_MAX_AUDITION_NOTE + 1}}) {
    SCOPED_TRACE(testing::Message() << c.channel << " " << c.instrument << " " << c.note);
    EXPECT_EQ(pellowin_song_note_on(song.get(), c.channel, c.instrument, c.note), PELLOWIN_ERROR_ARGUMENT);
    if (c.instrument == 0) {
      EXPECT_EQ(pellowin_song_note_off(song.get(), c.channel, c.note), PELLOWIN_ERROR_ARGUMENT);
    }
  }
  EXPECT_EQ(pellowin_song_note_on(nullptr, 0, 0, 0), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_note_off(nullptr, 0, 0), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_prepare_audition(nullptr), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_set_paused(nullptr, 1), PELLOWIN_ERROR_ARGUMENT);
  EXPECT_EQ(pellowin_song_paused(nullptr), 0);
  // In range at the edges; a key-off with nothing playing does nothing.
  EXPECT_EQ(pellowin_song_note_off(song.get(), 0, 0), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_prepare_audition(song.get()), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_note_on(song.get(), 31, 0, PELLOWIN_MAX_AUDITION_NOTE), PELLOWIN_OK);
}

// Paused, every chunk comes whole and the position holds, after the song's end too: silence until a
// note is played, the note from the next chunk, and silence again once its release is over.
TEST(CApiAudition, PausedChunksHoldTheNotesAlone) {
  CSong song = compiled_song();
  ASSERT_TRUE(song);
  const std::uint64_t length = pellowin_song_length_frames(song.get());
  std::vector<std::int16_t> pcm(2 * length);
  ASSERT_EQ(pellowin_song_render(song.get(), pcm.data(), length), length);
  ASSERT_EQ(pellowin_song_ended(song.get()), 1);

  ASSERT_EQ(pellowin_song_set_paused(song.get(), 1), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_paused(song.get()), 1);
  std::vector<std::int16_t> chunk(2 * 128, 0x5555);
  ASSERT_EQ(pellowin_song_render(song.get(), chunk.data(), 128), 128u);
  EXPECT_FALSE(any_sound(chunk));
  ASSERT_EQ(pellowin_song_note_on(song.get(), 0, 0, 3), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_render(song.get(), chunk.data(), 128), 128u);
  EXPECT_TRUE(any_sound(chunk));
  ASSERT_EQ(pellowin_song_note_off(song.get(), 0, 3), PELLOWIN_OK);
  std::vector<std::int16_t> release(2 * 4410);  // 100 ms: the 20 ms release is over
  ASSERT_EQ(pellowin_song_render(song.get(), release.data(), 4410), 4410u);
  ASSERT_EQ(pellowin_song_render(song.get(), chunk.data(), 128), 128u);
  EXPECT_FALSE(any_sound(chunk));
  EXPECT_EQ(pellowin_song_frame(song.get()), length);

  ASSERT_EQ(pellowin_song_set_paused(song.get(), 0), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_render(song.get(), chunk.data(), 128), 0u);
}

}  // namespace
