// `synp build` and `synp dump`: song source text to SYNP bytes and back.
#pragma once

#include <optional>
#include <string>

namespace pellowin::synp {

// Compiles SOURCE to OUTPUT; errors name the line and column. Returns the exit status.
int run_build(const std::string& source_path, const std::string& output_path);

// Prints SONG (the built-in song when absent) as source on standard output.
int run_dump(const std::optional<std::string>& song_path);

}  // namespace pellowin::synp
