// The live player's display: within the terminal whatever it shows, the keys of the channels, meters from the mix.
#include <gtest/gtest.h>

#include <memory>

#include "sequencer/song_session.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "synp/play_screen.h"

namespace pellowin {
namespace {

TEST(PlayScreen, EveryLineFitsTheTerminalAndTheMessageIsWhole) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(embedded_song(), &error, Residency::OnDemand);
  ASSERT_TRUE(session) << describe(error);
  // Into the climax, where 13 channels and every kind of event sound.
  ASSERT_TRUE(restart_session(*session, 58));
  std::vector<std::int16_t> out(2 * 11028);
  synp::BlockMeter meter;
  ASSERT_EQ(render_session(*session, out.data(), 11028), 11028u);
  synp::take_levels(session_levels(*session), meter);
  EXPECT_GT(meter.peak[0], 0.0f);
  EXPECT_LT(meter.peak[0], 1.0f);
  EXPECT_GT(meter.activity[0], 0.0f);  // the kick
  const Song* song = &session_song(*session);

  synp::ScreenState s;
  s.song = song;
  s.heard = &meter;
  s.position = song->position;
  s.position.row = 20;
  s.song_frame = 58ull * 64 * 1837;
  s.song_frames = 10110848;
  s.held_peak[0] = s.held_peak[1] = 1.0f;
  s.clip_lit = s.paused = s.looping = s.watching = s.show_pattern = s.show_keys = true;
  s.loop_first = 58;
  s.loop_last = 77;
  s.muted = 1u << 3;
  s.solo = 1u << 5;
  const std::string message = "the last good version plays on; the saved source: 12:7: " + std::string(150, 'x') +
                              " and the end of the message";
  s.message = message;
  // The channels with events in the playing pattern.
  const Pattern& pattern = pattern_at(*song, song->order[58]);
  int with_events = 0;
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    with_events += std::any_of(pattern.events[c], pattern.events[c] + kRowsPerPattern,
                               [](const PatternEvent& e) { return e.command != 0; });
  }
  ASSERT_GE(with_events, 12);

  const struct {
    int columns, rows;
    int pattern_rows;  // expected
  } sizes[] = {{80, 0, 8}, {80, 50, 31}, {44, 40, 12}, {200, 40, 23}};
  for (const auto& size : sizes) {
    s.columns = size.columns;
    s.rows = size.rows;
    const std::vector<std::string> lines = synp::screen_lines(s);
    const std::string at = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    for (const std::string& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(size.columns)) << at << ": " << line;
    // A known height is filled to its last line but one.
    if (size.rows > 0) {
      EXPECT_EQ(lines.size(), static_cast<std::size_t>(size.rows - 1)) << at;
    }
    EXPECT_NE(lines[0].find("order 58/85"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("CLIP"), std::string::npos) << at << ": " << lines[1];
    // Channel 3 muted, channel 5 soloed, the others quiet under the solo.
    const auto shows = [&](const std::string& text) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(shows(" 0 1 -") && shows(" 3 4 M") && shows(" 5 6 S")) << at;

    // The pattern: its head, then its rows down to the message, the playing row marked.
    const auto head = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("#  ", 0) == 0; });
    ASSERT_NE(head, lines.end()) << at;
    const auto status = std::find_if(head, lines.end(), [](const std::string& l) { return l.rfind(" the last", 0) == 0; });
    EXPECT_EQ(status - head - 1, size.pattern_rows) << at;
    EXPECT_EQ(std::count_if(head, status, [](const std::string& l) { return l.rfind("20>", 0) == 0; }), 1) << at;
    // The channels shown and those counted as hidden make all that have events.
    int shown = 0;
    for (std::size_t i = head->find(" ch"); i != std::string::npos; i = head->find(" ch", i + 1)) ++shown;
    int hidden = 0;
    const std::size_t plus = head->find(" | +");
    if (plus != std::string::npos) hidden = std::stoi(head->substr(plus + 4));
    EXPECT_EQ(shown + hidden, with_events) << at << ": " << *head;
    EXPECT_EQ(hidden > 0, size.columns <= 80) << at << ": " << *head;

    // The message whole, wrapped at its spaces (a word longer than a line broken), then the keys.
    std::string shown_message;
    auto line = status;
    for (; line != lines.end() && line->rfind("keys:", 0) != 0; ++line) {
      ASSERT_EQ(line->rfind(" ", 0), 0u) << *line;
      shown_message += line->substr(1);
    }
    std::string unspaced = message;
    unspaced.erase(std::remove(unspaced.begin(), unspaced.end(), ' '), unspaced.end());
    shown_message.erase(std::remove(shown_message.begin(), shown_message.end(), ' '), shown_message.end());
    EXPECT_EQ(shown_message, unspaced) << at;
    EXPECT_EQ(lines.end() - line, 3) << at;
  }
}

TEST(PlayScreen, WrapsTextAtSpacesAndBreaksOnlyLongerWords) {
  const struct {
    const char* text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"a bb ccc dd", 7, {" a bb", " ccc dd"}},
      {"abcdefghij k", 5, {" abcd", " efgh", " ij k"}},
      {"fits", 80, {" fits"}},
      {"", 10, {" "}},
  };
  for (const auto& c : cases) EXPECT_EQ(synp::wrap_text(c.text, c.width, " "), c.lines) << c.text;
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
