// `synp play`: a song on the default audio output device, with its playing time, order and row on a terminal.
#pragma once

#include <optional>
#include <string>

namespace pellowin::synp {

struct PlayCommandOptions {
  std::optional<std::string> song_path;  // none: the built-in song
  bool quiet = false;                    // no status line even on a terminal
};

// Plays the song once. Returns the exit status: 0 when it has played to the end;
// 1 when it does not load or the device fails; 128 + the signal's number when
// SIGINT (130) or SIGTERM stopped it.
int run_play(const PlayCommandOptions& options);

}  // namespace pellowin::synp
