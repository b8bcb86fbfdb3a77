// `synp play`: a song or song source on the default audio output device, with keys, meters and reloading on save.
#pragma once

#include <optional>
#include <string>

#include "synp/play_range.h"

namespace pellowin::synp {

struct PlayCommandOptions {
  std::optional<std::string> song_path;  // none: the built-in song
  bool quiet = false;                    // no display even on a terminal
  PlayRange range;                       // --from, --to, --mute, --solo
  std::optional<Section> loop;           // --loop A-B
  bool watch = false;                    // compile and switch on every save; play on at the end
  bool pattern = false;                  // show the playing pattern's rows
};

// Plays the song (its section) once, or until `q`; watching, over and over until `q`, and a
// song that does not compile or load at the start is waited for. Returns the exit status: 0
// when it has played to the end or `q` quit; 1 when it does not load or compile (not
// watching) or the device fails; 128 + the signal's number when SIGINT (130) or SIGTERM
// stopped it.
int run_play(const PlayCommandOptions& options);

}  // namespace pellowin::synp
