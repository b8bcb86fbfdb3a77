// Prints a song document as source text: defaults left out, the unusual spelled out.
#include <algorithm>
#include <cstdio>

#include "common/std_compat.h"
#include "effects/effect.h"
#include "song/song.h"
#include "songtext/song_source_defaults.h"
#include "songtext/song_source_notation.h"
#include "songtext/song_source_pitch.h"
#include "songtext/song_source_settings.h"
#include "songtext/song_source_text.h"
#include "units/unit.h"

namespace pellowin {

namespace {

// An order list of 35 entries prints as three lines of 16, 16 and 3, and an empty one prints
// nothing.
constexpr std::size_t kOrderPerLine = 16;
constexpr std::size_t kTrailingPerLine = 16;
// The low two bits of a node's flags; a node with no bits set beyond these gets no flags setting.
constexpr std::uint8_t kChildFlags = 3;
constexpr float kUnipolarOffset = 100.0f;

// Collects the text in one string. Callers may pad freely, because end_line strips the spaces at
// the end of a line.
class Out {
 public:
  Out& operator<<(std::string_view s) {
    text_ += s;
    return *this;
  }
  Out& operator<<(std::int64_t v) { return *this << std::string_view(std::to_string(v)); }
  // " key=value" for a float.
  Out& field(std::string_view key, FloatBits bits) { return *this << " " << key << "=" << format_float(bits); }
  void pad(std::size_t spaces) { text_.append(spaces, ' '); }
  // Stripping stops at the previous newline, so a call straight after another end_line adds an
  // empty line, which is how blocks are separated.
  void end_line() {
    while (!text_.empty() && text_.back() == ' ') text_.pop_back();
    text_ += '\n';
  }
  // Moves the text out, so this must be the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string hex_byte(std::uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", v);
  return buf;
}

// The slot's number indexes tag_table, so the enumerators and the table's rows must keep the same
// order. Song-level tags pass an empty indent, an instrument's tags two spaces.
void write_tag_if_unusual(Out& out, std::string_view indent, TagSlot slot, const SourceTag& tag) {
  if (tag == standard_tag(slot)) return;
  out << indent << "tag " << tag_table()[static_cast<int>(slot)].name << " " << format_quoted(tag);
  out.end_line();
}

// The five main settings are printed even when they equal the defaults; just state and value are
// compared with `standard`. The keyword comes padded by the caller so that the amp and filter
// lines align.
void write_envelope(Out& out, std::string_view keyword, const EnvelopeRecord& e, const EnvelopeRecord& standard,
                    const SettingContext& context) {
  out << "  " << keyword;
  out << " attack=" << format_setting_value(e.attack, ValueKind::Step, context);
  out << " decay=" << format_setting_value(e.decay, ValueKind::Step, context);
  out << " release=" << format_setting_value(e.release, ValueKind::Step, context);
  out << " peak=" << format_setting_value(e.peak, ValueKind::Gain, context);
  out << " sustain=" << format_setting_value(e.sustain, ValueKind::Gain, context);
  if (e.state != standard.state) out << " state=" << e.state;
  if (e.value != standard.value) out.field("value", e.value);
  out.end_line();
}

// An LFO phase above 1 selects the unipolar form with phase (stored - 100); it is
// written that way when reading it back gives the very same stored bits.
bool unipolar_phase(FloatBits stored, FloatBits& shown) {
  const float s = bit_cast<float>(stored);
  // Written as a negation so that a NaN phase also fails here and is printed as an ordinary value.
  if (!(s > 1.0f)) return false;
  const float p = static_cast<float>(static_cast<double>(s) - kUnipolarOffset);
  // Subtracting 100 can lose low bits. A stored 100.25 gives 0.25 and adds back to the same bits,
  // but the float just above 1 gives -99, which adds back to exactly 1, so that phase stays in its
  // stored form.
  if (bit_cast<FloatBits>(static_cast<float>(static_cast<double>(p) + kUnipolarOffset)) != stored) return false;
  shown = bit_cast<FloatBits>(p);
  return true;
}

// Writes the node's line, then its subtrees depth first. The root at depth 0 is indented two
// spaces and each level adds two more, so a child of the root gets four.
void write_node(Out& out, const UnitNodeRecord& node, int depth, std::string_view role, const SettingContext& context) {
  out << std::string(2 + 2 * static_cast<std::size_t>(depth), ' ') << role
      << unit_type_name(static_cast<UnitType>(node.type));
  const std::span<const std::string_view> names = unit_param_names(node.type);
  std::vector<FloatBits> standard(node.params.size());
  default_unit_params(node.type, standard);
  // Starts from the node's own values, so a derived float is compared with what this node's other
  // settings give, not with the type's default. It is left out when the two agree.
  std::vector<FloatBits> derived = node.params;
  compute_derived_unit_params(node.type, derived);
  const bool lfo = is_lfo(static_cast<UnitType>(node.type));
  FloatBits unipolar_shown = 0;
  // The LFO test must come first: kLfoPhase is an index into an LFO's floats, and another type may
  // hold something else there or have fewer floats.
  const bool unipolar = lfo && unipolar_phase(node.params[node_field::kLfoPhase], unipolar_shown);
  if (unipolar) out << " unipolar";
  // Octave, semitone and fine that concert pitch gives are written as it.
  const std::optional<std::string> pitch = concert_pitch_text(node.type, node.params);
  if (pitch) out << (*pitch == "concert" ? " pitch=" : " transpose=") << *pitch;
  // The positions of octave, semitone and fine. When pitch or transpose was written they are
  // skipped below, so the same pitch is not given twice.
  constexpr std::size_t kPitchFields[] = {0, 1, 2};
  for (std::size_t i = 0; i < node.params.size(); ++i) {
    FloatBits v = node.params[i];
    if (unipolar && i == node_field::kLfoPhase) {
      // A stored 100 leaves a phase of 0, which the word `unipolar` alone expresses; a stored
      // 100.25 also prints the phase as 0.25.
      if (unipolar_shown != 0) out.field(names[i], unipolar_shown);
      continue;
    }
    if (pitch && std::find(std::begin(kPitchFields), std::end(kPitchFields), i) != std::end(kPitchFields)) continue;
    // Values are compared as bits, not as floats, so -0.0 counts as different from 0.0 and a NaN
    // equals an identical NaN. This keeps the stored bits exact.
    const FloatBits expected = unit_param_is_derived(node.type, i) ? derived[i] : standard[i];
    if (v != expected || (!pitch && unit_param_always_shown(node.type, i))) {
      out << " " << unit_setting_name(node.type, i) << "="
          << format_setting_value(v, unit_setting_kind(node.type, i), context);
    }
  }
  // The whole byte is printed, child bits included: 0x05 prints as 0x05, while 0x03 prints
  // nothing.
  if ((node.flags & ~kChildFlags) != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", node.flags);
    out << " flags=" << std::string_view(buf);
  }
  out.end_line();
  if (node.first) write_node(out, *node.first, depth + 1, "first: ", context);
  if (node.second) write_node(out, *node.second, depth + 1, "second: ", context);
}

void write_instruments(Out& out, const SongDocument& doc) {
  // Times may be written in rows, so the context must come from the same bpm and speed that the
  // song line prints; otherwise they would read back as other lengths.
  const SettingContext context{frames_per_row_at(doc.bpm, doc.speed)};
  for (std::size_t i = 0; i < doc.instruments.size(); ++i) {
    const InstrumentRecord& inst = doc.instruments[i];
    out << "instrument " << static_cast<std::int64_t>(i);
    if (!inst.name.empty()) {
      out << " " << format_quoted(std::span(reinterpret_cast<const std::uint8_t*>(inst.name.data()), inst.name.size()));
    }
    out.end_line();
    write_tag_if_unusual(out, "  ", TagSlot::Amp, inst.amp_tag);
    write_envelope(out, "amp   ", inst.amp, default_amp_envelope(), context);
    write_tag_if_unusual(out, "  ", TagSlot::Filt, inst.filt_tag);
    write_envelope(out, "filter", inst.filt, default_filter_envelope(), context);
    // The Dag tag belongs to the tree, so an instrument without a root prints neither, just a
    // remark in their place.
    if (inst.root) {
      write_tag_if_unusual(out, "  ", TagSlot::Dag, inst.dag_tag);
      write_node(out, *inst.root, 0, "", context);
    } else {
      out << "  # no unit tree: the instrument list ends here";
      out.end_line();
    }
    out.end_line();
  }
}

void write_channels(Out& out, const SongDocument& doc) {
  const ChannelRecord standard = default_channel();
  bool any = false;
  for (std::size_t c = 0; c < doc.channels.size(); ++c) {
    const ChannelRecord& ch = doc.channels[c];
    // A channel with all four settings at their defaults is skipped. Each printed line carries its
    // channel number, so gaps do not shift the others.
    if (ch.volume == standard.volume && ch.pan == standard.pan && ch.send_level == standard.send_level &&
        ch.send_bus == standard.send_bus) {
      continue;
    }
    out << "channel " << static_cast<std::int64_t>(c);
    if (ch.volume != standard.volume) out.field("volume", ch.volume);
    if (ch.pan != standard.pan) out.field("pan", ch.pan);
    if (ch.send_level != standard.send_level) out.field("send_level", ch.send_level);
    if (ch.send_bus != standard.send_bus) out << " send_bus=" << ch.send_bus;
    out.end_line();
    any = true;
  }
  if (any) out.end_line();
}

void write_buses(Out& out, const SongDocument& doc) {
  const SettingContext context{frames_per_row_at(doc.bpm, doc.speed)};
  for (std::size_t b = 0; b < doc.buses.size(); ++b) {
    const BusRecord& bus = doc.buses[b];
    // A bus without effects must still be printed when its end tag is unusual, or that tag would
    // be lost.
    if (bus.effects.empty() && bus.end_tag == kEffectTag) continue;
    out << "bus " << static_cast<std::int64_t>(b);
    if (bus.end_tag != kEffectTag) out << " end_tag=" << format_quoted(bus.end_tag);
    if (b == 8) out << "  # master";
    out.end_line();
    for (const EffectRecord& e : bus.effects) {
      // Defaults depend on the effect's type, so they are fetched anew for each effect and
      // compared setting by setting: level, pan, then the parameters.
      const EffectRecord standard = default_effect(e.type);
      out << "  " << effect_type_name(static_cast<EffectType>(e.type));
      for (std::size_t i = 0; i < kEffectSettingCount; ++i) {
        const FloatBits v = effect_setting(e, i);
        if (v == effect_setting(standard, i)) continue;
        out << " " << effect_setting_name(e.type, i) << "=" << format_setting_value(v, effect_setting_kind(e.type, i), context);
      }
      if (e.tag != kEffectTag) out << " tag=" << format_quoted(e.tag);
      out.end_line();
    }
    out.end_line();
  }
}

// A channel's list fits the grid when its rows strictly rise: one cell per row, in row order.
bool fits_grid(const std::vector<EventRecord>& list) {
  for (std::size_t i = 1; i < list.size(); ++i) {
    // Equal rows fail too: two events on row 4 would need the same cell, and the later one would
    // overwrite the earlier. Empty lists and single events fit.
    if (list[i].row <= list[i - 1].row) return false;
  }
  return true;
}

// Channels that do not fit the grid come first as event lines, in stored order; the rest share one
// grid of 64 rows. A channel written as events still has its grid column, filled with dots, so
// that column positions keep matching channel numbers.
void write_pattern(Out& out, std::size_t index, const PatternRecord& pattern) {
  out << "pattern " << static_cast<std::int64_t>(index) << " channels=" << static_cast<std::int64_t>(pattern.channels.size());
  out.end_line();
  const std::size_t channels = pattern.channels.size();
  std::vector<bool> grid(channels);
  bool any_grid = false;
  for (std::size_t c = 0; c < channels; ++c) {
    grid[c] = fits_grid(pattern.channels[c]);
    any_grid = any_grid || grid[c];
    if (grid[c]) continue;
    out << "# channel " << static_cast<std::int64_t>(c) << " keeps its events in stored order:";
    out.end_line();
    for (const EventRecord& e : pattern.channels[c]) {
      out << "event " << static_cast<std::int64_t>(c) << " " << two_digits(e.row) << " " << format_event_cell(e);
      out.end_line();
    }
  }
  // Also taken by a pattern with no channels, which has no columns to print.
  if (!any_grid) {
    out.end_line();
    return;
  }

  // cells[row * channels + channel], then each column padded to its widest cell.
  std::vector<std::string> cells(64 * channels, "...");
  // Starts at 3, the width of the "..." that fills empty cells.
  std::vector<std::size_t> width(channels, 3);
  for (std::size_t c = 0; c < channels; ++c) {
    if (!grid[c]) continue;
    for (const EventRecord& e : pattern.channels[c]) {
      // Needs a row below 64. With 7 channels, row 5 of channel 2 is cell 5 * 7 + 2 = 37.
      std::string& cell = cells[e.row * channels + c];
      cell = format_event_cell(e);
      width[c] = std::max(width[c], cell.size());
    }
  }
  out << "#  ";
  for (std::size_t c = 0; c < channels; ++c) {
    std::string label = "ch" + std::to_string(c);
    // Taking the larger size keeps a long label whole: "ch10" over a column of width 3 stays four
    // characters, and the column then widens to 4.
    label.resize(std::max(width[c], label.size()), ' ');
    width[c] = label.size();
    out << " | " << label;
  }
  out.end_line();
  for (int row = 0; row < 64; ++row) {
    out << two_digits(row) << " ";
    for (std::size_t c = 0; c < channels; ++c) {
      const std::string& cell = cells[static_cast<std::size_t>(row) * channels + c];
      out << " | " << cell;
      // The width is at least the size of every cell in the column, so this unsigned subtraction
      // cannot wrap.
      out.pad(width[c] - cell.size());
    }
    out.end_line();
  }
  out.end_line();
}

}  // namespace

std::string write_song_source(const SongDocument& doc) {
  Out out;
  out << "# Pellowin song source (format: songs/FORMAT.md)";
  out.end_line();
  out << "song bpm=" << doc.bpm << " speed=" << doc.speed;
  if (doc.send_bus_count != default_send_bus_count(doc)) out << " send_buses=" << doc.send_bus_count;
  // Written just when the stored count disagrees with the number of records, since otherwise the
  // instrument blocks already tell it.
  if (doc.instrument_count != static_cast<std::int32_t>(doc.instruments.size())) {
    out << " instrument_count=" << doc.instrument_count;
  }
  out.end_line();
  // True when the last instrument has no unit tree. The Chan tag is then left out, even if it
  // differs from the standard one.
  const bool ended_early = !doc.instruments.empty() && !doc.instruments.back().root;
  write_tag_if_unusual(out, "", TagSlot::Synp, doc.synp_tag);
  write_tag_if_unusual(out, "", TagSlot::Inst, doc.inst_tag);
  if (!ended_early) write_tag_if_unusual(out, "", TagSlot::Chan, doc.chan_tag);
  write_tag_if_unusual(out, "", TagSlot::Sfx, doc.sfx_tag);
  write_tag_if_unusual(out, "", TagSlot::Pat, doc.pat_tag);
  write_tag_if_unusual(out, "", TagSlot::Pord, doc.pord_tag);
  out.end_line();

  write_instruments(out, doc);
  write_channels(out, doc);
  write_buses(out, doc);
  for (std::size_t p = 0; p < doc.patterns.size(); ++p) write_pattern(out, p, doc.patterns[p]);

  for (std::size_t i = 0; i < doc.order.size(); i += kOrderPerLine) {
    out << "order";
    for (std::size_t j = i; j < std::min(doc.order.size(), i + kOrderPerLine); ++j) {
      out << " " << static_cast<std::int64_t>(doc.order[j].pattern);
    }
    out.end_line();
  }
  for (std::size_t i = 0; i < doc.trailing.size(); i += kTrailingPerLine) {
    // The remark goes before the first line of bytes and is not repeated for later groups of 16.
    if (i == 0) {
      out << "# bytes after the order list, which the player ignores";
      out.end_line();
    }
    out << "trailing";
    for (std::size_t j = i; j < std::min(doc.trailing.size(), i + kTrailingPerLine); ++j) out << " " << hex_byte(doc.trailing[j]);
    out.end_line();
  }
  return out.take();
}

}  // namespace pellowin
