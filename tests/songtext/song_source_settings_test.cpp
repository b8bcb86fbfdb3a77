// Settings by name, by pN alias and in musical units (ms, s, rows, dB) compile to the same bytes; dump writes them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/std_compat.h"
#include "effects/effect_types.h"
#include "songtext/song_source.h"
#include "songtext/song_source_notation.h"
#include "support/source_render.h"
#include "units/unit_types.h"

namespace pellowin {
namespace {

// A one-instrument song: `amp` is the amp envelope's line, `unit` the root unit (a processor gets a Sine as
// its first input), `effect` the one effect of send bus 0. 120 bpm at speed 2: 1837 frames a row.
std::string song(const std::string& amp, const std::string& unit, const std::string& effect) {
  // The song line comes first because lengths in rows need the tempo. bpm / speed is 60 here, and
  // 110250 / 60 = 1837.5 is cut to 1837 whole frames.
  std::string s = "song bpm=120 speed=2\ninstrument 0\n";
  // An empty `amp` leaves the line out, so the instrument keeps its default envelope.
  if (!amp.empty()) s += "  amp " + amp + "\n";
  s += "  " + unit + "\n";
  // The type is the first word; without a space, find() gives npos and substr() takes the whole
  // string. A misspelt type has no match and gets no input line, which lets the mistakes test
  // build its faulty songs here too.
  const auto type = unit_type_named(unit.substr(0, unit.find(' ')));
  if (type && is_processor(*type)) s += "    first: Sine octave=3\n";
  s += "channel 0 volume=0.5 send_level=0.5 send_bus=0\nbus 0\n  " + effect + "\nbus 8\n  HardClip\n";
  return s + "pattern 0 channels=1\n00 | A-4 00\norder 0\n";
}

// The float nearest to v, as the source writes it.
std::string plain(double v) { return format_float(bit_cast<FloatBits>(static_cast<float>(v))); }
// Amplitude ratio 10^(dB / 20): 0 dB gives 1, -20 dB gives 0.1 and -6 dB about 0.501.
std::string decibels(double db) { return plain(std::pow(10.0, db / 20)); }

TEST(SongSourceSettings, EveryNamedSettingIsTheWordItsAliasNames) {
  for (const UnitTypeInfo& row : unit_types()) {
    if (!is_processor(row.type)) continue;
    for (const ParamInfo& p : row.params) {
      // The settings checked here are those that an alias of the form pN can reach; fields of
      // another kind are passed over.
      if (p.field != ParamField::Param) continue;
      SCOPED_TRACE(std::string(row.name) + " " + std::string(p.name));
      const std::string named = std::string(row.name) + " " + std::string(p.name) + "=0.375";
      const std::string alias = std::string(row.name) + " p" + std::to_string(p.index) + "=0.375";
      const std::vector<std::uint8_t> bytes = test::compile_source(song("", named, "HardClip"));
      EXPECT_EQ(bytes, test::compile_source(song("", alias, "HardClip")));
      // Shows that 0.375 really changes the song. If both spellings were ignored, the comparison
      // above would hold as well.
      EXPECT_NE(bytes, test::compile_source(song("", row.name, "HardClip")));
    }
  }
  // Lengths the delays need to load, besides the setting under test.
  auto base = [](const EffectTypeInfo& row, const ParamInfo* tested) {
    std::string line = row.name;
    for (const ParamInfo& p : row.params) {
      // Compares addresses, so `tested` must point into the same `row.params` that is walked here.
      // The tested setting is left out because naming one setting twice, by name and by alias, is
      // an error. With nullptr every needed length is written, which gives the song to compare
      // against.
      const bool needed = p.field == ParamField::Param && p.unit == "frames" && p.role == ParamRole::Setting;
      if (needed && &p != tested) line += " p" + std::to_string(p.index) + "=2000";
    }
    return line;
  };
  for (const EffectTypeInfo& row : effect_types()) {
    for (const ParamInfo& p : row.params) {
      SCOPED_TRACE(std::string(row.name) + " " + std::string(p.name));
      // The level is not one of the numbered words, so its plain spelling is `level`, as with
      // SoftClip, whose drive is its level.
      const std::string alias = p.field == ParamField::Level ? "level" : "p" + std::to_string(p.index);
      // A running position must stay inside its ring.
      const std::string value = "=" + plain(p.low + (p.role == ParamRole::State ? std::min((p.high - p.low) / 4, 1.0f) : (p.high - p.low) / 4));
      // The tested value lies a quarter of the way up the setting's range. For a running position
      // it is at most 1 above the low end, which stays inside a ring of 2000 frames.
      const std::vector<std::uint8_t> bytes =
          test::compile_source(song("", "Sine", base(row, &p) + " " + std::string(p.name) + value));
      EXPECT_EQ(bytes, test::compile_source(song("", "Sine", base(row, &p) + " " + alias + value)));
      // The base song with all its lengths, without the tested value. Equal bytes would mean that
      // the value had no effect or matched what was there.
      EXPECT_NE(bytes, test::compile_source(song("", "Sine", base(row, nullptr))));
    }
  }
}

TEST(SongSourceSettings, MusicalUnitsCompileToTheNumbersTheyStandFor) {
  // The first three strings and the last three describe the same song, once in musical units and
  // once in plain numbers.
  struct Case {
    std::string amp, unit, effect;        // in musical units
    std::string plain_amp, plain_unit, plain_effect;
  };
  // At 44100 frames a second, 100 ms is 4410 frames and 1.5 s is 66150. Rows count in whole
  // 1837-frame rows: 2 rows are 3674 frames and not 3675, and half a row is 918.5. The amp
  // envelope stores a step per frame, so its times become 1 / frames, while EnvelopeGain and the
  // delays store the frames themselves.
  const Case cases[] = {
      // Envelope steps cross the whole range 0..1 in the time given: 12 ms is 529.2 frames.
      {"attack=12ms decay=1.5s release=2rows", "Sine", "HardClip",
       "attack=" + plain(1 / 529.2) + " decay=" + plain(1 / 66150.0) + " release=" + plain(1 / 3674.0), "Sine",
       "HardClip"},
      {"peak=-6dB sustain=-20dB", "Sine amplitude=-3dB", "HardClip",
       "peak=" + decibels(-6) + " sustain=" + plain(0.1), "Sine amplitude=" + decibels(-3), "HardClip"},
      // Lengths in frames, named or aliased.
      {"", "EnvelopeGain attack=100ms decay=1s release=4rows peak=-1dB", "PingPongDelay length=3rows wet=0.25",
       "", "EnvelopeGain p0=4410 p1=44100 p2=7348 p3=" + decibels(-1), "PingPongDelay p0=5511 p1=0.25"},
      {"", "RampGate period=0.5rows", "Reverb room=0.8 damping=0.5 wet=-10dB dry=0dB", "", "RampGate p0=918.5",
       "Reverb p0=0.8 p1=0.5 p2=" + decibels(-10) + " p3=1"},
      {"", "Saw", "SoftClip drive=0.5 pan=0.25", "", "Saw", "SoftClip level=0.5 pan=0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amp + " | " + c.unit + " | " + c.effect);
    EXPECT_EQ(test::compile_source(song(c.amp, c.unit, c.effect)),
              test::compile_source(song(c.plain_amp, c.plain_unit, c.plain_effect)));
  }
}

TEST(SongSourceSettings, DumpWritesNamesAndMusicalFormsOnlyWhereTheyBuildBack) {
  // Rounded to float before the neighbour is taken below. std::nextafter on the double would move
  // by far less than one float step and round back to the same value.
  const float attack = static_cast<float>(1 / 529.2);
  const std::string exact = song("attack=12ms release=2rows peak=-6dB", "LowPass cutoff=0.5 resonance=0.25",
                                 "PingPongDelay length=3rows wet=0.5");
  // The same song with each musical value one float step away.
  const std::string near =
      song("attack=" + format_float(bit_cast<FloatBits>(std::nextafter(attack, 1.0f))) + " release=" +
               plain(1 / 3674.0 + 1e-10) + " peak=" +
               format_float(bit_cast<FloatBits>(std::nextafter(static_cast<float>(std::pow(10.0, -0.3)), 1.0f))),
           "LowPass p0=0.5 p1=0.25", "PingPongDelay p0=5511.0005 p1=0.5");
  // `present` and `absent` are searched for in the dump of `source`. The near song holds no text
  // such as 12ms, because its values would not build back from it: at 5511 a float step is about
  // 0.0005, so 5511.0005 is already another value than 3 rows.
  struct Expect {
    const std::string* source;
    std::vector<std::string> present, absent;
  };
  const Expect expects[] = {
      {&exact, {"attack=12ms", "release=2rows", "peak=-6dB", "LowPass cutoff=0.5 resonance=0.25",
                "PingPongDelay length=3rows wet=0.5"}, {" p0=", " p1="}},
      {&near, {"LowPass cutoff=0.5 resonance=0.25", "PingPongDelay length=5511.0005 wet=0.5"},
       {"ms ", "rows", "dB"}},
  };
  for (const Expect& e : expects) {
    const std::vector<std::uint8_t> bytes = test::compile_source(*e.source);
    const std::string dumped = dump_song_source(bytes);
    for (const std::string& s : e.present) EXPECT_NE(dumped.find(s), std::string::npos) << s << "\n" << dumped;
    for (const std::string& s : e.absent) EXPECT_EQ(dumped.find(s), std::string::npos) << s << "\n" << dumped;
    // The wording above is a matter of form; this is the promise that the dumped text means the
    // same bytes.
    EXPECT_EQ(test::compile_source(dumped), bytes) << dumped;
  }
}

TEST(SongSourceSettings, DumpWritesConcertPitchOnlyForTheSettingsItGives) {
  // `dumped` has the indent in front and the newline behind, so the whole line is compared and an
  // extra setting on it fails the case.
  const struct {
    std::string unit, dumped;
  } cases[] = {
      {"Sine pitch=concert", "  Sine pitch=concert\n"},
      {"Saw transpose=-12.5 amplitude=0.5", "  Saw transpose=-12.5 amplitude=0.5\n"},
      {"RectSine transpose=0.07", "  RectSine transpose=0.07\n"},
      {"Sine octave=6 semitone=7 fine=77", "  Sine octave=6 semitone=7 fine=77\n"},  // near concert, not it
      {"Sine octave=3", "  Sine octave=3\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = test::compile_source(song("", c.unit, "HardClip"));
    const std::string dumped = dump_song_source(bytes);
    EXPECT_NE(dumped.find(c.dumped), std::string::npos) << c.dumped << dumped;
    EXPECT_EQ(test::compile_source(dumped), bytes);
  }
}

// Values near the musical ones and anywhere else: the dump's form, musical or plain, reads back to the same bits.
TEST(SongSourceSettings, DumpedValuesOfEveryKindBuildBackExactly) {
  // A fixed seed, so one build of the test tries the same songs in each run and a failure can be
  // repeated.
  std::mt19937 random(29);
  const float musical[] = {static_cast<float>(1 / 529.2), static_cast<float>(1 / 3674.0), 5511, 4410,
                           static_cast<float>(std::pow(10.0, -0.3)), 0.5f, 1, 2205};
  auto pick = [&]() {
    // One draw serves several choices: the remainder picks the musical value, bits 8 and 9 pick
    // the form, and higher bits give the offset or the number.
    const std::uint32_t r = random();
    const float near = musical[r % std::size(musical)];
    switch ((r >> 8) % 4) {
      case 0: return format_float(bit_cast<FloatBits>(near));
      // Moves the bit pattern by -2 to +2. Neighbouring patterns are neighbouring floats for these
      // positive values, so this lands on or just beside the musical number. The unsigned
      // arithmetic wraps, which makes the negative offsets work.
      case 1: return format_float(bit_cast<FloatBits>(bit_cast<FloatBits>(near) + (r >> 12) % 5 - 2));
      // Any 32 bits, so NaNs, infinities and subnormals turn up as well.
      case 2: return format_float(static_cast<FloatBits>(random()));
      // Sevenths from 0 to about 14285.6, most of which have no short decimal form.
      default: return format_float(bit_cast<FloatBits>(static_cast<float>((r >> 10) % 100000) / 7));
    }
  };
  int built = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string source =
        song("attack=" + pick() + " decay=" + pick() + " release=" + pick() + " peak=" + pick() + " sustain=" + pick(),
             "EnvelopeGain attack=" + pick() + " decay=" + pick() + " release=" + pick() + " peak=" + pick(),
             "Reverb room=0.5 wet=" + pick() + " dry=" + pick() + " level=" + pick());
    std::vector<std::uint8_t> bytes;
    // Refused values are expected from random bits. The count at the end makes sure that more than
    // half of the 300 songs were really compared.
    if (!build_song_source(source, bytes)) continue;  // a value the loader refuses
    const std::string dumped = dump_song_source(bytes);
    std::vector<std::uint8_t> again;
    SourceError error;
    ASSERT_TRUE(build_song_source(dumped, again, &error)) << describe(error) << "\n" << dumped;
    ASSERT_EQ(again, bytes) << source << "\n" << dumped;
    ++built;
  }
  EXPECT_GT(built, 150);
}

TEST(SongSourceSettings, MistakesAreNamedWithTheNearestNames) {
  struct Case {
    std::string amp, unit, effect;
    std::string message;
  };
  // Each `message` is a part of the full text, so a list of settings may go on after the point
  // where it stops here. Between them the cases cover a doubled setting, misspelt names with and
  // without a near match, pitch and transpose where they do not fit, and units that do not suit
  // the setting.
  const Case cases[] = {
      {"", "LowPass cutoff=0.5 p0=0.5", "HardClip", "p0 and cutoff name the same setting"},
      {"", "Saw octve=3", "HardClip", "Saw has no setting 'octve' (did you mean octave?); it takes octave,"},
      {"", "Sien", "HardClip", "found 'Sien' (did you mean Sine?)"},
      {"", "Sine", "Revreb", "found 'Revreb' (did you mean Reverb?)"},
      {"", "Sine", "Reverb rom=1", "Reverb has no setting 'rom' (did you mean room?)"},
      {"atack=12ms", "Sine", "HardClip", "amp has no setting 'atack' (did you mean attack?)"},
      {"", "Sine", "Compressor xyz=1", "Compressor has no setting 'xyz'; it takes level, pan, amount,"},
      {"", "SqrtSine pitch=concert", "HardClip", "SqrtSine has no pitch to set"},
      {"", "Sine pitch=concert octave=3", "HardClip", "pitch sets octave, semitone and fine itself; leave out octave"},
      {"", "Sine transpose=100", "HardClip", "transpose takes semitones from -96 to 96"},
      {"", "Sine pitch=440", "HardClip", "pitch takes 'concert'"},
      {"", "Add pitch=concert", "HardClip", "Add has no setting 'pitch'"},
      {"attack=-5ms", "Sine", "HardClip", "attack: a length is more than 0"},
      {"", "Sine amplitude=3dBx", "HardClip", "amplitude: expected a number"},
      {"", "EnvelopeGain attack=5dB", "HardClip", "attack: expected a number, found '5dB' (or a time: 12ms"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    SourceError error;
    EXPECT_FALSE(build_song_source(song(c.amp, c.unit, c.effect), bytes, &error)) << c.message;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << describe(error) << "\nwanted: " << c.message;
  }
  // Rows need the tempo first.
  std::vector<std::uint8_t> bytes;
  SourceError error;
  std::string late = song("release=2rows", "Sine", "HardClip");
  // Removes the first line with its newline; the song line is then added at the end. The amp line
  // with 2rows is now read before any tempo is known, although the source does hold one.
  late.erase(0, late.find('\n') + 1);
  late += "song bpm=120\n";
  EXPECT_FALSE(build_song_source(late, bytes, &error));
  EXPECT_NE(error.message.find("the song line, which sets the tempo, comes before any length in rows"),
            std::string::npos)
      << describe(error);
}

}  // namespace
}  // namespace pellowin
