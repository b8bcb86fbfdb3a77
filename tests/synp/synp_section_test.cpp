// synp render --from/--to/--mute/--solo and song source input, against songs edited by hand to the same effect.
#include <gtest/gtest.h>

#include <regex>

#include "song/embedded_song.h"
#include "songtext/song_source.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// 367 frames a row, 23488 a position, 30 rows a block. Channels 0 and 1 share instrument 0,
// whose EnvelopeGain keeps an envelope per voice slot; channel 2 alone plays instrument 1
// and sends to bus 0. Channel 0's first voice ends in the first block and leaves slot 0
// free for channel 1's note of the second block; channel 0's next note, in the third,
// releases slot 0's EnvelopeGain (a new note releases the slot of the voice it replaces,
// ended or not), which cuts channel 1's note short. So channel 1 sounds as it does only
// while channel 0 plays on.
constexpr const char* kThreeChannels = R"(song bpm=600 speed=2
instrument 0 "shared"
  amp    attack=0.01 decay=0.001 release=0.05 peak=1 sustain=0.8
  EnvelopeGain p0=200 p1=2000 p2=100 p3=1 p4=0.8
    first: Sine octave=3
instrument 1 "own"
  amp    attack=0.01 decay=0.001 release=0.001 peak=1 sustain=0.6
  LowPass p0=0.3 p1=0.5 p2=0.5 p4=1
    first: Saw octave=4
channel 0 volume=0.5 pan=0.7
channel 1 volume=0.6 pan=0.3
channel 2 volume=0.5 pan=0.5 send_level=0.4 send_bus=0
bus 0
  Reverb p0=0.8 p1=0.5 p2=0.5 p3=1 p4=1
bus 8
  SoftClip pan=0.546875
pattern 0 channels=3
00  | C-5 00 | ...    | A-4 01
02  | off    | ...    | ...
08  | ...    | ...    | off
16  | ...    | ...    | C-5 01
34  | ...    | E-5 00 | ...
62  | G-5 00 | ...    | off
pattern 1 channels=3
00  | A-5 00 | ...    | E-5 01
24  | off    | C-6 00 | off
pattern 2 channels=3
00  | ...    | ...    | B-4 01
order 0 1 2 1
)";

// The source with one channel line replaced.
std::string with_channel(std::string source, int channel, const std::string& settings) {
  const std::regex line("channel " + std::to_string(channel) + " [^\n]*");
  return std::regex_replace(source, line, "channel " + std::to_string(channel) + " " + settings);
}

class SynpSection : public SynpTool {
 protected:
  // Renders `args` to a raw file and returns its bytes; fails the test on a non-zero status.
  std::vector<std::uint8_t> render(const std::string& args) {
    std::filesystem::remove(path("out.raw"));
    const ToolRun run = synp("render " + args + " -q -o " + path("out.raw"));
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    return read_file(path("out.raw"));
  }
  std::vector<std::uint8_t> render_source(const std::string& source, const std::string& args = "") {
    write_text(path("song.song"), source);
    return render(path("song.song") + " " + args);
  }
};

TEST_F(SynpSection, FromAndToEqualTheSongWithOnlyThosePositionsInItsOrderList) {
  const struct {
    const char* args;
    const char* order;
  } cases[] = {
      {"--from 1 --to 2", "order 1 2"},
      {"--from 2", "order 2 1"},
      {"--to 0", "order 0"},
      {"--from 3 --to 3", "order 1"},
  };
  const std::vector<std::uint8_t> whole = render_source(kThreeChannels);
  for (const auto& c : cases) {
    const std::string edited = std::regex_replace(std::string(kThreeChannels), std::regex("order 0 1 2 1"), c.order);
    const std::vector<std::uint8_t> expected = render_source(edited);
    const std::vector<std::uint8_t> got = render_source(kThreeChannels, c.args);
    ASSERT_FALSE(expected.empty()) << c.args;
    EXPECT_TRUE(got == expected) << c.args << ": " << got.size() << " bytes against " << expected.size();
  }
  // Starting afresh is not the same as cutting the whole render: voices and echoes of
  // position 0 would still sound in position 1.
  const std::vector<std::uint8_t> from_one = render_source(kThreeChannels, "--from 1 --to 1");
  ASSERT_EQ(from_one.size(), 23488u * 4);
  EXPECT_FALSE(std::equal(from_one.begin(), from_one.end(), whole.begin() + 23488 * 4));
}

TEST_F(SynpSection, FromAndToOnTheBuiltInSong) {
  // Order positions 84 and 85 of the built-in song, against its source with the order list cut to them.
  const std::string source = dump_song_source(embedded_song());
  ASSERT_FALSE(source.empty());
  const std::vector<std::uint8_t> bytes(embedded_song().begin(), embedded_song().end());
  const std::vector<std::uint8_t> got = render("--from 84 --to 85");
  write_file(path("builtin.synp"), bytes);
  const std::vector<std::uint8_t> same = render(path("builtin.synp") + " --from 84");
  EXPECT_EQ(got.size(), 2u * 64 * 1837 * 4);
  EXPECT_TRUE(got == same);
  // The same positions as the only two entries of the order list.
  std::smatch m;
  const std::string order_text = source.substr(source.find("\norder "));
  std::vector<std::string> entries;
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(order_text.begin(), order_text.end(), number); it != std::sregex_iterator();
       ++it) {
    entries.push_back(it->str());
  }
  ASSERT_EQ(entries.size(), 86u);
  const std::string edited = source.substr(0, source.find("\norder ")) + "\norder " + entries[84] + " " + entries[85] + "\n";
  EXPECT_TRUE(render_source(edited) == got);
}

TEST_F(SynpSection, MuteAndSoloWithoutSharedInstrumentsEqualVolumeZeroAndNoSend) {
  // Channel 2 plays an instrument of its own and sends to bus 0.
  const std::vector<std::uint8_t> silent2 =
      render_source(with_channel(kThreeChannels, 2, "volume=0 pan=0.5 send_level=0 send_bus=-1"));
  const std::vector<std::uint8_t> whole = render_source(kThreeChannels);
  EXPECT_FALSE(silent2 == whole);
  for (const char* args : {"--mute 2", "--mute 2,2", "--solo 0-1", "--solo 0,1 --mute 2", "--mute 2-2 --to 3"}) {
    EXPECT_TRUE(render_source(kThreeChannels, args) == silent2) << args;
  }
  // Only channel 2: the shared instrument's channels both silent.
  const std::vector<std::uint8_t> only2 = render_source(
      with_channel(with_channel(kThreeChannels, 0, "volume=0"), 1, "volume=0"));
  EXPECT_TRUE(render_source(kThreeChannels, "--solo 2") == only2);
  EXPECT_TRUE(render_source(kThreeChannels, "--mute 0,1") == only2);
}

TEST_F(SynpSection, AMutedChannelStillPlaysItsSharedInstrument) {
  // Channel 0 at volume 0 with a send level but no send bus: it plays on and adds nothing.
  const std::vector<std::uint8_t> running_unheard =
      render_source(with_channel(kThreeChannels, 0, "volume=0 pan=0.7 send_level=0.5 send_bus=-1"));
  // Channel 0 with neither volume nor send: frozen, its events never applied.
  const std::vector<std::uint8_t> frozen = render_source(with_channel(kThreeChannels, 0, "volume=0 pan=0.7"));
  const std::vector<std::uint8_t> muted = render_source(kThreeChannels, "--mute 0");
  EXPECT_TRUE(render_source(kThreeChannels, "--solo 1-2") == muted);
  EXPECT_TRUE(muted == running_unheard);
  // The fixture has teeth: a channel that stopped playing would change how channel 1 sounds.
  EXPECT_FALSE(frozen == running_unheard);
  EXPECT_FALSE(muted == render_source(kThreeChannels));
}

TEST_F(SynpSection, SourceInputAndBadRanges) {
  // Song source compiles as synp build compiles it, by extension or by content.
  write_text(path("song.song"), kThreeChannels);
  write_text(path("song.txt"), kThreeChannels);
  ASSERT_EQ(synp("build " + path("song.song") + " -o " + path("song.synp")).status, 0);
  const std::vector<std::uint8_t> expected = render(path("song.synp"));
  EXPECT_TRUE(render(path("song.song")) == expected);
  EXPECT_TRUE(render(path("song.txt")) == expected);

  write_text(path("bad.song"), "song bpm=600\ninstrument 0 \"x\"\n  Sine octave=banana\n");
  const ToolRun build = synp("build " + path("bad.song") + " -o " + path("bad.synp"));
  const ToolRun rendered = synp("render " + path("bad.song") + " -o " + path("bad.raw"));
  const ToolRun played = synp("play " + path("bad.song"));
  EXPECT_EQ(build.status, 1);
  EXPECT_TRUE(test::is_one_line(build.err)) << build.err;
  for (const ToolRun& run : {rendered, played}) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, build.err);
  }
  EXPECT_FALSE(std::filesystem::exists(path("bad.raw")));

  const struct {
    const char* args;
    int status;
    const char* says;
  } bad[] = {
      {"--from 4", 1, "--from 4 lies beyond the song's last order position, 3"},
      {"--to 9", 1, "--to 9 lies beyond the song's last order position, 3"},
      {"--from 3 --to 1", 1, "--from 3 comes after --to 1"},
      {"--from x", 2, "\"x\" is not an order position"},
      {"--mute 32", 2, "\"32\" in \"32\" is not a channel"},
      {"--solo 3-1", 2, "\"3-1\" in \"3-1\" is not a channel"},
      {"--mute 1,", 2, "ends with a comma"},
  };
  for (const auto& b : bad) {
    for (const char* command : {"render", "play"}) {
      const std::string out = std::string(command) == "render" ? " -o " + path("x.raw") : "";
      const ToolRun run = synp(std::string(command) + " " + path("song.song") + " " + b.args + out);
      EXPECT_EQ(run.status, b.status) << command << " " << b.args;
      EXPECT_NE(run.err.find(b.says), std::string::npos) << command << " " << b.args << ": " << run.err;
      EXPECT_TRUE(test::is_one_line(run.err)) << run.err;
    }
  }
}

}  // namespace
}  // namespace pellowin
