// Every synp command's failures: one line on standard error, status 1 (2 for usage), no output file left behind.
#include <gtest/gtest.h>

#include "pellowin/pellowin.h"
#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// The directory holds one input for each way to fail: a song cut short, a song with a bad unit, a
// text that does not compile, and directories standing where files are expected. Beside them lie a
// valid song and a valid text, so that a case can fail at its output or its device alone.
class SynpErrors : public SynpTool {
 protected:
  void SetUp() override {
    SynpTool::SetUp();
    write_file(path("song.synp"), test::short_song());
    std::vector<std::uint8_t> truncated = test::short_song();
    // The entry takes four bytes and ends the file, so one byte of it is left for the loader to
    // stumble over.
    truncated.erase(truncated.end() - 3, truncated.end());  // the order entry is cut short
    write_file(path("truncated.synp"), truncated);
    std::vector<std::uint8_t> bad_unit = test::short_song();
    // kFirstNodeOffset is declared further down; a member function's body may use it because the
    // class is complete there.
    bad_unit[kFirstNodeOffset] = 38;  // no such unit type
    write_file(path("bad_unit.synp"), bad_unit);
    write_text(path("bad.txt"), "song bpm=120\n\ninstrument 0\n  Sine octave=x\n");
    // This text compiles, so a build from it can fail only where it writes.
    write_text(path("good.txt"), dump_song_source(test::short_song()));
    std::filesystem::create_directory(path("folder"));
    // A directory with a .wav name gets past the choice of format by extension and fails when it
    // is opened for writing.
    std::filesystem::create_directory(path("taken.wav"));
    // The "!" replaces any earlier definition of the default device. The test needs a machine
    // without a card 31, or opening it could succeed.
    write_text(path("none.conf"), "pcm.!default { type hw card 31 device 0 }\n");
  }
  // The first unit node of short_song: header 12, "INST" and count 8, envelopes 64, "DAG " 4.
  static constexpr std::size_t kFirstNodeOffset = 12 + 8 + 64 + 4;

  // Loads the same file in this process and returns the loader's own description of the error. The
  // expected messages are built from it, so rewording a loader error does not break the table,
  // while a command that drops or alters the reason still fails.
  static std::string load_reason(const std::string& file) {
    LoadError error;
    Song* song = load_song(read_file(file), &error);
    free_song(song);
    return describe(error);
  }
};

TEST_F(SynpErrors, FailuresNameWhatAndWhereInOneLine) {
  const std::string trunc_reason = load_reason(path("truncated.synp"));
  const std::string unit_reason = load_reason(path("bad_unit.synp"));
  // These two checks keep the table honest: if a damaged file loaded after all, or its reason lost
  // the position, the comparisons below would prove little. For the bad unit the position is known
  // exactly, 12 + 8 + 64 + 4 = 88.
  ASSERT_NE(trunc_reason.find(" at byte "), std::string::npos) << trunc_reason;
  ASSERT_NE(unit_reason.find(" at byte " + std::to_string(kFirstNodeOffset)), std::string::npos) << unit_reason;
  const std::string missing = path("missing.synp");
  const std::string folder = path("folder");
  const std::string song = path("song.synp");
  // The variable makes ALSA read this file as its configuration. The play cases with unreadable
  // songs run under it too and still expect the song's error, so a bad song has to be reported
  // ahead of a missing device.
  const std::string no_device = "ALSA_CONFIG_PATH=" + path("none.conf");
  // Each case breaks one thing, except the build of bad.txt into a missing directory, which breaks
  // two and expects the compile error. /dev/full opens normally and refuses the data, so it
  // reaches the write errors that a bad path cannot.
  const struct {
    // The text goes through a shell, as the case with a redirection needs, so characters special
    // to the shell have their usual effect here.
    std::string args;
    std::string env;
    std::string err;  // the whole message, or its start when it ends in "..."
  } cases[] = {
      // Songs that cannot be read or loaded, for every command that reads one.
      {"render " + missing + " -o " + path("o.raw"), "",
       "synp: " + missing + ": cannot open: No such file or directory"},
      {"render " + folder + " -o " + path("o.raw"), "", "synp: " + folder + ": cannot read: Is a directory"},
      {"render " + path("truncated.synp") + " -o " + path("o.wav"), "",
       "synp: " + path("truncated.synp") + ": " + trunc_reason},
      {"render " + path("bad_unit.synp") + " -o " + path("o.flac"), "",
       "synp: " + path("bad_unit.synp") + ": " + unit_reason},
      {"info " + missing, "", "synp: " + missing + ": cannot open: No such file or directory"},
      {"info " + folder, "", "synp: " + folder + ": cannot read: Is a directory"},
      {"info " + path("bad_unit.synp"), "", "synp: " + path("bad_unit.synp") + ": " + unit_reason},
      {"info " + path("bad.txt"), "", "synp: " + path("bad.txt") + ": 4:15: octave: expected a number, found 'x'"},
      {"dump " + missing, "", "synp: " + missing + ": cannot open: No such file or directory"},
      {"dump " + path("bad.txt"), "", "synp: " + path("bad.txt") + ": 4:15: octave: expected a number, found 'x'"},
      {"dump " + folder, "", "synp: " + folder + ": cannot read: Is a directory"},
      {"dump " + path("truncated.synp"), "", "synp: " + path("truncated.synp") + ": " + trunc_reason},
      {"play " + missing, no_device, "synp: " + missing + ": cannot open: No such file or directory"},
      {"play " + folder, no_device, "synp: " + folder + ": cannot read: Is a directory"},
      {"play " + path("truncated.synp"), no_device, "synp: " + path("truncated.synp") + ": " + trunc_reason},
      {"play " + song, no_device, "synp: cannot open the audio output device: ALSA \"default\" device: ..."},
      {"build " + missing + " -o " + path("o.synp"), "",
       "synp: " + missing + ": cannot open: No such file or directory"},
      {"build " + folder + " -o " + path("o.synp"), "", "synp: " + folder + ": cannot read: Is a directory"},
      {"build " + path("bad.txt") + " -o " + path("o.synp"), "",
       "synp: " + path("bad.txt") + ": 4:15: octave: expected a number, found 'x'"},
      // Outputs that cannot be written.
      {"render " + song + " -o " + path("no/dir/o.raw"), "",
       "synp: " + path("no/dir/o.raw") + ": cannot open for writing: No such file or directory"},
      {"render " + song + " -o " + path("taken.wav"), "",
       "synp: " + path("taken.wav") + ": cannot open for writing: Is a directory"},
      {"render " + song + " -o /dev/full --format raw", "", "synp: /dev/full: cannot write: No space left on device"},
      {"render " + song + " -o " + path("o.mp3"), "",
       "synp: " + path("o.mp3") + ": unknown output format; name the file .wav, .flac or .raw, or give --format"},
      {"render " + song + " -o " + path("noext"), "", "synp: " + path("noext") + ": unknown output format; ..."},
      {"render " + song + " -o - --format flac", "",
       "synp: standard output: flac output needs a file; standard output takes raw only"},
      {"build " + path("bad.txt") + " -o " + path("no/dir/o.synp"), "", "synp: " + path("bad.txt") + ": 4:15: ..."},
      {"build " + path("good.txt") + " -o " + path("no/dir/o.synp"), "",
       "synp: " + path("no/dir/o.synp") + ": cannot open for writing: No such file or directory"},
      {"build " + path("good.txt") + " -o " + folder, "",
       "synp: " + folder + ": cannot open for writing: Is a directory"},
      {"export -o " + path("no/dir/o.synp"), "",
       "synp: " + path("no/dir/o.synp") + ": cannot open for writing: No such file or directory"},
      {"export -o " + folder, "", "synp: " + folder + ": cannot open for writing: Is a directory"},
      {"export -o /dev/full", "", "synp: /dev/full: cannot write: No space left on device"},
      {"dump > /dev/full", "", "synp: standard output: cannot write: No space left on device"},
  };
  for (const auto& c : cases) {
    const ToolRun run = synp(c.args, c.env);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_TRUE(test::is_one_line(run.err)) << c.args << "\n" << run.err;
    // The size test comes first because size() - 3 would wrap around for a shorter text and
    // compare would throw. From "4:15: ..." the part up to and including the space is compared.
    const bool prefix = c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0;
    if (prefix) {
      EXPECT_EQ(run.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << c.args << "\n" << run.err;
    } else {
      // Without the dots the whole of standard error has to match, including its single newline.
      EXPECT_EQ(run.err, c.err + "\n") << c.args;
    }
  }
  // Nothing was written where a command failed.
  for (const char* name : {"o.raw", "o.wav", "o.flac", "o.synp", "o.mp3", "noext"}) {
    // The cases share one directory and reuse these names, so one look at the end covers them all;
    // a file left by any case would still be there. The directories folder and taken.wav are
    // missing from the list because SetUp makes them.
    EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
  }
}

TEST_F(SynpErrors, UsageErrorsExitWithTwoAndOneLine) {
  const std::string song = path("song.synp");
  // Only the start of each message is fixed; a bare "synp render: " checks just which command
  // complains. The frame counts try zero, a negative, a fraction, hexadecimal and
  // 18446744073709551616, which is 2 to the 64th and so one more than a 64-bit unsigned number can
  // hold.
  const struct {
    std::string args;
    std::string err_start;
  } cases[] = {
      {"", "synp: a command is needed: "},
      {"rendr " + song, "synp: unknown command 'rendr'"},
      {"--bogus", "synp: "},
      {"render " + song, "synp render: --output is required"},
      {"render " + song + " " + song + " -o " + path("o.raw"), "synp render: The following argument was not expected"},
      {"render -o " + path("o.raw") + " --frames 0", "synp render: --frames: must be at least 1 frame"},
      {"render -o " + path("o.raw") + " --frames -5", "synp render: "},
      {"render -o " + path("o.raw") + " --frames 1.5",
       "synp render: --frames: must be a whole number of frames, not 1.5"},
      {"render -o " + path("o.raw") + " --frames 0x10",
       "synp render: --frames: must be a whole number of frames, not 0x10"},
      {"render -o " + path("o.raw") + " --frames 18446744073709551616",
       "synp render: --frames: must be a whole number"},
      {"render -o " + path("o.raw") + " --frames", "synp render: "},
      {"render -o " + path("o.raw") + " --format mp3", "synp render: --format: must be raw, wav or flac, not mp3"},
      {"info " + song + " " + song, "synp info: The following argument was not expected"},
      {"dump --frames 3", "synp dump: "},
      {"build " + path("bad.txt"), "synp build: --output is required"},
      {"build -o " + path("o.synp"), "synp build: SOURCE is required"},
      {"export", "synp export: --output is required"},
      {"export " + song + " -o " + path("o.synp"), "synp export: The following argument was not expected"},
      {"play " + song + " --frames 10", "synp play: "},
  };
  for (const auto& c : cases) {
    const ToolRun run = synp(c.args);
    // Status 2 sets a wrong command line apart from the failures above, which give 1.
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_TRUE(test::is_one_line(run.err)) << c.args << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << c.args << "\n" << run.err;
    // As the message is a single line, the newline in the pattern means that it ends with the
    // pointer to --help.
    EXPECT_NE(run.err.find("--help)\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  // Several cases name an output and are wrong only in another argument, so a file here would mean
  // that work began before the whole command line was checked.
  EXPECT_FALSE(std::filesystem::exists(path("o.raw")));
  EXPECT_FALSE(std::filesystem::exists(path("o.synp")));
}

TEST_F(SynpErrors, HelpAndVersionSucceedOnStandardOutput) {
  const ToolRun version = synp("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("synp ") + PELLOWIN_VERSION_STRING + "\n");
  // The empty name asks for the help of synp itself; the text looked for is then just "synp ".
  for (const char* command : {"", "render", "play", "info", "dump", "build", "export"}) {
    const ToolRun help = synp(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.err, "") << command;
    EXPECT_NE(help.out.find(std::string("synp ") + command), std::string::npos) << command << "\n" << help.out;
  }
}

}  // namespace
}  // namespace pellowin
