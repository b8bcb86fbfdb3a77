// `synp info`: tempo, length, instruments in evaluation order, sounding channels, bus chains and the order list.
#include <gtest/gtest.h>

#include "dsp/noise_table.h"
#include "synp/info_command.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// Adds nothing to SynpTool but a suite name. The wrapping test below is a plain TEST, since it
// calls describe_song directly and needs neither the tool nor its directory.
class SynpInfo : public SynpTool {};

// Splits at newlines and drops them. Empty lines inside the text are kept, but a final newline
// adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without a newline the substr above has already taken the rest. Going on would wrap end + 1
    // to 0 and start over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Compares whole lines, so the indentation and the spacing of the columns count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SynpInfo, DescribesTheThreeBlockSong) {
  const std::vector<std::uint8_t> song = test::three_block_song();
  write_file(path("song.synp"), song);
  const ToolRun run = synp("info " + path("song.synp"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = lines_of(run.out);
  // The figures hang together: 64 rows of 367 frames are 23488 frames, about 0.53 s at 44100 a
  // second. The frequencies follow the octaves, 440 * 2^3 = 3520, and seven semitones above 440 *
  // 2^2 give 2637.0205.
  const std::string expected[] = {
      "song          " + path("song.synp") + ", " + std::to_string(song.size()) + " bytes",
      "tempo         600 bpm, speed 2, 367 frames per row",
      "length        1 order of 64 rows = 64 rows, 23488 frames, 0:00.5 (0.53 s)",
      "patterns      1, up to 2 channels, 6 events (3 notes)",
      "order         1 entry: 0",
      "instruments   2",
      // Evaluation order: the inner Sine before the outer one, the filter last.
      "  instrument 0: 4 units: Value Sine Sine LowPass",
      "    #0  Value            note phase",
      "    #1  Sine             octave=2 semitone=7 amplitude=1 frequency=2637.0205  <- #0",
      "    #2  Sine             octave=3 amplitude=1 frequency=3520  <- #0, #1",
      "    #3  LowPass          cutoff=0.4 resonance=0.3 gain=0.5 mix=1  <- #2, filter envelope",
      "  instrument 1: 4 units: Value Saw LfoSine Multiply",
      "    #2  LfoSine          amplitude=0.5 rate=4 phase=0.25 unipolar  <- #0, sample count",
      "    #3  Multiply          <- #1, #2",
      "channels      2 of 32 sounding",
      "  channel 0   volume 0.7  pan 0.25",
      "  channel 1   volume 0.5  pan 0.75  send 0.5 to bus 0",
      "buses         1 send bus and the master bus",
      "  bus 0: Reverb",
      "    Reverb           level=1 pan=0.5 room=0.6 damping=0.5 wet=0.3",
      "  bus 8 (master): SoftClip",
      "    SoftClip         level=1 pan=0.546875",
  };
  // Each line only has to be present, wherever it stands; the evaluation order is checked through
  // the numbers #0 to #3 inside the lines.
  for (const std::string& line : expected) EXPECT_TRUE(has_line(lines, line)) << line << "\n" << run.out;
  // Empty send buses are left out.
  EXPECT_EQ(run.out.find("bus 1"), std::string::npos);
}

TEST_F(SynpInfo, ShowsACutInstrumentListAndTheBuiltInSong) {
  write_file(path("odd.synp"), test::odd_song());
  const ToolRun odd = synp("info " + path("odd.synp"));
  ASSERT_EQ(odd.status, 0) << odd.err;
  const std::vector<std::string> lines = lines_of(odd.out);
  EXPECT_TRUE(has_line(lines, "instruments   3"));
  EXPECT_TRUE(has_line(lines, "  instrument 1: no unit tree (ends the instrument list)")) << odd.out;
  EXPECT_TRUE(has_line(lines, "  instrument 2: no unit tree (ends the instrument list)")) << odd.out;
  EXPECT_TRUE(has_line(lines, "channels      32 of 32 sounding"));
  EXPECT_TRUE(has_line(lines, "order         2 entries: 0 0"));

  const ToolRun builtin = synp("info");
  ASSERT_EQ(builtin.status, 0) << builtin.err;
  EXPECT_EQ(builtin.out.rfind("song          built-in song, ", 0), 0u) << builtin.out;
}

TEST(SongDescription, WrapsALongOrderList) {
  fill_noise_table();
  test::SongBytes s;
  std::vector<std::uint8_t> bytes = test::short_song();
  // The short song with 128 order entries of pattern 0 in place of its one.
  bytes.erase(bytes.end() - 8, bytes.end());
  // The eight bytes dropped were the count and the one entry, four bytes each. The new count has
  // to match the number of entries the loop appends.
  s.append(bytes).i32(128);
  for (int i = 0; i < 128; ++i) s.u32(0);
  LoadError error;
  SongHandle song(load_song(s.bytes(), &error));
  ASSERT_TRUE(song) << describe(error);
  const std::string text = synp::describe_song(*song, "x", s.size());
  const std::vector<std::string> lines = lines_of(text);
  int order_lines = 0, zeros = 0;
  bool in_order = false;
  for (const std::string& line : lines) {
    // The list starts at the line beginning with "order " and goes on through the indented lines
    // after it; an empty line or one that starts in the first column ends it.
    if (line.rfind("order ", 0) == 0)
      in_order = true;
    else if (line.empty() || line[0] != ' ')
      in_order = false;
    if (!in_order) continue;
    ++order_lines;
    EXPECT_LE(line.size(), 100u) << line;
    // Counts each entry by the space before its 0, which works at the start of an indented line as
    // well. The bound i + 1 keeps the look ahead inside the line.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) zeros += line[i] == ' ' && line[i + 1] == '0' ? 1 : 0;
  }
  // 128 entries of a space and a digit need 256 characters, so lines of at most 100 cannot hold
  // them in one.
  EXPECT_GT(order_lines, 1);
  EXPECT_EQ(zeros, 128);
  // 128 * 64 = 8192 rows of 36 frames make 294912 frames, or 6.687 s at 44100 a second: the clock
  // form cuts this to 6.6, the figure in brackets rounds it to 6.69.
  EXPECT_TRUE(has_line(lines, "length        128 orders of 64 rows = 8192 rows, 294912 frames, 0:06.6 (6.69 s)"));
}

}  // namespace
}  // namespace pellowin
