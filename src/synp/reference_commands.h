// `synp reference` and `synp new`: the reference of units and effects, and a starting song.
#pragma once

#include <optional>
#include <string>

namespace pellowin::synp {

// Prints the reference named by TOPIC ("units": docs/units.md) on standard output. Returns the exit status.
int run_reference(const std::string& topic);

// Writes a starting song's source to OUTPUT (standard output when absent or "-"); an existing file is kept.
int run_new(const std::optional<std::string>& output_path);

}  // namespace pellowin::synp
