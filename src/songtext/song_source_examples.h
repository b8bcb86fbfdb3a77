// Example instruments and buses of every family, written in the song source: the reference shows them, `synp new` starts from them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pellowin {

struct SourceExample {
  std::string_view family;  // kick, snare, ... for instruments; delay, reverb, compressor for buses
  bool instrument;          // an instrument's lines, else a bus's effect lines
  std::string_view about;   // one line on what it is and how it is made
  std::string_view lines;   // the body, each line indented as it stands under `instrument N` or `bus N`
  std::string_view notes;   // for an instrument: the cells it plays in its example, space-separated rows of 4
};

// Instruments first (kick, snare, hat, bass, pluck, pad, lead), then buses (delay, reverb, compressor).
std::span<const SourceExample> source_examples();

// A short song that plays an example: an instrument alone on channel 0, or a bus under a plucked line that
// sends into it (a master bus example stands on bus 8). It builds and sounds at once.
std::string example_song(const SourceExample& example);

}  // namespace pellowin
