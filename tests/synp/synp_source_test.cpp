// `synp dump`, `synp build` and `synp export` through the command line: text and bytes round trip exactly.
#include <gtest/gtest.h>

#include "song/embedded_song.h"
#include "songtext/song_source.h"
#include "support/retrigger_song.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// Sends songs through the tool from bytes to text and back, and requires the final bytes to equal
// the first. Dumped text is also compared with dump_song_source() called in the test process,
// which ties the command line to the library. Other tests give song source where compiled bytes
// would do, and replace files by standard input and output.
class SynpSource : public SynpTool {};

TEST_F(SynpSource, DumpThenBuildGivesBackTheSameBytes) {
  const std::span<const std::uint8_t> builtin = embedded_song();
  const struct {
    const char* name;
    std::vector<std::uint8_t> song;
  } songs[] = {
      {"built-in", std::vector<std::uint8_t>(builtin.begin(), builtin.end())},
      {"short", test::short_song()},
      {"three blocks", test::three_block_song()},
      {"odd tags, cut instrument list, event lines, trailing bytes", test::odd_song()},
      {"retriggers carrying instrument byte 255", test::retrigger_song(255)},
      {"retriggers carrying instrument byte 64", test::retrigger_song(64)},
  };
  // Each round reuses the same file names, so from the second song on, build has to replace its
  // earlier output.
  for (const auto& s : songs) {
    write_file(path("song.synp"), s.song);
    const ToolRun dump = synp("dump " + path("song.synp"));
    ASSERT_EQ(dump.status, 0) << s.name << ": " << dump.err;
    EXPECT_EQ(dump.err, "") << s.name;
    EXPECT_EQ(dump.out, dump_song_source(s.song)) << s.name;
    write_text(path("song.txt"), dump.out);
    const ToolRun build = synp("build " + path("song.txt") + " -o " + path("again.synp"));
    ASSERT_EQ(build.status, 0) << s.name << ": " << build.err;
    EXPECT_EQ(build.out, "") << s.name;
    // Only warnings: the odd song's Triangle plays straight into the output.
    std::size_t start = 0;
    // Walks standard error line by line and requires the warning mark in each, so silence passes
    // too. A last line without a newline makes find return npos; substr then takes the rest, and
    // start moves to the end to stop the loop.
    while (start < build.err.size()) {
      const std::size_t end = build.err.find('\n', start);
      EXPECT_NE(build.err.substr(start, end - start).find(": warning: "), std::string::npos) << s.name << ": " << build.err;
      start = end == std::string::npos ? build.err.size() : end + 1;
    }
    EXPECT_TRUE(read_file(path("again.synp")) == s.song) << s.name;
  }
}

// The round trip takes its expected text from the same library function, so a fault common to both
// would pass there. These literal pieces pin the text itself.
TEST_F(SynpSource, TheOddSongsDumpShowsWhatANormalSongLeavesOut) {
  write_file(path("odd.synp"), test::odd_song());
  const ToolRun dump = synp("dump " + path("odd.synp"));
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* expected : {"tag SYNP \"snyp\"", "trailing 0a ff 00", "event 0 05", "instrument_count=3"}) {
    EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
  }
}

TEST_F(SynpSource, InfoAndDumpReadSongSourceAsItsCompiledBytes) {
  const std::vector<std::uint8_t> song = test::three_block_song();
  write_file(path("song.synp"), song);
  // The added comment line must leave no trace: the expected output below comes from the compiled
  // bytes, which never contained it.
  write_text(path("song.song"), "# written by hand\n" + dump_song_source(song));
  write_text(path("song.txt"), dump_song_source(song));
  for (const char* command : {"info", "dump"}) {
    const ToolRun bytes = synp(std::string(command) + " " + path("song.synp"));
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    // By the extension, by the content, and on standard input.
    for (const std::string& source : {path("song.song"), path("song.txt"), std::string("-")}) {
      // Standard input needs a redirection, so this case goes through the shell instead of the
      // plain tool call.
      const ToolRun text = source == "-" ? shell(std::string(PELLOWIN_SYNP_BINARY) + " " + command + " - < " + path("song.txt"))
                                         : synp(std::string(command) + " " + source);
      ASSERT_EQ(text.status, 0) << command << " " << source << ": " << text.err;
      EXPECT_EQ(text.err, "") << command << " " << source;
      std::string expected = bytes.out;
      if (std::string(command) == "info") {
        // Only the first line names the file.
        const std::string name = source == "-" ? std::string("standard input") : source;
        // The expected text comes from the run on song.synp, so that path is swapped for the name
        // of the current source. The path has to occur in the info output, or replace throws on
        // the npos position; dump output is compared unchanged.
        expected.replace(expected.find(path("song.synp")), path("song.synp").size(), name);
      }
      EXPECT_EQ(text.out, expected) << command << " " << source;
    }
  }
}

TEST_F(SynpSource, WithoutASongDumpPrintsTheBuiltInOne) {
  const ToolRun dump = synp("dump");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, dump_song_source(embedded_song()));
}

TEST_F(SynpSource, ExportWritesTheBuiltInSongsBytes) {
  const std::span<const std::uint8_t> builtin = embedded_song();
  const std::vector<std::uint8_t> expected(builtin.begin(), builtin.end());
  const ToolRun run = synp("export -o " + path("builtin.synp"));
  ASSERT_EQ(run.status, 0) << run.err;
  // Writing to a file leaves both output streams empty, so a status message on either would fail
  // here.
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(read_file(path("builtin.synp")) == expected);

  const ToolRun piped = synp("export -o -");
  ASSERT_EQ(piped.status, 0);
  // The captured output is a string; converting each char to an unsigned byte keeps values above
  // 127 intact.
  EXPECT_TRUE(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()) == expected);
}

TEST_F(SynpSource, StandardInputAndOutputStandInForFiles) {
  // export | dump - | build - -o -: the built-in song's bytes once more.
  const std::string tool = PELLOWIN_SYNP_BINARY;
  // The shell reports the status of the last command in the pipe, so a failure in export or dump
  // has to show up through build's status or the bytes compared below.
  const ToolRun run = shell(tool + " export -o - | " + tool + " dump - | " + tool + " build - -o -");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::span<const std::uint8_t> builtin = embedded_song();
  EXPECT_TRUE(std::vector<std::uint8_t>(run.out.begin(), run.out.end()) ==
              std::vector<std::uint8_t>(builtin.begin(), builtin.end()));
}

}  // namespace
}  // namespace pellowin
