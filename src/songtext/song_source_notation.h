// How single values read in the song source: floats, integers, quoted bytes, note names and event cells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "songtext/song_source.h"
#include "songtext/song_source_document.h"

namespace pellowin {

// The shortest decimal that reads back to the same float ("0.5", "3520", "-0",
// "5.896226e-05"); "inf", "-inf", "nan" (0x7FC00000), "-nan" (0xFFC00000), or
// "nan:0xXXXXXXXX" for any other NaN pattern.
std::string format_float(FloatBits bits);

// Reads what format_float writes, and any other decimal within float range
// (rounded to the nearest float). Returns the reason on failure.
std::optional<std::string> parse_float(std::string_view text, FloatBits& bits);

// Decimal integers, optionally negative; "0x" hexadecimal for non-negative ones.
std::optional<std::string> parse_integer(std::string_view text, std::int64_t min, std::int64_t max,
                                         std::int64_t& value);

// Bytes between double quotes: printable ASCII as itself, `\"`, `\\` and `\xNN` for the rest.
std::string format_quoted(std::span<const std::uint8_t> bytes);
// Reads a quoted token (quotes included); returns the reason on failure.
std::optional<std::string> parse_quoted(std::string_view text, std::vector<std::uint8_t>& bytes);

// Note 0 sounds at 440 Hz and is named A-4; each step is a semitone: A#4, B-4,
// C-5, ... up to note 254, B-25. Sharps only; octave numbers change at C.
std::string note_name(int note);
// Note number 0..254 for a name such as "C-5" or "c#5"; nullopt for anything else.
std::optional<int> parse_note_name(std::string_view text);

// A token of a line together with its 1-based column.
struct SourceToken {
  std::string_view text;
  int column = 0;
};

// One pattern cell without its row: "C-5 01", "rtg 01", "off", "up 3/3", "cmd 9 0x1F", ...
std::string format_event_cell(const EventRecord& event);
// Reads a cell's tokens into `event` (row untouched). An empty cell or "..." is no
// event: returns true with `present` false. On failure fills `error`.
bool parse_event_cell(std::span<const SourceToken> tokens, EventRecord& event, bool& present, SourceError& error);

}  // namespace pellowin
