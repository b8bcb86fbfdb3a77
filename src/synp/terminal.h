// Where the tool's output goes: terminals (for progress displays) and binary standard streams.
#pragma once

#include <cstdio>

namespace pellowin::synp {

// True when the stream is an interactive terminal, which may take lines rewritten in place.
bool is_terminal(std::FILE* stream);

// Switches a standard stream to binary mode where the system distinguishes (Windows),
// so that PCM or SYNP bytes written to standard output arrive unchanged.
void set_binary_mode(std::FILE* stream);

}  // namespace pellowin::synp
