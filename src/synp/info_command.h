// `synp info`: what a song holds: tempo, length, instruments and their unit chains, channels, buses, order list.
#pragma once

#include <optional>
#include <string>

#include "song/song.h"

namespace pellowin::synp {

// The report on a loaded song; `name` and `byte_count` head it.
std::string describe_song(const Song& song, const std::string& name, std::size_t byte_count);

// Prints the report on SONG (the built-in song when absent; song source is compiled first).
// Returns the exit status.
int run_info(const std::optional<std::string>& song_path);

}  // namespace pellowin::synp
