// The warnings about song source: each fires where its fault is and names the fix, none changes
// the bytes, and the built-in song's source draws none.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "songtext/song_source.h"

namespace pellowin {
namespace {

// A small song in parts, each replaced by a case: with the parts as given here it draws no warning.
struct Fixture {
  // The parts make nine lines when joined: song 1, instrument 2 and 3, channel 4, bus 5 and 6,
  // pattern 7, rows 8, order 9. The line numbers in the expected warnings count on this, so a part
  // that grows by a line moves all that follow.
  std::string song = "song bpm=120 speed=2";
  std::string instruments = "instrument 0 \"tone\"\n  Sine octave=3";
  std::string channels = "channel 0 volume=0.5";
  std::string buses = "bus 8\n  SoftClip pan=0.546875";
  // The second column is declared but stays empty. It would play on channel 1, which is not
  // written, so a note put there draws a warning while the bare dots do not.
  std::string rows = "00  | A-4 00 | ...";
  std::string order = "order 0";

  std::string text() const {
    return song + "\n" + instruments + "\n" + channels + "\n" + buses + "\npattern 0 channels=2\n" + rows + "\n" +
           order + "\n";
  }
};

// Several warnings would be joined by newlines before the comparison, so `expected` also rules out
// additional ones.
struct Case {
  const char* name;
  Fixture fixture;
  const char* expected;  // the whole warning as describe() gives it; empty for none
};

std::vector<SourceWarning> warnings_of(const std::string& text, std::vector<std::uint8_t>* bytes = nullptr) {
  std::vector<std::uint8_t> out;
  SourceError error;
  std::vector<SourceWarning> warnings;
  // A warning must not fail the build, so the call is expected to succeed even for songs full of
  // them.
  EXPECT_TRUE(build_song_source(text, out, &error, &warnings)) << describe(error) << "\n" << text;
  if (bytes != nullptr) *bytes = out;
  return warnings;
}

// Returns a changed copy, so a case can be written inside the table as one expression. The
// parameter is a plain function pointer, so the lambdas cannot capture anything.
Fixture with(void (*change)(Fixture&)) {
  Fixture f;
  change(f);
  return f;
}

TEST(SongSourceWarnings, EachFiresAtItsPlaceWithItsFix) {
  // Positions are line:column, both from 1: in `08  | C-5 03` the note starts at column 7. The
  // tempo cases follow from a row of 110250 / (bpm / speed) frames with the quotient cut to a
  // whole number. 125 / 2 = 62.5 asks for 1764 frames, but 62 gives 1778. 365 / 3 is cut to 121
  // and gives 911, while 366 / 3 = 122 gives 903, which is nearer to the 906.2 asked for.
  const Case cases[] = {
      {"the fixture as it is", Fixture{}, ""},
      {"an instrument used but not defined",
       with([](Fixture& f) { f.rows = "00  | A-4 00 | ...\n08  | C-5 03 | ...\n16  | E-5 03 | ..."; }),
       "9:7: warning: instrument 3 is not defined, so its notes play the bare note phase, a rising ramp, not a "
       "sound; give instrument 3 a unit tree or use one of the instruments that have one (0) (1 more note uses it)"},
      {"an instrument without a unit tree",
       with([](Fixture& f) { f.instruments += "\ninstrument 1 \"empty\""; f.rows = "00  | A-4 01 | ..."; }),
       "9:7: warning: instrument 1 (line 4) has no unit tree, so its notes play the bare note phase, a rising ramp, "
       "not a sound; give instrument 1 a unit tree or use one of the instruments that have one (0)"},
      {"a retrigger's instrument byte is not a use", with([](Fixture& f) { f.rows = "00  | A-4 00 | ...\n08  | rtg 09 | ..."; }),
       ""},
      {"a column on a channel that is not written",
       with([](Fixture& f) { f.rows = "00  | A-4 00 | ...\n04  | ...    | C-5 00"; }),
       "9:16: warning: pattern 0's column 1 plays on channel 1 (not written), which has volume 0 and no send, so it "
       "is not heard; write 'channel 1 volume=0.5' (or another volume), or give it a send_level and send_bus"},
      {"a column on a channel at volume 0 whose send has no bus",
       with([](Fixture& f) { f.channels = "channel 0 volume=0 send_level=0.5"; }),
       "8:7: warning: pattern 0's column 0 plays on channel 0 (line 4), which has volume 0 and no send, so it is not "
       "heard; write 'channel 0 volume=0.5' (or another volume), or give it a send_level and send_bus"},
      {"a channel at volume 0 that a volume command raises",
       with([](Fixture& f) { f.channels = "channel 0 volume=0"; f.rows = "00  | A-4 00 | ...\n01  | vol= 12/0 | ..."; }),
       ""},
      {"a channel at volume 0 with a send",
       with([](Fixture& f) {
         // The channel's own volume is 0, but its send reaches bus 0, which has an effect, so the
         // note can still be heard. Without the Reverb below, the warning about an empty bus would
         // apply.
         f.channels = "channel 0 volume=0 send_level=0.5 send_bus=0";
         f.buses = "bus 0\n  Reverb p0=0.5\nbus 8\n  SoftClip";
       }),
       ""},
      {"an order entry naming no pattern", with([](Fixture& f) { f.order = "order 0 0 2"; }),
       "9:11: warning: order entry 2 names pattern 2, which is not written (patterns written: 0), so it plays 64 "
       "silent rows; write pattern 2 or name a written one"},
      {"a bpm that speed does not divide", with([](Fixture& f) { f.song = "song bpm=125 speed=2"; }),
       "1:1: warning: bpm=125 speed=2 asks for rows of 1764 frames, but bpm/speed is rounded down to 62, so rows play "
       "1778 frames long, as bpm=124 speed=2 gives; write bpm=124 speed=2 (1778 frames a row) or bpm=126 speed=2 "
       "(1750 frames a row), the nearest tempos that play as written"},
      {"a bpm whose rounding comes nearer one whole step up", with([](Fixture& f) { f.song = "song bpm=365 speed=3"; }),
       "1:1: warning: bpm=365 speed=3 asks for rows of 906.2 frames, but bpm/speed is rounded down to 121, so rows "
       "play 911 frames long, as bpm=363 speed=3 gives; write bpm=366 speed=3 (903 frames a row) or bpm=363 speed=3 "
       "(911 frames a row), the nearest tempos that play as written"},
      // 1837.5 frames a row play as 1837: below a frame, and no setting plays nearer.
      {"a tempo only the whole frames round", with([](Fixture& f) { f.song = "song bpm=240 speed=4"; }), ""},
      {"a Triangle as the instrument's output",
       with([](Fixture& f) { f.instruments = "instrument 0\n  Triangle octave=3"; }),
       "3:3: warning: Triangle runs between 0 and its amplitude and reaches instrument 0's output through sums only, "
       "so the output carries a steady offset (DC); put a HighPass over it, or use a shape that swings around 0 "
       "(Sine, Saw)"},
      {"a unipolar LFO added into the output",
       with([](Fixture& f) {
         // The LFO is added to the Sine, so its offset goes straight to the output. The tremolo
         // case uses the same two inputs under Multiply, where the LFO scales the sound, and draws
         // no warning.
         f.instruments = "instrument 0\n  Add\n    first: Sine octave=3\n    second: LfoSine unipolar rate=2";
       }),
       "5:13: warning: LfoSine is unipolar and reaches instrument 0's output through sums only, so the output carries "
       "a steady offset (DC); put a HighPass over it, or use a shape that swings around 0 (an LFO without "
       "'unipolar', not LfoTriangle)"},
      {"a unipolar LFO that scales a sound (tremolo)",
       with([](Fixture& f) {
         f.instruments = "instrument 0\n  Multiply\n    first: Sine octave=3\n    second: LfoSine unipolar rate=2";
       }),
       ""},
      {"a RectSine under a HighPass",
       with([](Fixture& f) { f.instruments = "instrument 0\n  HighPass p0=0.1 p4=1\n    first: RectSine octave=3"; }), ""},
      {"a bus with effects that send_buses leaves out",
       with([](Fixture& f) {
         // One send bus means bus 0 alone. The channel sends there and bus 0 has a Reverb, so bus
         // 2 is the one thing left to warn about.
         f.song = "song bpm=120 speed=2 send_buses=1";
         f.buses = "bus 0\n  Reverb p0=0.5\nbus 2\n  Flanger\nbus 8\n  SoftClip";
         f.channels = "channel 0 volume=0.5 send_level=0.2 send_bus=0";
       }),
       "7:1: warning: bus 2 has effects, but send_buses=1 runs buses 0 only, so they never play; write send_buses=3 "
       "on the song line, or leave send_buses out"},
      {"a channel sending to an empty bus",
       with([](Fixture& f) { f.channels = "channel 0 volume=0.5 send_level=0.2 send_bus=3"; }),
       "4:1: warning: channel 0 sends to bus 3, which has no effects, so the send is lost; give bus 3 its effects, "
       "send to a bus that has some, or write send_level=0"},
  };
  for (const Case& c : cases) {
    const std::string text = c.fixture.text();
    const std::vector<SourceWarning> warnings = warnings_of(text);
    std::string got;
    // Joins all warnings in the order given, so a single comparison checks their text, number and
    // order. No warning leaves an empty string.
    for (const SourceWarning& w : warnings) got += (got.empty() ? "" : "\n") + describe(w);
    EXPECT_EQ(got, c.expected) << c.name << "\n" << text;
  }
}

TEST(SongSourceWarnings, ComeInSourceOrderAndChangeNoByte) {
  Fixture f;
  // Four faults on four different lines: a bpm that speed does not divide, a Triangle at the
  // output, an undefined instrument 5 and an order entry for pattern 4.
  f.song = "song bpm=125 speed=2";
  f.instruments = "instrument 0\n  Triangle octave=3";
  f.rows = "00  | A-4 00 | ...\n08  | C-5 05 | ...";
  f.order = "order 0 4";
  std::vector<std::uint8_t> warned;
  const std::vector<SourceWarning> warnings = warnings_of(f.text(), &warned);
  // Has to stop the test on a mismatch, because the loop below uses the same index for `lines`,
  // which has four entries.
  ASSERT_EQ(warnings.size(), 4u);
  const int lines[] = {1, 3, 9, 10};
  for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].line, lines[i]) << describe(warnings[i]);
  std::vector<std::uint8_t> plain;
  // Builds again without asking for warnings, so the comparison shows that collecting them leaves
  // the output alone.
  ASSERT_TRUE(build_song_source(f.text(), plain));
  EXPECT_EQ(warned, plain);
}

TEST(SongSourceWarnings, TheBuiltInSongDrawsNone) {
  std::ifstream in(std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.song", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened also gives empty text, so this tells a wrong path apart from a
  // song without warnings.
  ASSERT_FALSE(text.str().empty());
  // Adds one failure for each warning, so a single run lists them all.
  for (const SourceWarning& w : warnings_of(text.str())) ADD_FAILURE() << describe(w);
}

}  // namespace
}  // namespace pellowin
