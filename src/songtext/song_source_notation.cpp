// How single values read in the song source: floats, integers, quoted bytes, note names and event cells.
#include "songtext/song_source_notation.h"

#include <charconv>
#include <cstdio>

#include "common/std_compat.h"
#include "sequencer/channel_player.h"
#include "songtext/song_source_defaults.h"

namespace pellowin {

namespace {

// Converts single values between their stored form and their spelling in the source, with a
// formatter and a parser for floats, quoted bytes, notes and event cells. The value parsers return
// an empty optional on success and the reason as text on failure, so a true result means an error;
// parse_note_name is the other way round and returns the number itself. parse_event_cell is built
// on the integer and note parsers and reports through a SourceError with only the column set,
// because it does not know the line. Formatter and parser of a pair share the tables and masks
// here, so both must change together.
constexpr FloatBits kQuietNan = 0x7FC00000u;
constexpr FloatBits kNegativeQuietNan = 0xFFC00000u;
constexpr FloatBits kInfinity = 0x7F800000u;
constexpr FloatBits kNegativeInfinity = 0xFF800000u;

// One below kRetriggerNote: the byte 255 is taken, so the note that would be 255 (C-26) cannot be
// stored.
constexpr int kHighestNote = 254;
// Note 0 is A in octave 4, nine semitones above that octave's C.
constexpr int kNoteZeroFromC4 = 9;
constexpr const char* kPitchNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Slide and volume commands 3..8 by name; the parameter packs rows in bits 0-5, amount in bits 6-9.
constexpr const char* kCommandNames[] = {"up", "down", "vol+", "vol-", "vol=", "pan="};
// kCommandNames is indexed by command minus this value, so the names must stay in command order.
constexpr std::uint8_t kFirstNamedCommand = kCommandPitchUp;
constexpr std::uint32_t kRowMask = 0x3F;
constexpr std::uint32_t kAmountShift = 6;
constexpr std::uint32_t kAmountMask = 0xF;
// The first value that no longer fits the 10 bits of rows and amount: the largest named parameter
// is 15 << 6 | 63 = 1023.
constexpr std::uint32_t kNamedParameterLimit = 1u << 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Plain decimal: optional sign, digits with an optional fraction, optional exponent.
bool is_decimal(std::string_view t) {
  // Walks the text once and succeeds only if the walk ends exactly at the end, so trailing
  // characters fail. Digits are counted on both sides of the point together, which lets ".5" and
  // "5." pass.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  // Turns away "", "-" and ".", which have no digit at all.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string hex_short(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string quoted_for_message(std::string_view t) { return "'" + std::string(t) + "'"; }

// The line stays 0 here; the song parser puts in its own line number when it passes the error on.
SourceError error_at(const SourceToken& token, std::string message) {
  return SourceError{0, token.column, std::move(message)};
}

}  // namespace

// Infinities and the two plain NaNs are matched by their exact bits first, so that what reaches
// the exponent test below can only be some other NaN.
std::string format_float(FloatBits bits) {
  if (bits == kInfinity) return "inf";
  if (bits == kNegativeInfinity) return "-inf";
  if (bits == kQuietNan) return "nan";
  if (bits == kNegativeQuietNan) return "-nan";
  // All exponent bits set means infinity or NaN, and the infinities are gone by now. The pattern
  // is written in hexadecimal because a decimal cannot carry the NaN's payload.
  if ((bits & kInfinity) == kInfinity) return "nan:" + hex32(bits);
  char buf[32];
  const auto result = float_to_chars(buf, buf + sizeof buf, bit_cast<float>(bits));
  return std::string(buf, result.ptr);
}

// Tries the special words first, then a decimal. The bits are written only on success, so a
// caller's default survives a failure.
std::optional<std::string> parse_float(std::string_view text, FloatBits& bits) {
  if (text == "inf" || text == "+inf") return bits = kInfinity, std::nullopt;
  if (text == "-inf") return bits = kNegativeInfinity, std::nullopt;
  if (text == "nan") return bits = kQuietNan, std::nullopt;
  if (text == "-nan") return bits = kNegativeQuietNan, std::nullopt;
  if (text.starts_with("nan:")) {
    std::int64_t v = 0;
    if (!text.substr(4).starts_with("0x") || parse_integer(text.substr(4), 0, 0xFFFFFFFF, v)) {
      return "a NaN is written nan:0x followed by its 32-bit pattern in hexadecimal, not " + quoted_for_message(text);
    }
    const auto pattern = static_cast<FloatBits>(v);
    // An all-ones exponent with a zero fraction is an infinity, so 0x7F800000 is refused here and
    // has to be written as inf.
    if ((pattern & kInfinity) != kInfinity || (pattern & 0x007FFFFFu) == 0) {
      return quoted_for_message(text) + " is not the pattern of a NaN";
    }
    return bits = pattern, std::nullopt;
  }
  // Checks the shape before converting, so that other spellings a conversion routine might take,
  // such as "infinity", do not get through.
  if (!is_decimal(text)) return "expected a number, found " + quoted_for_message(text);
  std::string_view digits = text;
  // The standard from_chars functions accept no leading plus sign, so it is removed after
  // is_decimal has allowed it.
  if (digits.front() == '+') digits.remove_prefix(1);
  float value = 0.0f;
  const auto result = float_from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return "number " + std::string(text) + " is outside the range of a 32-bit float";
  }
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    return "expected a number, found " + quoted_for_message(text);
  }
  bits = bit_cast<FloatBits>(value);
  return std::nullopt;
}

// Reads sign and prefix by hand, then the magnitude as an unsigned number. The limits are
// inclusive, and the value is left untouched on failure.
std::optional<std::string> parse_integer(std::string_view text, std::int64_t min, std::int64_t max,
                                         std::int64_t& value) {
  std::string_view t = text;
  // Base 10 is fixed unless 0x is seen, so a leading zero does not mean octal: row "08" is 8.
  int base = 10;
  bool negative = false;
  // The prefix is looked for before the sign, so "-0x10" is read as decimal and fails at the x.
  if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.starts_with("-")) {
    negative = true;
    t.remove_prefix(1);
  } else if (t.starts_with("+")) {
    t.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  // A number too long for 64 bits still has all its digits consumed, so it passes this test and
  // gets the range message below instead.
  if (t.empty() || result.ec == std::errc::invalid_argument || result.ptr != t.data() + t.size()) {
    return "expected a whole number, found " + quoted_for_message(text);
  }
  // The cap of 2^40 keeps the conversion to a signed value and its negation free of overflow.
  // Limits beyond it would have no effect; the callers here stay within 32 bits.
  const bool too_big = result.ec == std::errc::result_out_of_range || magnitude > (std::uint64_t{1} << 40);
  const std::int64_t v = too_big ? 0 : (negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
  if (too_big || v < min || v > max) {
    return "number " + std::string(text) + " is outside " + std::to_string(min) + " to " + std::to_string(max);
  }
  value = v;
  return std::nullopt;
}

// Every byte outside printable ASCII becomes \xNN with two digits, so the result is plain text on
// one line and parse_quoted restores the same bytes.
std::string format_quoted(std::span<const std::uint8_t> bytes) {
  std::string out = "\"";
  for (std::uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  return out + "\"";
}

// Clears the output first, then appends byte by byte, so after a failure it may hold the part read
// so far.
std::optional<std::string> parse_quoted(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    return "expected text in double quotes, found " + quoted_for_message(text);
  }
  const std::string_view body = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') return "a double quote inside quotes is written \\\"";
    if (c != '\\') {
      bytes.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    // Reached for text such as "\", whose closing quote is really an escaped one: the body then
    // ends in a lone backslash.
    if (i + 1 >= body.size()) return "a backslash inside quotes must be followed by \\, \" or xNN";
    const char e = body[++i];
    if (e == '\\' || e == '"') {
      bytes.push_back(static_cast<std::uint8_t>(e));
    } else if (e == 'x' && i + 2 < body.size()) {
      unsigned v = 0;
      // Exactly two characters are offered and both must be consumed, so \x4G fails rather than
      // giving 4.
      const auto r = std::from_chars(body.data() + i + 1, body.data() + i + 3, v, 16);
      if (r.ec != std::errc() || r.ptr != body.data() + i + 3) return "\\x must be followed by two hexadecimal digits";
      bytes.push_back(static_cast<std::uint8_t>(v));
      // Steps over the two digits; the loop's own increment then leaves the second one. For \x41
      // at the start, i goes from the x at 1 to 3, and the next round begins at 4.
      i += 2;
    } else {
      return "a backslash inside quotes must be followed by \\, \" or xNN";
    }
  }
  return std::nullopt;
}

// Shifts the note so that 0 falls on C-4, then splits it into pitch and octave. Note 3 becomes 12,
// which is C-5; note 254 becomes 263 = 21 * 12 + 11, which is B-25. The argument must not be below
// -9, or the table index turns negative.
std::string note_name(int note) {
  const int from_c4 = note + kNoteZeroFromC4;
  return std::string(kPitchNames[from_c4 % 12]) + std::to_string(4 + from_c4 / 12);
}

// Takes a letter in either case, '-' or '#', and one or two octave digits. The result is not
// limited to storable notes: C-4 gives -9. parse_event_cell checks the range so that it can
// explain it.
std::optional<int> parse_note_name(std::string_view text) {
  if (text.size() < 3 || text.size() > 4) return std::nullopt;
  char letter = text[0];
  if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
  int pitch = -1;
  for (int i = 0; i < 12; ++i) {
    if (kPitchNames[i][0] == letter && kPitchNames[i][1] == text[1]) pitch = i;
  }
  if (pitch < 0) return std::nullopt;
  int octave = 0;
  for (char c : text.substr(2)) {
    if (!is_digit(c)) return std::nullopt;
    octave = octave * 10 + (c - '0');
  }
  // Refuses a padded octave such as "C-05", so a note has one spelling apart from the letter's
  // case.
  if (text.size() == 4 && text[2] == '0') return std::nullopt;
  return (octave - 4) * 12 + pitch - kNoteZeroFromC4;
}

// Picks the most readable form that loses nothing of the command's own fields, falling back on
// "cmd N 0x..." for the rest.
std::string format_event_cell(const EventRecord& e) {
  switch (e.command) {
    case 0:
      return "cmd 0";
    case 1: {
      std::string inst = std::to_string(e.instrument);
      if (inst.size() < 2) inst.insert(0, "0");
      return (e.note == kRetriggerNote ? std::string("rtg") : note_name(e.note)) + " " + inst;
    }
    case 2:
      return "off";
    default:
      break;
  }
  // A slide or volume command whose parameter has bits above the lowest ten would lose them as
  // AMOUNT/ROWS, so it takes the hexadecimal form. With parameter 0xC3 the amount is 3 and the
  // rows are 3, giving "3/3".
  if (e.command >= kFirstNamedCommand && e.command < kFirstNamedCommand + 6 && e.parameter < kNamedParameterLimit) {
    return std::string(kCommandNames[e.command - kFirstNamedCommand]) + " " +
           std::to_string((e.parameter >> kAmountShift) & kAmountMask) + "/" + std::to_string(e.parameter & kRowMask);
  }
  return "cmd " + std::to_string(e.command) + " " + hex_short(e.parameter);
}

// Decides by the first token which form the cell has, then checks the token count of that form.
// The record may be partly filled when this fails, so callers use it only after success.
bool parse_event_cell(std::span<const SourceToken> tokens, EventRecord& e, bool& present, SourceError& error) {
  present = false;
  if (tokens.empty() || (tokens.size() == 1 && tokens[0].text == "...")) return true;
  present = true;
  const SourceToken& head = tokens[0];
  auto fail = [&](const SourceToken& at, std::string message) {
    error = error_at(at, std::move(message));
    return false;
  };
  // Points at the first token too many, or at the last one there is when some are missing.
  auto expect_count = [&](std::size_t n, const char* shape) {
    if (tokens.size() == n) return true;
    const SourceToken& at = tokens.size() > n ? tokens[n] : tokens.back();
    error = error_at(at, std::string("a cell ") + shape);
    return false;
  };

  // An empty cell alone returned above; anything after it is the mistake, not the '...'.
  if (head.text == "...") return expect_count(1, "'...' (empty) has nothing after it");
  if (head.text == "off") {
    if (!expect_count(1, "'off' (note off) has nothing after it")) return false;
    e.command = 2;
    return true;
  }
  if (head.text == "cmd") {
    if (tokens.size() < 2) return fail(head, "'cmd' needs a command number 0 to 255");
    std::int64_t command = 0;
    if (auto why = parse_integer(tokens[1].text, 0, 255, command)) return fail(tokens[1], "command: " + *why);
    if (command == 1) return fail(tokens[1], "a note-on is written as a note and an instrument, e.g. 'C-5 01'");
    e.command = static_cast<std::uint8_t>(command);
    if (command <= 2) return expect_count(2, "'cmd 0' or 'cmd 2' carries no parameter");
    if (!expect_count(3, "'cmd N' with N above 2 needs one parameter (0 to 0xFFFFFFFF)")) return false;
    std::int64_t parameter = 0;
    if (auto why = parse_integer(tokens[2].text, 0, 0xFFFFFFFF, parameter)) return fail(tokens[2], "parameter: " + *why);
    e.parameter = static_cast<std::uint32_t>(parameter);
    return true;
  }
  // The limits 0 to 15 and 0 to 63 match the 4-bit and 6-bit fields, so amount and rows cannot run
  // into each other when packed: "up 3/3" becomes 3 << 6 | 3 = 195.
  for (std::uint8_t i = 0; i < 6; ++i) {
    if (head.text != kCommandNames[i]) continue;
    if (!expect_count(2, "with a slide or volume command needs AMOUNT/ROWS, e.g. 'up 3/3'")) return false;
    const std::string_view spec = tokens[1].text;
    const std::size_t slash = spec.find('/');
    std::int64_t amount = 0;
    std::int64_t rows = 0;
    if (slash == std::string_view::npos) return fail(tokens[1], "expected AMOUNT/ROWS, e.g. 3/3, found '" + std::string(spec) + "'");
    if (auto why = parse_integer(spec.substr(0, slash), 0, 15, amount)) return fail(tokens[1], "amount: " + *why);
    if (auto why = parse_integer(spec.substr(slash + 1), 0, 63, rows)) return fail(tokens[1], "rows: " + *why);
    e.command = static_cast<std::uint8_t>(kFirstNamedCommand + i);
    e.parameter = static_cast<std::uint32_t>(amount) << kAmountShift | static_cast<std::uint32_t>(rows);
    return true;
  }

  std::uint8_t note = kRetriggerNote;
  if (head.text != "rtg") {
    const std::optional<int> n = parse_note_name(head.text);
    if (!n) {
      return fail(head, "expected a note (C-5, F#6, ...), rtg, off, a command (up, down, vol+, vol-, vol=, pan=, cmd) or "
                        "'...', found '" + std::string(head.text) + "'");
    }
    if (*n < 0) {
      // The note byte holds 0 (A-4) and up; lower pitches come from oscillators transposed down.
      const int octaves = (-*n + 11) / 12;
      // The octave count is rounded up so that the suggested note is storable. For C-4, note -9,
      // it is (9 + 11) / 12 = 1, and the message proposes transpose=-12 with C-5, which is note 3.
      return fail(head, "note " + std::string(head.text) + " is below A-4, the lowest note stored; to sound it, " +
                            "transpose the instrument's oscillators down (transpose=-" + std::to_string(12 * octaves) +
                            ") and write " + note_name(*n + 12 * octaves));
    }
    if (*n > kHighestNote) {
      return fail(head, "note " + std::string(head.text) + " is outside A-4 to B-25, the notes 0 to 254");
    }
    note = static_cast<std::uint8_t>(*n);
  }
  if (tokens.size() < 2) return fail(head, "a note needs an instrument number after it, e.g. 'C-5 01'");
  if (!expect_count(2, "holds one note and one instrument")) return false;
  // A retrigger keeps the playing voice's instrument: its byte is carried as stored, any value.
  std::int64_t instrument = 0;
  const std::int64_t highest_instrument = note == kRetriggerNote ? 255 : 63;
  if (auto why = parse_integer(tokens[1].text, 0, highest_instrument, instrument)) {
    return fail(tokens[1], "instrument: " + *why);
  }
  e.command = 1;
  e.note = note;
  e.instrument = static_cast<std::uint8_t>(instrument);
  return true;
}

}  // namespace pellowin
