// The live player's display: within 80 columns whatever it shows, the keys of the channels, meters from the mix.
#include <gtest/gtest.h>

#include "dsp/noise_table.h"
#include "sequencer/render_cycle.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "synp/play_screen.h"

namespace pellowin {
namespace {

TEST(PlayScreen, EveryLineFitsEightyColumns) {
  fill_noise_table();
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song) << describe(error);
  // Into the climax, where 13 channels and every kind of event sound.
  song->position = SongPosition{58, 0, 0};
  std::vector<std::int16_t> out(2 * 11028);
  synp::BlockMeter meter;
  render_block(*song, out.data(), 11028);
  synp::measure_block(*song, 11028, meter);
  EXPECT_GT(meter.peak[0], 0.0f);
  EXPECT_LT(meter.peak[0], 1.0f);
  EXPECT_GT(meter.activity[0], 0.0f);  // the kick

  synp::ScreenState s;
  s.song = song.get();
  s.heard = &meter;
  s.position = song->position;
  s.song_frame = 58ull * 64 * 1837;
  s.song_frames = 10110848;
  s.held_peak[0] = s.held_peak[1] = 1.0f;
  s.clip_lit = s.paused = s.looping = s.watching = s.show_pattern = s.show_keys = true;
  s.loop_first = 58;
  s.loop_last = 77;
  s.muted = 1u << 3;
  s.solo = 1u << 5;
  s.message = "the last good version plays on; the saved source: " + std::string(200, 'x');
  const std::vector<std::string> lines = synp::screen_lines(s);
  // Position, two meters, 13 channels in 7 lines, the pattern's head and 8 rows, status, 3 lines of keys.
  EXPECT_EQ(lines.size(), 1u + 2 + 7 + 9 + 1 + 3);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(lines[0].find("order 58/85"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("loop 58-77"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("CLIP"), std::string::npos) << lines[1];
  // Channel 3 muted, channel 5 soloed, the others quiet under the solo.
  EXPECT_NE(lines[4].find(" 3 4 M"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find(" 5 6 S"), std::string::npos) << lines[5];
  EXPECT_NE(lines[3].find(" 0 1 -"), std::string::npos) << lines[3];
}

TEST(PlayScreen, EveryChannelHasItsOwnKeyAndNoneTakesACommand) {
  std::string seen;
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    const char key = synp::channel_key(c);
    EXPECT_EQ(synp::channel_of_key(key), c);
    EXPECT_EQ(seen.find(key), std::string::npos) << key;
    seen += key;
  }
  for (const char command : {' ', '0', 'l', 'q', 's', '?'}) EXPECT_EQ(synp::channel_of_key(command), -1) << command;
  EXPECT_EQ(synp::channel_key(0), '1');
  EXPECT_EQ(synp::channel_key(9), 'a');
}

TEST(PlayScreen, DecibelsOfAPeak) {
  EXPECT_EQ(synp::format_decibels(1.0f), "0.0");
  EXPECT_EQ(synp::format_decibels(0.5f), "-6.0");
  EXPECT_EQ(synp::format_decibels(0.0f), "-inf");
}

}  // namespace
}  // namespace pellowin
