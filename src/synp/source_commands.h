// `synp build`, `synp dump` and `synp export`: song source text to SYNP bytes and back, and the built-in song's bytes.
#pragma once

#include <optional>
#include <string>

namespace pellowin::synp {

// Compiles SOURCE ("-": standard input) to OUTPUT ("-": standard output); errors
// name the line and column. Returns the exit status.
int run_build(const std::string& source_path, const std::string& output_path);

// Prints SONG (the built-in song when absent) as source on standard output. Song source is
// compiled first and printed as its bytes hold it: without names, comments or left-out defaults.
int run_dump(const std::optional<std::string>& song_path);

// Writes the built-in song's SYNP bytes to OUTPUT ("-": standard output).
int run_export(const std::string& output_path);

}  // namespace pellowin::synp
