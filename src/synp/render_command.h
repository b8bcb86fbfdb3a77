// `synp render`: a song or song source, a section of it or its first frames, rendered as the player streams it into a raw, WAV or FLAC file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synp/pcm_output.h"
#include "synp/play_range.h"

namespace pellowin::synp {

struct RenderOptions {
  std::optional<std::string> song_path;  // none: the built-in song
  std::string output_path;               // "-": standard output (raw)
  std::optional<OutputFormat> format;    // none: from the output's extension
  std::optional<std::uint64_t> frames;   // none: the whole song
  bool quiet = false;                    // no progress bar even on a terminal
  PlayRange range;                       // order positions and muted channels
};

// Renders and writes OUT. Returns the exit status: 0, or 1 after a one-line message on stderr.
int run_render(const RenderOptions& options);

}  // namespace pellowin::synp
