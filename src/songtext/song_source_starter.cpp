// The song `synp new` writes: a few instruments from the reference, one pattern, a reverb bus, ready to play.
#include "songtext/song_source_starter.h"

#include <cstdio>
#include <sstream>
#include <string_view>

#include "songtext/song_source_examples.h"

namespace pellowin {

namespace {

const SourceExample* example(std::string_view family) {
  for (const SourceExample& e : source_examples()) {
    if (e.family == family) return &e;
  }
  return nullptr;
}

// Channel by channel: its instrument, its mix and its cells by row.
struct Part {
  std::string_view family;
  std::string_view channel;                      // the settings after `channel N`
  std::string_view cells[64 / 2];                // even rows only
};

}  // namespace

std::string starter_song_source() {
  // 16 rows a beat: kick on the beats, snare on 2 and 4, hats between, a bass and a held A minor chord.
  Part parts[] = {
      {"kick", "volume=0.6", {}},
      {"snare", "volume=0.4 pan=0.45 send_level=0.2 send_bus=0", {}},
      {"hat", "volume=0.25 pan=0.6", {}},
      {"bass", "volume=0.45", {}},
      {"pad", "volume=0.3 pan=0.3 send_level=0.5 send_bus=0", {}},
      {"pad", "volume=0.3 pan=0.5 send_level=0.5 send_bus=0", {}},
      {"pad", "volume=0.3 pan=0.7 send_level=0.5 send_bus=0", {}},
  };
  for (int beat = 0; beat < 4; ++beat) {
    parts[0].cells[beat * 8] = "A-4 00";
    if (beat % 2 == 1) parts[1].cells[beat * 8] = "A-4 01";
    parts[2].cells[beat * 8 + 4] = "A-4 02";
  }
  const std::string_view bass[] = {"A-4 03", "off", "A-4 03", "off", "C-5 03", "off", "E-5 03", "off"};
  for (int i = 0; i < 8; ++i) parts[3].cells[i * 4] = bass[i];
  parts[4].cells[0] = "A-4 04";
  parts[5].cells[0] = "C-5 04";
  parts[6].cells[0] = "E-5 04";

  std::ostringstream s;
  s << "# A new song: edit it and hear it with `synp play new.song --watch`.\n"
       "# The instruments and buses come from docs/units.md, which lists every unit, effect and setting.\n\n"
       "song bpm=160 speed=2   # 1378 frames a row: 32 rows a second, 16 rows a beat at 120 BPM\n\n";
  const std::string_view instruments[] = {"kick", "snare", "hat", "bass", "pad"};
  for (std::size_t i = 0; i < std::size(instruments); ++i) {
    const SourceExample* e = example(instruments[i]);
    s << "# " << e->about << "\n";
    s << "instrument " << i << " \"" << e->family << "\"\n" << e->lines << "\n";
  }
  for (std::size_t c = 0; c < std::size(parts); ++c) s << "channel " << c << " " << parts[c].channel << "\n";
  s << "\n# " << example("reverb")->about << "\nbus 0\n" << example("reverb")->lines;
  s << "\n# " << example("compressor")->about << "\nbus 8\n" << example("compressor")->lines << "\n";
  s << "pattern 0 channels=" << std::size(parts) << "\n";
  s << "#  ";
  for (const Part& p : parts) {
    std::string label(p.family);
    label.resize(6, ' ');
    s << " | " << label;
  }
  s << "\n";
  for (int row = 0; row < 64; row += 2) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d ", row);
    std::string line = number;
    for (const Part& p : parts) {
      std::string cell(p.cells[row / 2].empty() ? "..." : p.cells[row / 2]);
      cell.resize(6, ' ');
      line += " | " + cell;
    }
    while (line.back() == ' ') line.pop_back();
    s << line << "\n";
  }
  s << "\norder 0 0 0 0\n";
  return s.str();
}

}  // namespace pellowin
