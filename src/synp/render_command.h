// `synp render`: a whole song, or its first frames, as raw 16-bit stereo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellowin::synp {

struct RenderOptions {
  std::string song_path;
  std::string output_path;
  std::optional<std::uint64_t> frames;  // none: the whole song
};

// Renders as the player streams the song and writes OUT. Returns the exit status:
// 0, or 1 after a one-line message on stderr.
int run_render(const RenderOptions& options);

}  // namespace pellowin::synp
