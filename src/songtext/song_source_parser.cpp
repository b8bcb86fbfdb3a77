// Reads song source text into a song document, reporting the first problem with its line and column.
#include <algorithm>
#include <cstdint>

#include "common/std_compat.h"
#include "effects/effect.h"
#include "song/song.h"
#include "songtext/song_source_defaults.h"
#include "songtext/song_source_notation.h"
#include "songtext/song_source_settings.h"
#include "songtext/song_source_suggest.h"
#include "songtext/song_source_text.h"
#include "units/unit.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

// Builds a song document from text in a single pass over the lines. parse fills the document with
// defaults, splits each line into tokens and hands it to statement, which picks a handler by the
// first word and the block that is open; the handlers overwrite only what the line gives. Checks
// that need a whole section wait: an instrument is checked when the next section starts, and
// counts, buses and the order list are checked in finish. Every handler returns false after
// recording an error, and that stops the parse at once. Tokens are views into the source text,
// which must outlive the parse.
constexpr std::uint8_t kFirstInput = 1;
constexpr std::uint8_t kSecondInput = 2;
constexpr std::size_t kMaxOrder = 128;
constexpr int kRows = 64;
constexpr int kMaxChannels = 32;

// One line split into tokens; `|` is a token of its own, quoted text stays in one token.
struct Line {
  int number = 0;
  int indent = 0;          // leading spaces
  bool tab_indent = false;  // a tab among the leading whitespace
  std::vector<SourceToken> tokens;
};

using Attribute = SourceSetting;

// A unit node waiting for its children, with what the source declared about it.
struct OpenNode {
  int indent = 0;
  UnitNodeRecord* node = nullptr;
  int declared_flags = -1;  // from flags=, or -1
  SourcePlace flags_place;
};

// Holds the state of one parse: the open block, what has been given already, and pointers into the
// document. The document and error are the caller's and must outlive the parser. Line, block and
// "seen" state is not reset by parse, so one parser serves one text.
class SourceParser {
 public:
  SourceParser(SongDocument& doc, SourceError& error) : doc_(doc), error_(error) {}

  bool parse(std::string_view text);

 private:
  enum class Block { None, Instrument, Bus, Pattern };

  bool fail(int line, int column, std::string message) {
    error_ = SourceError{line, column, std::move(message)};
    return false;
  }
  bool fail_at(const SourceToken& t, std::string message) { return fail(line_, t.column, std::move(message)); }

  bool split_line(std::string_view text, Line& line);
  bool statement(const Line& line);
  bool finish();

  bool attributes(std::span<const SourceToken> tokens, std::vector<Attribute>& out);
  bool unknown_attributes(const std::vector<Attribute>& attrs, std::string_view what, std::string_view expected,
                          const std::vector<std::string>& names = {});
  // Built anew for each line from the tempo as it stands, so a length in rows uses the default
  // tempo until a song line has been read.
  SettingContext setting_context() const { return {frames_per_row_at(doc_.bpm, doc_.speed)}; }
  // The setting readers know the column but not the line, so the line is added here.
  bool setting_failed(const SourceError& e) { return fail(line_, e.column, e.message); }
  Attribute* find(std::vector<Attribute>& attrs, std::string_view key);
  bool float_attr(std::vector<Attribute>& attrs, std::string_view key, FloatBits& out);
  bool int_attr(std::vector<Attribute>& attrs, std::string_view key, std::int64_t min, std::int64_t max,
                std::int64_t& out, bool& given);
  bool tag_value(const SourceToken& t, SourceTag& tag);
  bool index_token(std::span<const SourceToken> tokens, std::string_view keyword, std::int64_t max, std::int64_t& out);

  bool song_statement(std::span<const SourceToken> tokens);
  bool tag_statement(std::span<const SourceToken> tokens);
  bool instrument_statement(std::span<const SourceToken> tokens);
  bool envelope_statement(std::span<const SourceToken> tokens, bool amp);
  bool node_statement(const Line& line);
  bool close_instrument();
  bool channel_statement(std::span<const SourceToken> tokens);
  bool bus_statement(std::span<const SourceToken> tokens);
  bool effect_statement(std::span<const SourceToken> tokens);
  bool pattern_statement(std::span<const SourceToken> tokens);
  bool grid_row(std::span<const SourceToken> tokens);
  bool event_statement(std::span<const SourceToken> tokens);
  bool add_event(std::size_t channel, bool from_grid, const EventRecord& event, const SourceToken& at);
  bool order_statement(std::span<const SourceToken> tokens);
  bool trailing_statement(std::span<const SourceToken> tokens);

  SongDocument& doc_;
  SourceError& error_;
  int line_ = 0;
  Block block_ = Block::None;

  bool song_seen_ = false;
  // Like the send bus count below, -1 means the song line did not give it, and finish works it
  // out.
  std::int64_t instrument_count_ = -1;
  std::int64_t send_bus_count_ = -1;
  // Indexed by TagSlot, whose first six values are the song's own tags.
  std::array<bool, 6> song_tag_seen_{};
  SourcePlace chan_tag_place_;
  bool rows_used_ = false;  // a length in rows was read, at the tempo known then

  // The instrument being read.
  std::array<bool, 5> instrument_seen_{};  // amp, filter, tag AMP, tag FILT, tag DAG
  SourcePlace dag_tag_place_;
  std::vector<OpenNode> open_nodes_;     // path from the root to the last node read
  std::vector<OpenNode> flagged_nodes_;  // nodes with flags=, checked when the instrument closes

  std::array<bool, 32> channel_seen_{};
  std::array<bool, 9> bus_seen_{};
  // Points into the document's fixed array of buses, so it stays valid while effects are added. It
  // is set by bus_statement before any effect line can reach it.
  BusRecord* bus_ = nullptr;
  std::vector<std::uint8_t> grid_used_, list_used_;  // per channel of the current pattern
  // Working lists of one statement at a time, kept so that their room serves every line.
  std::vector<Attribute> scratch_attrs_;
  std::vector<SourceToken> scratch_tokens_;
  int last_grid_row_ = -1;
};

// Appends the tokens of one line without copying text. Columns count bytes from 1, with a tab as
// one. "00|C-5 01" gives "00", "|", "C-5" and "01", as a bar ends a word even without spaces.
bool SourceParser::split_line(std::string_view text, Line& line) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    if (text[i] == '\t') line.tab_indent = true;
    ++i;
  }
  line.indent = static_cast<int>(i);
  while (i < text.size()) {
    const char c = text[i];
    // Treating '\r' as white space lets lines that end in CR LF read the same as those that end in
    // LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Tested only where a token would start, and the rest of the line is then dropped. Quoted text
    // is consumed whole further down, so a '#' or '|' between quotes stays part of its token.
    if (c == '#') break;
    const std::size_t start = i;
    if (c == '|') {
      ++i;
    } else {
      // A '#' inside a word is part of it (C#5); only one that starts a word begins a comment.
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '|') {
        if (text[i] == '"') {
          // Remembers the opening quote, because an unclosed one runs to the end of the line and
          // the error should point at its start. The scan skips two characters at a backslash so
          // that \" does not close the text.
          const std::size_t open = i++;
          while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
          if (i >= text.size()) return fail(line_, static_cast<int>(open) + 1, "text in quotes has no closing quote");
        }
        ++i;
      }
    }
    line.tokens.push_back({text.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return true;
}

// Splits each token at its first '=' and refuses an empty name, an empty value or a repeated name.
// For "channel 0 volume=0.7" the token is at column 11 and its value at 11 + 6 + 1 = 18, which is
// where a bad number is reported. The list is cleared first, so one scratch list can serve every
// statement.
bool SourceParser::attributes(std::span<const SourceToken> tokens, std::vector<Attribute>& out) {
  out.clear();
  for (const SourceToken& t : tokens) {
    const std::size_t eq = t.text.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == t.text.size()) {
      if (t.text == "|") return fail_at(t, "'|' belongs to pattern rows");
      return fail_at(t, "expected a setting written name=value, found '" + std::string(t.text) + "'");
    }
    const std::string_view key = t.text.substr(0, eq);
    for (const Attribute& a : out) {
      if (a.key == key) return fail_at(t, std::string(key) + " is given twice");
    }
    out.push_back({key, {t.text.substr(eq + 1), t.column + static_cast<int>(eq) + 1}, t.column, false});
  }
  return true;
}

// Reports the first setting that nobody asked for. It relies on find having marked the others as
// used, so it must run after a handler has read all the settings it knows; a setting looked up
// later would be called unknown.
bool SourceParser::unknown_attributes(const std::vector<Attribute>& attrs, std::string_view what,
                                      std::string_view expected, const std::vector<std::string>& names) {
  for (const Attribute& a : attrs) {
    if (!a.used) {
      return fail(line_, a.column,
                  std::string(what) + " has no setting '" + std::string(a.key) + "'" + did_you_mean(a.key, names) +
                      "; it takes " + std::string(expected));
    }
  }
  return true;
}

// Looking a setting up also marks it as used, which is what keeps unknown_attributes from
// rejecting it. The pointer goes into the list and is good until the list is refilled.
Attribute* SourceParser::find(std::vector<Attribute>& attrs, std::string_view key) {
  for (Attribute& a : attrs) {
    if (a.key == key) {
      a.used = true;
      return &a;
    }
  }
  return nullptr;
}

// A missing setting counts as success and leaves the field alone, so the default put there earlier
// stands.
bool SourceParser::float_attr(std::vector<Attribute>& attrs, std::string_view key, FloatBits& out) {
  Attribute* a = find(attrs, key);
  if (a == nullptr) return true;
  if (auto why = parse_float(a->value.text, out)) return fail_at(a->value, std::string(key) + ": " + *why);
  return true;
}

// Writes the number only when the setting is present and within the limits. Callers must look at
// the given flag before using it, since a reused variable may still hold the previous setting's
// number.
bool SourceParser::int_attr(std::vector<Attribute>& attrs, std::string_view key, std::int64_t min, std::int64_t max,
                            std::int64_t& out, bool& given) {
  Attribute* a = find(attrs, key);
  given = a != nullptr;
  if (a == nullptr) return true;
  if (auto why = parse_integer(a->value.text, min, max, out)) return fail_at(a->value, std::string(key) + ": " + *why);
  return true;
}

// Counts the bytes after the escapes are resolved, so "\x00\x01AB" is a valid four-byte tag.
bool SourceParser::tag_value(const SourceToken& t, SourceTag& tag) {
  std::vector<std::uint8_t> bytes;
  if (auto why = parse_quoted(t.text, bytes)) return fail_at(t, "tag: " + *why);
  if (bytes.size() != 4) return fail_at(t, "a tag is exactly 4 bytes, this one has " + std::to_string(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), tag.begin());
  return true;
}

bool SourceParser::index_token(std::span<const SourceToken> tokens, std::string_view keyword, std::int64_t max,
                               std::int64_t& out) {
  if (tokens.size() < 2) return fail_at(tokens[0], std::string(keyword) + " needs a number after it");
  if (auto why = parse_integer(tokens[1].text, 0, max, out)) return fail_at(tokens[1], std::string(keyword) + ": " + *why);
  return true;
}

// Puts every default in place before the first line is read, then takes the text line by line.
// Because of this the handlers need not know which fields were left out.
bool SourceParser::parse(std::string_view text) {
  doc_ = SongDocument{};
  doc_.bpm = kDefaultBpm;
  doc_.speed = kDefaultSpeed;
  for (const TagInfo& info : tag_table()) {
    if (info.per_instrument) continue;
    // The order must follow TagSlot from Synp to Pord, as the slot number is the index.
    // Per-instrument slots are skipped above because their numbers lie past the end of this array.
    SourceTag* slots[] = {&doc_.synp_tag, &doc_.inst_tag, &doc_.chan_tag, &doc_.sfx_tag, &doc_.pat_tag, &doc_.pord_tag};
    *slots[static_cast<int>(info.slot)] = info.standard;
  }
  for (ChannelRecord& ch : doc_.channels) ch = default_channel();
  for (BusRecord& bus : doc_.buses) bus.end_tag = kEffectTag;

  std::size_t pos = 0;
  // One Line for the whole text: its token list keeps its room from line to line.
  Line line;
  // The text after the last line end is one more line only when it holds something.
  while (pos < text.size() || (pos == 0 && text.empty())) {
    // A last line without a line break ends at the end of the text. Since pos then moves past that
    // end, the loop stops; a text that does end in a line break adds no empty line.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++line_;
    line.number = line_;
    line.indent = 0;
    line.tab_indent = false;
    line.tokens.clear();
    if (!split_line(text.substr(pos, end - pos), line)) return false;
    // Lines that are blank or hold only a comment have no tokens and are dropped here, so the
    // handlers may read tokens[0] without a check.
    if (!line.tokens.empty() && !statement(line)) return false;
    pos = end + 1;
  }
  return finish();
}

// Words that belong to the open block are tried first, then tag, then the section keywords.
// Anything else gets an error that names what would fit here or where the word belongs.
bool SourceParser::statement(const Line& line) {
  const std::span<const SourceToken> tokens = line.tokens;
  const std::string_view head = tokens[0].text;

  // Lines that only mean something inside a block.
  if (block_ == Block::Instrument) {
    if (head == "amp" || head == "filter") return envelope_statement(tokens, head == "amp");
    if (head == "first:" || head == "second:" || (head.size() > 0 && head[0] >= 'A' && head[0] <= 'Z')) {
      return node_statement(line);
    }
  } else if (block_ == Block::Bus) {
    if (head.size() > 0 && head[0] >= 'A' && head[0] <= 'Z') return effect_statement(tokens);
  } else if (block_ == Block::Pattern) {
    if (head[0] >= '0' && head[0] <= '9') return grid_row(tokens);
    if (head == "event") return event_statement(tokens);
  }
  // Handled before the block is closed: a tag line leaves the open section open, so more units or
  // rows may follow it.
  if (head == "tag") return tag_statement(tokens);

  // Statements that start a new block or stand alone.
  static const std::string_view kKeywords[] = {"song", "instrument", "channel", "bus", "pattern", "order", "trailing"};
  if (std::find(std::begin(kKeywords), std::end(kKeywords), head) == std::end(kKeywords)) {
    if (head == "amp" || head == "filter") return fail_at(tokens[0], std::string(head) + " belongs inside an instrument");
    if (head == "event") return fail_at(tokens[0], "event belongs inside a pattern");
    if (head == "first:" || head == "second:") return fail_at(tokens[0], "a unit belongs inside an instrument");
    if (head[0] >= '0' && head[0] <= '9') return fail_at(tokens[0], "a pattern row belongs inside a pattern");
    std::string where = "expected song, tag, instrument, channel, bus, pattern, order or trailing";
    if (block_ == Block::Instrument) where = "expected amp, filter, tag, a unit type (Sine, LowPass, ...) or a new section";
    if (block_ == Block::Bus) where = "expected an effect type (Reverb, SoftClip, ...) or a new section";
    if (block_ == Block::Pattern) where = "expected a pattern row (00 | ...), event or a new section";
    return fail_at(tokens[0], where + ", found '" + std::string(head) + "'");
  }
  // A new section is the first moment when the instrument's tree is known to be complete. The
  // check must come before the handler runs, because instrument_statement adds a new record and
  // the checks look at the last one.
  if (block_ == Block::Instrument && !close_instrument()) return false;
  // The bus, pattern and instrument handlers set their own block again once their line has been
  // accepted. After the other sections no block is open.
  block_ = Block::None;
  if (head == "song") return song_statement(tokens);
  if (head == "instrument") return instrument_statement(tokens);
  if (head == "channel") return channel_statement(tokens);
  if (head == "bus") return bus_statement(tokens);
  if (head == "pattern") return pattern_statement(tokens);
  if (head == "order") return order_statement(tokens);
  return trailing_statement(tokens);
}

bool SourceParser::song_statement(std::span<const SourceToken> tokens) {
  if (song_seen_) return fail_at(tokens[0], "there is only one song line");
  song_seen_ = true;
  doc_.header_place = {line_, tokens[0].column};
  // Lengths in rows read earlier were converted at the default tempo and would not match the tempo
  // set here.
  if (rows_used_) return fail_at(tokens[0], "the song line, which sets the tempo, comes before any length in rows");
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(1), attrs)) return false;
  std::int64_t v = 0;
  bool given = false;
  if (!int_attr(attrs, "bpm", INT32_MIN, INT32_MAX, v, given)) return false;
  if (given) doc_.bpm = static_cast<std::int32_t>(v);
  if (!int_attr(attrs, "speed", INT32_MIN, INT32_MAX, v, given)) return false;
  if (given) doc_.speed = static_cast<std::int32_t>(v);
  // Read straight into the member, which keeps its -1 when the setting is missing. The place is
  // stored so that an error about the count can point at the setting.
  if (!int_attr(attrs, "send_buses", 0, 8, send_bus_count_, given)) return false;
  if (given) doc_.send_bus_count_place = {line_, find(attrs, "send_buses")->column};
  if (!int_attr(attrs, "instrument_count", 0, 64, instrument_count_, given)) return false;
  if (given) doc_.instrument_count_place = {line_, find(attrs, "instrument_count")->column};
  return unknown_attributes(attrs, "song", "bpm, speed, send_buses and instrument_count");
}

// Exactly three tokens are needed; spaces inside the quotes do not add any, as quoted text is one
// token. Song tags are accepted in any block, instrument tags only while an instrument is open.
bool SourceParser::tag_statement(std::span<const SourceToken> tokens) {
  if (tokens.size() != 3) return fail_at(tokens[0], "write a tag as: tag NAME \"ABCD\"");
  const TagInfo* info = nullptr;
  for (const TagInfo& t : tag_table()) {
    if (t.name == tokens[1].text) info = &t;
  }
  if (info == nullptr) {
    return fail_at(tokens[1], "unknown tag '" + std::string(tokens[1].text) +
                                  "'; tags are SYNP, INST, CHAN, SFX, PAT, PORD and, inside an instrument, AMP, FILT, DAG");
  }
  SourceTag tag{};
  if (!tag_value(tokens[2], tag)) return false;
  if (!info->per_instrument) {
    bool& seen = song_tag_seen_[static_cast<std::size_t>(info->slot)];
    if (seen) return fail_at(tokens[1], "tag " + std::string(info->name) + " is given twice");
    seen = true;
    SourceTag* slots[] = {&doc_.synp_tag, &doc_.inst_tag, &doc_.chan_tag, &doc_.sfx_tag, &doc_.pat_tag, &doc_.pord_tag};
    *slots[static_cast<int>(info->slot)] = tag;
    // finish may have to refuse this tag once it knows whether the instrument list ended early, so
    // its place is kept.
    if (info->slot == TagSlot::Chan) chan_tag_place_ = {line_, tokens[2].column};
    return true;
  }
  if (block_ != Block::Instrument) return fail_at(tokens[1], "tag " + std::string(info->name) + " belongs inside an instrument");
  // Maps Amp, Filt and Dag to 2, 3 and 4 in instrument_seen_, after the two envelope flags at 0
  // and 1. close_instrument relies on the DAG flag being at 4.
  const std::size_t which = 2 + static_cast<std::size_t>(info->slot) - static_cast<std::size_t>(TagSlot::Amp);
  if (instrument_seen_[which]) return fail_at(tokens[1], "tag " + std::string(info->name) + " is given twice");
  instrument_seen_[which] = true;
  InstrumentRecord& inst = doc_.instruments.back();
  if (info->slot == TagSlot::Amp) inst.amp_tag = tag;
  if (info->slot == TagSlot::Filt) inst.filt_tag = tag;
  if (info->slot == TagSlot::Dag) {
    inst.dag_tag = tag;
    dag_tag_place_ = {line_, tokens[2].column};
  }
  return true;
}

// Accepts only the next number in line: with two instruments read, the third must be 2. The new
// record starts with standard tags and default envelopes, so an instrument line alone already
// leaves it filled apart from its unit tree.
bool SourceParser::instrument_statement(std::span<const SourceToken> tokens) {
  std::int64_t index = 0;
  if (!index_token(tokens, "instrument", 63, index)) return false;
  if (index != static_cast<std::int64_t>(doc_.instruments.size())) {
    return fail_at(tokens[1], "instruments are numbered in order from 0; instrument " +
                                  std::to_string(doc_.instruments.size()) + " comes next, not " + std::to_string(index));
  }
  // An instrument without a tree is stored with the tag that ends the list, so another one after
  // it would never be reached when the bytes are read.
  if (!doc_.instruments.empty() && !doc_.instruments.back().root) {
    return fail_at(tokens[0], "instrument " + std::to_string(index - 1) + " (line " +
                                  std::to_string(doc_.instruments.back().place.line) +
                                  ") has no unit tree; only the last instrument may lack one, and it ends the list");
  }
  InstrumentRecord& inst = doc_.instruments.emplace_back();
  inst.place = {line_, tokens[0].column};
  inst.amp_tag = standard_tag(TagSlot::Amp);
  inst.filt_tag = standard_tag(TagSlot::Filt);
  inst.dag_tag = standard_tag(TagSlot::Dag);
  inst.amp = default_amp_envelope();
  inst.filt = default_filter_envelope();
  if (tokens.size() > 3) return fail_at(tokens[3], "an instrument line holds its number and an optional \"name\"");
  if (tokens.size() == 3) {
    std::vector<std::uint8_t> name;
    if (auto why = parse_quoted(tokens[2].text, name)) return fail_at(tokens[2], "instrument name: " + *why);
    inst.name.assign(name.begin(), name.end());
  }
  block_ = Block::Instrument;
  // Clears everything that belongs to the previous instrument. Node pointers left over from it
  // would otherwise be taken as parents for the new tree.
  instrument_seen_ = {};
  open_nodes_.clear();
  flagged_nodes_.clear();
  dag_tag_place_ = {};
  return true;
}

// Serves both envelopes; the flag selects the record and its place in instrument_seen_. A left-out
// field keeps the default that instrument_statement put there.
bool SourceParser::envelope_statement(std::span<const SourceToken> tokens, bool amp) {
  bool& seen = instrument_seen_[amp ? 0 : 1];
  if (seen) return fail_at(tokens[0], std::string(tokens[0].text) + " is given twice for this instrument");
  seen = true;
  InstrumentRecord& inst = doc_.instruments.back();
  EnvelopeRecord& e = amp ? inst.amp : inst.filt;
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(1), attrs)) return false;
  std::int64_t state = 0;
  bool given = false;
  if (!int_attr(attrs, "state", INT32_MIN, INT32_MAX, state, given)) return false;
  if (given) e.state = static_cast<std::int32_t>(state);
  if (!float_attr(attrs, "value", e.value)) return false;
  // Times per whole range 0..1 and levels in decibels besides plain steps and levels.
  const SettingContext context = setting_context();
  const std::pair<std::string_view, FloatBits*> musical[] = {{"attack", &e.attack}, {"decay", &e.decay},
                                                              {"release", &e.release}, {"peak", &e.peak},
                                                              {"sustain", &e.sustain}};
  for (const auto& [key, field] : musical) {
    Attribute* a = find(attrs, key);
    if (a == nullptr) continue;
    // Peak and sustain are levels and may be written in decibels. The three others are steps and
    // may be written as times.
    const ValueKind kind = key == "peak" || key == "sustain" ? ValueKind::Gain : ValueKind::Step;
    if (auto why = parse_setting_value(a->value.text, kind, context, *field)) {
      return fail_at(a->value, std::string(key) + ": " + *why);
    }
  }
  // Once set, the flag stays set: one length in rows anywhere is enough to rule out a later song
  // line.
  rows_used_ = rows_used_ || context.used_rows;
  return unknown_attributes(attrs, amp ? "amp" : "filter", "attack, decay, release, peak, sustain, state and value",
                            {"attack", "decay", "release", "peak", "sustain", "state", "value"});
}

// Reads one unit line in stages: name and role, place in the tree, parameters, flags. The indent
// alone decides which unit it feeds. The node joins the tree before its settings are read, which
// is harmless because any error ends the parse.
bool SourceParser::node_statement(const Line& line) {
  std::span<const SourceToken> tokens = line.tokens;
  InstrumentRecord& inst = doc_.instruments.back();
  // One tab counts as one column of indent here, so mixed tabs and spaces could pick a different
  // parent than the one the eye sees.
  if (line.tab_indent) return fail(line_, 1, "indent units with spaces, not tabs");
  std::string_view role;
  if (tokens[0].text == "first:" || tokens[0].text == "second:") {
    role = tokens[0].text;
    tokens = tokens.subspan(1);
    if (tokens.empty()) return fail(line_, line.tokens[0].column, std::string(role) + " needs a unit type after it");
  }
  const SourceToken& name = tokens[0];
  const std::optional<UnitType> named = unit_type_named(name.text);
  // No node of a unit tree is a value unit: the instrument owns those.
  if (!named || *named == UnitType::Value) {
    return fail_at(name, "expected amp, filter, tag or a unit type (Sine, LowPass, ...), found '" +
                             std::string(name.text) + "'" + did_you_mean(name.text, unit_type_names()));
  }

  while (!open_nodes_.empty() && open_nodes_.back().indent >= line.indent) open_nodes_.pop_back();
  auto node = std::make_unique<UnitNodeRecord>();
  // The node is about to be moved into its parent or the instrument. The plain pointer stays
  // valid, since the move hands over ownership and leaves the node where it is in memory.
  UnitNodeRecord* raw = node.get();
  const auto type = static_cast<std::uint8_t>(*named);
  node->type = type;
  node->place = {line_, name.column};
  // Units indented as far as this line or further have been dropped from the path, so the last one
  // left is the parent. With units at indents 2, 4, 6 and 8, a new line at 4 drops the last three
  // and becomes an input of the unit at 2. An empty path means that the line can only be the root.
  if (open_nodes_.empty()) {
    if (inst.root) {
      return fail_at(name, "this instrument's unit tree already has its root at line " +
                               std::to_string(inst.root->place.line) + "; indent this unit under the unit it feeds");
    }
    if (!role.empty()) return fail_at(line.tokens[0], "the root unit is nobody's input: leave out '" + std::string(role) + "'");
    inst.root = std::move(node);
  } else {
    UnitNodeRecord* parent = open_nodes_.back().node;
    const std::string parent_name = std::string(unit_type_name(static_cast<UnitType>(parent->type))) + " (line " +
                                    std::to_string(parent->place.line) + ")";
    if (role.empty()) {
      return fail_at(name, "an indented unit needs 'first:' or 'second:' to say which input of " + parent_name + " it is");
    }
    // Each unit has one slot per role, and a filled slot is an error rather than being replaced.
    // The order of the two inputs in the text does not matter.
    std::unique_ptr<UnitNodeRecord>& slot = role == "first:" ? parent->first : parent->second;
    if (slot) {
      return fail_at(line.tokens[0], parent_name + " already has a " + std::string(role.substr(0, role.size() - 1)) +
                                         " input at line " + std::to_string(slot->place.line));
    }
    // The path holds the ancestors of the new node, so its own level is the path length plus one,
    // counting the root as level 1. The limit also bounds the recursion in set_child_flags.
    if (static_cast<int>(open_nodes_.size()) >= kMaxUnitTreeDepth) {
      return fail_at(name, "unit tree nested deeper than " + std::to_string(kMaxUnitTreeDepth) + " levels");
    }
    slot = std::move(node);
  }
  // Takes the indent of the whole line, so "first:" and "second:" lines compare by where the role
  // word starts. It is added to the path only at the end of this method.
  OpenNode open{line.indent, raw, -1, {}};

  // Parameters: defaults, then what the line gives, then the derived ones not given.
  const std::span<const std::string_view> names = unit_param_names(type);
  // The number of names is the number of floats the type stores, and the later loop over names
  // indexes the floats by it.
  raw->params.resize(names.size());
  default_unit_params(type, raw->params);
  bool unipolar = false;
  // "unipolar" has no '=' and would be refused by attributes, so it is taken out and the other
  // settings are gathered in this list.
  std::vector<SourceToken>& rest = scratch_tokens_;
  rest.clear();
  for (const SourceToken& t : tokens.subspan(1)) {
    if (t.text == "unipolar") {
      if (!is_lfo(*named)) return fail_at(t, "only LFO units take 'unipolar'");
      if (unipolar) return fail_at(t, "unipolar is given twice");
      unipolar = true;
    } else {
      rest.push_back(t);
    }
  }
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(rest, attrs)) return false;
  std::vector<bool> given;
  const SettingContext context = setting_context();
  SourceError setting_error;
  if (!read_unit_settings(type, attrs, context, raw->params, given, setting_error)) return setting_failed(setting_error);
  rows_used_ = rows_used_ || context.used_rows;
  // Computed in a copy, because the calculation overwrites every derived float. Only those the
  // line did not give are copied back, so a written frequency is kept even when it differs from
  // what the other settings would produce.
  std::vector<FloatBits> derived = raw->params;
  compute_derived_unit_params(type, derived);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!given[i] && unit_param_is_derived(type, i)) raw->params[i] = derived[i];
  }
  if (unipolar) {
    // Done last, so phase= in the source is the plain phase and only the stored value carries the
    // offset: phase 0.25 is stored as 100.25. A sum of 1 or less is refused, and a NaN fails the
    // same test because it compares false. Index 2 exists here, as only LFO units got past the
    // check above.
    const float shown = bit_cast<float>(raw->params[node_field::kLfoPhase]);
    const float stored = static_cast<float>(static_cast<double>(shown) + 100.0);
    if (!(stored > 1.0f)) {
      return fail_at(name, "a unipolar LFO stores phase + 100, which must be above 1; phase " + format_float(raw->params[node_field::kLfoPhase]) +
                               " gives " + format_float(bit_cast<FloatBits>(stored)));
    }
    raw->params[node_field::kLfoPhase] = bit_cast<FloatBits>(stored);
  }
  std::int64_t flags = 0;
  bool flags_given = false;
  // Looked up only for the column of its value, which close_instrument needs if the flags turn out
  // wrong. The used mark is taken back, and int_attr below sets it again.
  if (Attribute* a = find(attrs, "flags")) {
    open.flags_place = {line_, a->value.column};
    a->used = false;
  }
  if (!int_attr(attrs, "flags", 0, 255, flags, flags_given)) return false;
  if (flags_given) {
    open.declared_flags = static_cast<int>(flags);
    // Bits 0 and 1 are left out of the stored flags and kept in declared_flags, since the inputs
    // are not known yet. flags=6 stores 4 and declares a second input without a first;
    // close_instrument later checks that against the tree.
    raw->flags = static_cast<std::uint8_t>(flags & ~(kFirstInput | kSecondInput));
    flagged_nodes_.push_back(open);
  }
  std::vector<std::string> known = unit_setting_names(type);
  std::string expected;
  for (const std::string& n : known) expected += n + ", ";
  if (is_processor(*named)) expected += "p0 to p15, ";
  expected += is_lfo(*named) ? "unipolar and flags" : "and flags";
  if (names.empty()) expected = "only flags";
  known.push_back("flags");
  if (!unknown_attributes(attrs, unit_type_name(*named), expected, known)) return false;
  // From here on the unit can be a parent. It stays on the path until a line with the same or a
  // smaller indent comes.
  open_nodes_.push_back(open);
  return true;
}

// Sets every node's input bits from the children it got and checks what flags= declared.
void set_child_flags(UnitNodeRecord& node) {
  // The bits are only ever added, which is enough because both start clear: a new node has flags 0
  // and node_statement masks them out of flags=. Afterwards each bit is set exactly when that
  // input exists.
  if (node.first) {
    node.flags |= kFirstInput;
    set_child_flags(*node.first);
  }
  if (node.second) {
    node.flags |= kSecondInput;
    set_child_flags(*node.second);
  }
}

// Finishes the last instrument once no more units can follow. With a tree, it sets the input bits
// and then compares them with what was declared; the order matters, as the comparison reads the
// bits just set. Without a tree, it turns the record into the one that ends the list.
bool SourceParser::close_instrument() {
  InstrumentRecord& inst = doc_.instruments.back();
  if (inst.root) {
    set_child_flags(*inst.root);
    for (const OpenNode& n : flagged_nodes_) {
      const int inputs = n.node->flags & (kFirstInput | kSecondInput);
      if ((n.declared_flags & (kFirstInput | kSecondInput)) != inputs) {
        return fail(n.flags_place.line, n.flags_place.column,
                    "flags bits 0 and 1 must match the inputs written below the unit (here " + std::to_string(inputs) +
                        ": bit 0 first, bit 1 second)");
      }
    }
    // The reader takes "CHAN" in this position as the end of the instruments, so a tree behind it
    // would be lost.
    if (inst.dag_tag == kChanTag) {
      return fail(dag_tag_place_.line, dag_tag_place_.column,
                  "tag DAG cannot be \"CHAN\": that would end the instrument list before this unit tree");
    }
  } else {
    // Index 4 is the DAG tag. The place for it is about to be taken by "CHAN", so a tag given by
    // hand would be silently overwritten.
    if (instrument_seen_[4]) {
      return fail(dag_tag_place_.line, dag_tag_place_.column,
                  "an instrument without a unit tree ends the list with the tag \"CHAN\"; it takes no DAG tag");
    }
    inst.dag_tag = kChanTag;
  }
  return true;
}

// Channels may come in any order and be left out, as all 32 records already hold their defaults.
// Each may be given only once.
bool SourceParser::channel_statement(std::span<const SourceToken> tokens) {
  std::int64_t index = 0;
  if (!index_token(tokens, "channel", 31, index)) return false;
  if (channel_seen_[static_cast<std::size_t>(index)]) return fail_at(tokens[1], "channel " + std::to_string(index) + " is given twice");
  channel_seen_[static_cast<std::size_t>(index)] = true;
  // Writes into the default record, so a line with just volume= leaves pan, send level and send
  // bus as they were.
  ChannelRecord& ch = doc_.channels[static_cast<std::size_t>(index)];
  ch.place = {line_, tokens[0].column};
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(2), attrs)) return false;
  if (!float_attr(attrs, "volume", ch.volume) || !float_attr(attrs, "pan", ch.pan) ||
      !float_attr(attrs, "send_level", ch.send_level)) {
    return false;
  }
  std::int64_t bus = 0;
  bool given = false;
  if (!int_attr(attrs, "send_bus", -1, 8, bus, given)) return false;
  if (given) ch.send_bus = static_cast<std::int32_t>(bus);
  return unknown_attributes(attrs, "channel", "volume, pan, send_level and send_bus");
}

// Selects the bus that the following effect lines are added to. A bus may be given once, so its
// whole chain stands in one section, and a bus without effects is allowed here; finish insists on
// one only for bus 8.
bool SourceParser::bus_statement(std::span<const SourceToken> tokens) {
  std::int64_t index = 0;
  if (!index_token(tokens, "bus", 8, index)) return false;
  if (bus_seen_[static_cast<std::size_t>(index)]) return fail_at(tokens[1], "bus " + std::to_string(index) + " is given twice");
  bus_seen_[static_cast<std::size_t>(index)] = true;
  bus_ = &doc_.buses[static_cast<std::size_t>(index)];
  bus_->place = {line_, tokens[0].column};
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(2), attrs)) return false;
  // Without this setting, the standard effect tag written by parse remains as the end tag.
  if (Attribute* a = find(attrs, "end_tag")) {
    if (!tag_value(a->value, bus_->end_tag)) return false;
  }
  if (!unknown_attributes(attrs, "bus", "end_tag")) return false;
  block_ = Block::Bus;
  return true;
}

// Adds one effect to the end of the open bus, so the order of the lines is the order of the chain.
// The record starts from the defaults for its type and then takes the settings of the line.
bool SourceParser::effect_statement(std::span<const SourceToken> tokens) {
  const std::optional<EffectType> type = effect_type_named(tokens[0].text);
  if (!type) {
    return fail_at(tokens[0], "expected an effect type (Reverb, SoftClip, ...), found '" + std::string(tokens[0].text) +
                                  "'" + did_you_mean(tokens[0].text, effect_type_names()));
  }
  // The reference is into the bus's vector and would be invalid after another effect is added; it
  // is used only within this call.
  EffectRecord& e = bus_->effects.emplace_back(default_effect(static_cast<std::uint8_t>(*type)));
  e.place = {line_, tokens[0].column};
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(1), attrs)) return false;
  const SettingContext context = setting_context();
  SourceError setting_error;
  if (!read_effect_settings(attrs, context, e, setting_error)) return setting_failed(setting_error);
  rows_used_ = rows_used_ || context.used_rows;
  if (Attribute* a = find(attrs, "tag")) {
    if (!tag_value(a->value, e.tag)) return false;
  }
  std::vector<std::string> known = effect_setting_names(e.type);
  std::string expected;
  for (const std::string& n : known) expected += n + ", ";
  known.push_back("tag");
  return unknown_attributes(attrs, tokens[0].text, expected + "p0 to p15 and tag", known);
}

// Checks the whole line before adding the record, then resets the state kept per pattern. Numbers
// must follow on from each other, as with instruments.
bool SourceParser::pattern_statement(std::span<const SourceToken> tokens) {
  std::int64_t index = 0;
  if (!index_token(tokens, "pattern", 63, index)) return false;
  if (index != static_cast<std::int64_t>(doc_.patterns.size())) {
    return fail_at(tokens[1], "patterns are numbered in order from 0; pattern " + std::to_string(doc_.patterns.size()) +
                                  " comes next, not " + std::to_string(index));
  }
  std::vector<Attribute>& attrs = scratch_attrs_;  // filled afresh by attributes()
  if (!attributes(tokens.subspan(2), attrs)) return false;
  std::int64_t channels = 0;
  bool given = false;
  if (!int_attr(attrs, "channels", 0, kMaxChannels, channels, given)) return false;
  // There is no default for the channel count, because it fixes how many columns later rows may
  // fill. Zero is allowed and gives a pattern that can hold no events.
  if (!given) return fail_at(tokens[0], "a pattern needs channels=N, the number of channel columns (0 to 32)");
  if (!unknown_attributes(attrs, "pattern", "channels")) return false;
  PatternRecord& pattern = doc_.patterns.emplace_back();
  pattern.place = {line_, tokens[0].column};
  pattern.channels.resize(static_cast<std::size_t>(channels));
  grid_used_.assign(static_cast<std::size_t>(channels), 0);
  list_used_.assign(static_cast<std::size_t>(channels), 0);
  // Below every row, so row 0 is accepted as the first one.
  last_grid_row_ = -1;
  block_ = Block::Pattern;
  return true;
}

// Both ways of writing events end here. Events are appended in the order of the source, and a
// channel takes only one of the two forms: the first event decides it and the first from the other
// form is an error. Callers must have checked that the channel exists.
bool SourceParser::add_event(std::size_t channel, bool from_grid, const EventRecord& event, const SourceToken& at) {
  PatternRecord& pattern = doc_.patterns.back();
  if (from_grid ? list_used_[channel] : grid_used_[channel]) {
    return fail_at(at, "channel " + std::to_string(channel) +
                           " is written both as grid cells and as event lines; use one form per channel");
  }
  (from_grid ? grid_used_ : list_used_)[channel] = 1;
  pattern.channels[channel].push_back(event);
  return true;
}

// Reads a row number and then one cell per column between bars. Rows must rise, so a repeated row
// is refused as well; event lines have no such rule.
bool SourceParser::grid_row(std::span<const SourceToken> tokens) {
  std::int64_t row = 0;
  if (auto why = parse_integer(tokens[0].text, 0, kRows - 1, row)) return fail_at(tokens[0], "row: " + *why);
  if (row <= last_grid_row_) {
    return fail_at(tokens[0], "row " + std::to_string(row) + " comes after row " + std::to_string(last_grid_row_) +
                                  "; grid rows rise (use event lines for any other order)");
  }
  last_grid_row_ = static_cast<int>(row);
  if (tokens.size() > 1 && tokens[1].text != "|") return fail_at(tokens[1], "expected '|' after the row number");
  const std::size_t channels = doc_.patterns.back().channels.size();
  std::size_t column = 0;
  std::size_t i = 2;
  // Runs once per cell. "00 | C-5 01 | off" has six tokens: the first cell is tokens 2 and 3, the
  // bar at 4 ends it, the second is token 5, and i = 7 stops the loop. Allowing i to equal the
  // size gives an empty last cell after a closing bar, and a row number on its own has no cells.
  while (i <= tokens.size() && tokens.size() > 1) {
    std::size_t end = i;
    while (end < tokens.size() && tokens[end].text != "|") ++end;
    const std::span<const SourceToken> cell = tokens.subspan(i, end - i);
    EventRecord event;
    bool present = false;
    SourceError cell_error;
    if (!parse_event_cell(cell, event, present, cell_error)) return fail(line_, cell_error.column, cell_error.message);
    if (present) {
      // Only filled cells are counted against the pattern's channels, so empty columns or "..."
      // past the last one do no harm.
      if (column >= channels) {
        return fail_at(cell[0], "pattern " + std::to_string(doc_.patterns.size() - 1) + " has " +
                                    std::to_string(channels) + " channels; this cell would be channel " + std::to_string(column));
      }
      event.row = static_cast<std::uint8_t>(row);
      event.place = {line_, cell[0].column};
      if (!add_event(column, true, event, cell[0])) return false;
    }
    ++column;
    i = end + 1;
  }
  return true;
}

// Takes channel and row from fixed positions and reads the rest as a cell. Rows may come in any
// order and repeat, which the grid cannot express.
bool SourceParser::event_statement(std::span<const SourceToken> tokens) {
  if (tokens.size() < 3) return fail_at(tokens[0], "write an event as: event CHANNEL ROW CELL, e.g. event 1 08 C-5 01");
  const std::size_t channels = doc_.patterns.back().channels.size();
  std::int64_t channel = 0;
  std::int64_t row = 0;
  // Must come before the range check, whose upper limit would be -1 and give a message that makes
  // no sense.
  if (channels == 0) return fail_at(tokens[1], "this pattern has no channels");
  if (auto why = parse_integer(tokens[1].text, 0, static_cast<std::int64_t>(channels) - 1, channel)) {
    return fail_at(tokens[1], "channel: " + *why);
  }
  if (auto why = parse_integer(tokens[2].text, 0, kRows - 1, row)) return fail_at(tokens[2], "row: " + *why);
  EventRecord event;
  bool present = false;
  SourceError cell_error;
  if (!parse_event_cell(tokens.subspan(3), event, present, cell_error)) return fail(line_, cell_error.column, cell_error.message);
  // An empty cell and "..." are no event, and this form has no column to leave blank. Past this
  // point tokens[3] is known to exist.
  if (!present) return fail_at(tokens[2], "an event line needs a cell after the row, e.g. C-5 01 or off");
  event.row = static_cast<std::uint8_t>(row);
  event.place = {line_, tokens[3].column};
  return add_event(static_cast<std::size_t>(channel), false, event, tokens[0]);
}

// Each order line adds to the list, so a long order may be spread over several lines; the limit of
// 128 applies to them together.
bool SourceParser::order_statement(std::span<const SourceToken> tokens) {
  if (tokens.size() < 2) return fail_at(tokens[0], "order needs pattern numbers after it");
  for (const SourceToken& t : tokens.subspan(1)) {
    std::int64_t pattern = 0;
    if (auto why = parse_integer(t.text, 0, 0xFFFFFFFF, pattern)) return fail_at(t, "order entry: " + *why);
    if (doc_.order.size() >= kMaxOrder) return fail_at(t, "the order list holds at most 128 entries");
    doc_.order.push_back({static_cast<std::uint32_t>(pattern), {line_, t.column}});
  }
  return true;
}

// Several lines add up to one run of bytes, and the place kept is that of the line that found the
// run still empty.
bool SourceParser::trailing_statement(std::span<const SourceToken> tokens) {
  if (doc_.trailing.empty()) doc_.trailing_place = {line_, tokens[0].column};
  for (const SourceToken& t : tokens.subspan(1)) {
    std::int64_t byte = 0;
    // The fixed length of two comes first, then the prefix makes parse_integer read hexadecimal:
    // "1F" becomes "0x1F" = 31. A sign such as "+5" fails, as no sign may follow the prefix.
    if (t.text.size() != 2 || parse_integer("0x" + std::string(t.text), 0, 255, byte)) {
      return fail_at(t, "trailing bytes are written as two hexadecimal digits each, found '" + std::string(t.text) + "'");
    }
    doc_.trailing.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

// Does the checks that need the whole text, after closing an instrument that ran to the end. An
// error about something missing has no line of its own and is put on the last line.
bool SourceParser::finish() {
  if (block_ == Block::Instrument && !close_instrument()) return false;
  const int last_line = std::max(line_, 1);
  const bool ended_early = !doc_.instruments.empty() && !doc_.instruments.back().root;
  const auto listed = static_cast<std::int64_t>(doc_.instruments.size());
  if (instrument_count_ < 0) {
    // With no count given, the number of instruments written is stored, including a last one
    // without a tree.
    doc_.instrument_count = static_cast<std::int32_t>(listed);
  } else if (ended_early ? instrument_count_ < listed : instrument_count_ != listed) {
    return fail(doc_.instrument_count_place.line, doc_.instrument_count_place.column,
                "instrument_count " + std::to_string(instrument_count_) + " does not fit the " + std::to_string(listed) +
                    " instruments written; it may only be larger, when the last instrument has no unit tree");
  } else {
    doc_.instrument_count = static_cast<std::int32_t>(instrument_count_);
  }
  // The tag's standard bytes are what marks the early end, so any CHAN line is refused in that
  // case, even one that repeats them.
  if (ended_early && song_tag_seen_[static_cast<std::size_t>(TagSlot::Chan)]) {
    return fail(chan_tag_place_.line, chan_tag_place_.column,
                "tag CHAN is the tag that ends the instrument list early here; it cannot be changed");
  }
  // Only now are all the buses known. Without send_buses=, effects on buses 0 and 2 give a count
  // of 3.
  doc_.send_bus_count = send_bus_count_ >= 0 ? static_cast<std::int32_t>(send_bus_count_) : default_send_bus_count(doc_);
  // If a bus 8 section exists but is empty, the error points at it, otherwise at the end of the
  // text.
  if (doc_.buses[8].effects.empty()) {
    const SourcePlace at = bus_seen_[8] ? doc_.buses[8].place : SourcePlace{last_line, 1};
    return fail(at.line, at.column, "the master bus (bus 8) needs at least one effect");
  }
  if (doc_.order.empty()) return fail(last_line, 1, "the song needs an order list, e.g. 'order 0'");
  return true;
}

}  // namespace

// Runs a parser made for this one call. When it returns false, the document holds whatever had
// been read up to the error and should not be used.
bool parse_song_source(std::string_view text, SongDocument& doc, SourceError& error) {
  SourceParser parser(doc, error);
  return parser.parse(text);
}

}  // namespace pellowin
