// Where the tool's output goes: terminals (for progress displays) and binary standard streams.
#pragma once

#include <cstdio>

namespace pellowin::synp {

// True when the stream is an interactive terminal, which may take lines rewritten in place.
bool is_terminal(std::FILE* stream);

// The width and height in characters of the terminal that the stream writes to; false when
// it is no terminal or does not say.
bool terminal_size(std::FILE* stream, int& columns, int& rows);

// Switches a standard stream to binary mode where the system distinguishes (Windows),
// so that PCM or SYNP bytes written to standard output arrive unchanged.
void set_binary_mode(std::FILE* stream);

}  // namespace pellowin::synp
