// `synp check` and the warnings of `synp build`: listed with their places, status 1 only with --strict.
#include <gtest/gtest.h>

#include "songtext/song_source.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// Two warnings: a Triangle straight into the output (line 3) and an order entry naming no pattern (line 9).
constexpr const char* kWarnedSong = R"(song bpm=120 speed=2
instrument 0
  Triangle octave=3
channel 0 volume=0.5
bus 8
  SoftClip
pattern 0 channels=1
00  | A-4 00
order 0 1
)";

// Both songs are written before each test and differ only in the two places that warn: the
// Triangle becomes a Sine and the second order entry names pattern 0. A test can therefore blame a
// change in status or output on the warnings alone.
class SynpCheck : public SynpTool {
 protected:
  void SetUp() override {
    SynpTool::SetUp();
    write_text(path("warned.song"), kWarnedSong);
    std::string clean = kWarnedSong;
    // The counts 8 and 9 are the lengths of the replaced texts. Were either text missing from the
    // song, find would return npos and replace would throw, so an edit to kWarnedSong has to keep
    // both.
    clean.replace(clean.find("Triangle"), 8, "Sine");
    clean.replace(clean.find("order 0 1"), 9, "order 0 0");
    write_text(path("clean.song"), clean);
  }
};

TEST_F(SynpCheck, ListsTheWarningsAndFailsOnlyWhenStrict) {
  const std::string song = path("warned.song");
  const ToolRun run = synp("check " + song);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // rfind with position 0 matches only at the very start, so this warning has to come first; the
  // wording after the prefix is left open.
  ASSERT_EQ(run.out.rfind(song + ": 3:3: warning: Triangle runs between 0 and its amplitude", 0), 0u) << run.out;
  // The leading newline ties the match to the start of a line. Entries count from 0, so entry 1 is
  // the last character of "order 0 1", in column 9.
  EXPECT_NE(run.out.find("\n" + song + ": 9:9: warning: order entry 1 names pattern 1, which is not written"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  // With the final newline checked above, two newlines mean two lines and no summary after them.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);

  const ToolRun strict = synp("check --strict " + song);
  EXPECT_EQ(strict.status, 1);
  // --strict changes the status only; the listing stays the same to the byte.
  EXPECT_EQ(strict.out, run.out);

  // Under --strict one warning would give status 1, so the song shipped in the source tree has to
  // stay free of warnings as well.
  for (const std::string& clean : {path("clean.song"), std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.song"}) {
    const ToolRun quiet = synp("check --strict " + clean);
    EXPECT_EQ(quiet.status, 0) << clean << ": " << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "") << clean;
  }
}

TEST_F(SynpCheck, ASynpFileIsCheckedAsItsDump) {
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(build_song_source(kWarnedSong, bytes));
  write_file(path("warned.synp"), bytes);
  const ToolRun run = synp("check " + path("warned.synp"));
  EXPECT_EQ(run.status, 0) << run.err;
  // The line of the dump that holds the Triangle.
  const std::string dump = dump_song_source(bytes);
  // The dump sets its own line numbers, so the expected one is counted from it. The match begins
  // at the two spaces of indentation, which puts the unit itself in column 3.
  const std::size_t at = dump.find("  Triangle");
  ASSERT_NE(at, std::string::npos) << dump;
  const auto line = 1 + std::count(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  EXPECT_EQ(run.out.rfind(path("warned.synp") + " (as synp dump prints it): " + std::to_string(line) +
                              ":3: warning: Triangle",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  // And the built-in song, without a SONG.
  const ToolRun builtin = synp("check --strict");
  EXPECT_EQ(builtin.status, 0) << builtin.out << builtin.err;
  EXPECT_EQ(builtin.out + builtin.err, "");
}

TEST_F(SynpCheck, ASongThatDoesNotCompileIsAnError) {
  write_text(path("bad.song"), "instrument 0\n  Sine octave=x\n");
  for (const char* strict : {"", "--strict "}) {
    const ToolRun run = synp(std::string("check ") + strict + path("bad.song"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "synp: " + path("bad.song") + ": 2:15: octave: expected a number, found 'x'\n");
  }
}

TEST_F(SynpCheck, BuildPrintsTheWarningsAndWritesTheSameBytes) {
  const ToolRun run = synp("build " + path("warned.song") + " -o " + path("warned.synp"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const ToolRun check = synp("check " + path("warned.song"));
  // Each warning of check, on standard error after "synp: ".
  std::string expected;
  std::size_t start = 0;
  while (start < check.out.size()) {
    const std::size_t end = check.out.find('\n', start);
    // The length end + 1 - start keeps the newline with its line. The loop relies on the last
    // warning ending in one too.
    expected += "synp: " + check.out.substr(start, end + 1 - start);
    start = end + 1;
  }
  EXPECT_EQ(run.err, expected);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(build_song_source(kWarnedSong, bytes));
  // The warnings leave no trace in the compiled song: the file equals what the library builds from
  // the same text.
  EXPECT_TRUE(read_file(path("warned.synp")) == bytes);
}

}  // namespace
}  // namespace pellowin
