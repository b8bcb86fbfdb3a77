// `synp info`: what a song holds: tempo, length, instruments and their unit chains, channels, buses, order list.
#include "synp/info_command.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "common/numeric.h"
#include "sequencer/song_render.h"
#include "songtext/song_source_notation.h"
#include "synp/progress_display.h"
#include "synp/song_file.h"

namespace pellowin::synp {

namespace {

// Passes the float's bits to format_float rather than rounding them here first. Envelope, unit,
// effect and channel values go through this helper, so equal bits read the same everywhere in the
// report.
std::string num(float value) { return format_float(std::bit_cast<FloatBits>(value)); }

// "1 order", "86 orders"; "1 entry", "2 entries".
std::string count_of(std::uint64_t n, const char* noun, const char* plural = nullptr) {
  // 1 alone takes the singular: 0 gives "0 orders". Pass `plural` where adding an s would be
  // wrong, as for "entries" and "send buses".
  if (n == 1) return "1 " + std::string(noun);
  return std::to_string(n) + " " + (plural != nullptr ? std::string(plural) : std::string(noun) + "s");
}

// The label brings its own indent and padding, so the amp and filter lines keep their values in
// the same columns.
std::string envelope_line(const char* label, const Envelope& e) {
  return std::string(label) + "attack " + num(e.attack) + "  decay " + num(e.decay) + "  release " + num(e.release) +
         "  peak " + num(e.peak) + "  sustain " + num(e.sustain);
}

// The units of an instrument's chain, head first, as the channel player runs them.
std::vector<const Unit*> chain_of(const Instrument& instrument) {
  std::vector<const Unit*> chain;
  // Starts at sources[0] and follows `next` to null, so the list must end. A unit's place in the
  // vector is the number printed as "#0", "#1" and so on. The pointers are borrowed from the song.
  for (const Unit* u = instrument.sources[0]; u != nullptr; u = u->next) chain.push_back(u);
  return chain;
}

// Where a unit's input comes from: an earlier unit of the chain, or a source unit
// outside the chain that the channel player writes.
std::string input_name(const Unit* input, const Instrument& instrument, const std::vector<const Unit*>& chain) {
  // Units are matched by address. The chain is searched before the source slots, so a unit found
  // in both is shown by its chain number.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] == input) return "#" + std::to_string(i);
  }
  if (input == instrument.sources[1]) return "sample count";
  if (input == instrument.sources[2]) return "filter envelope";
  if (input == instrument.sources[3]) return "source 3";
  return "unit outside the chain";
}

// The parameter of a type's block stored in params word k; none where the block names none.
const ParamInfo* param_in_word(std::span<const ParamInfo> params, std::size_t k) {
  // The field test comes first because an entry may describe something other than a params word,
  // and its index then says nothing about word k. The first match wins.
  for (const ParamInfo& p : params) {
    if (p.field == ParamField::Param && p.index == k) return &p;
  }
  return nullptr;
}

// "cutoff=0.4" by the parameter's name, "p7=0.4" for a word its type names no parameter in.
std::string param_setting(std::span<const ParamInfo> params, std::size_t k, float value) {
  const ParamInfo* p = param_in_word(params, k);
  // The fallback keeps a nonzero word visible even when the type's block says nothing about it:
  // word 7 becomes "p7=".
  return (p != nullptr ? std::string(p->name) : "p" + std::to_string(k)) + "=" + num(value);
}

// The settings that shape a unit's sound: the fields as the song source names them, the
// params by their names. Params that loading derives from the others, and those at 0, are
// left out.
std::string unit_settings(const Unit& u) {
  std::string s;
  if (is_oscillator(u.type)) {
    // Octave, amplitude and frequency are printed even at 0; semitone, fine and phase only when
    // they differ from 0.
    s = "octave=" + num(u.octave);
    if (u.semitone != 0.0f) s += " semitone=" + num(u.semitone);
    if (u.fine != 0.0f) s += " fine=" + num(u.fine);
    s += " amplitude=" + num(u.amplitude);
    if (u.phase != 0.0f) s += " phase=" + num(u.phase);
    s += " frequency=" + num(u.frequency);
  } else if (is_lfo(u.type)) {
    s = "amplitude=" + num(u.amplitude) + " rate=" + num(u.rate) + " phase=" + num(u.phase);
    if (u.unipolar != 0) s += " unipolar";
  } else if (is_processor(u.type)) {
    const std::span<const ParamInfo> params = unit_type_info(u.type).params;
    // Goes through the storage words, not the named parameters, so the output follows word order
    // and unnamed words are covered too.
    for (std::size_t k = 0; k < 16; ++k) {
      const ParamInfo* p = param_in_word(params, k);
      // Only a named parameter can be recognised as derived. An unnamed word is dropped at 0 and
      // otherwise printed.
      if (u.params[k] == 0.0f || (p != nullptr && p->role == ParamRole::Derived)) continue;
      if (!s.empty()) s += ' ';
      s += param_setting(params, k, u.params[k]);
    }
  } else if (u.type == UnitType::Value) {
    s = "note phase";
  }
  return s;
}

// Appends one instrument's block to `out`: a summary line with the chain, the two envelopes, then
// one line for each unit with its settings and inputs. `index` must lie within song.instruments.
void describe_instrument(std::string& out, const Song& song, int index) {
  const Instrument& instrument = song.instruments[index];
  out += "  instrument " + std::to_string(index);
  // Without a graph there is nothing to walk, so the entry is this single line. The return ends
  // only this entry; describe_song decides which indexes are visited.
  if (instrument.graph == nullptr) {
    out += ": no unit tree (ends the instrument list)\n";
    return;
  }
  const std::vector<const Unit*> chain = chain_of(instrument);
  out += ": " + std::to_string(chain.size()) + " units:";
  for (const Unit* u : chain) out += std::string(" ") + unit_type_name(u->type);
  out += "\n";
  out += envelope_line("    amp     ", instrument.amp) + "\n";
  out += envelope_line("    filter  ", instrument.filt) + "\n";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Unit& u = *chain[i];
    // The extra space after one-digit numbers lines up the type names: "    #3  " and "    #12 "
    // are both 8 characters long.
    std::string line = "    #" + std::to_string(i) + (i < 10 ? "  " : " ") + unit_type_name(u.type);
    // With the 8-character prefix, names of up to 16 characters leave the settings in one column.
    // A longer name is not cut; it pushes its settings to the right.
    if (line.size() < 24) line += std::string(24 - line.size(), ' ');
    const std::string settings = unit_settings(u);
    if (!settings.empty()) line += " " + settings;
    std::string inputs;
    // A Value unit is listed without inputs, whatever its input pointers hold.
    if (u.type != UnitType::Value) {
      const Unit* in[2] = {u.input_a, u.input_b};
      for (int k = 0; k < 2; ++k) {
        // The second input counts where the type reads it: always for LFOs, RampGate and
        // the filters' envelope, and otherwise only when the evaluation follows it.
        if (in[k] == nullptr ||
            (k == 1 && u.input_count < 2 && !is_lfo(u.type) && !is_filter(u.type) && u.type != UnitType::RampGate)) {
          continue;
        }
        // The separator goes in only from the second input shown, so a skipped first input leaves
        // no stray comma. Two inputs read like "#0, filter envelope".
        inputs += (inputs.empty() ? "" : ", ") + input_name(in[k], instrument, chain);
      }
    }
    if (!inputs.empty()) line += "  <- " + inputs;
    out += line + "\n";
  }
}

// Either path is enough: a channel at volume 0 still counts when its send level is above 0.
bool channel_sounds(const Channel& c) { return c.volume > 0.0f || c.send_level > 0.0f; }

void describe_bus(std::string& out, const Song& song, int bus) {
  // The master's number is spelled out in the text and does not follow kMasterBus if that constant
  // changes.
  out += bus == kMasterBus ? "  bus 8 (master):" : "  bus " + std::to_string(bus) + ":";
  if (song.buses[bus] == nullptr) {
    out += " no effects\n";
    return;
  }
  // The list is walked twice: here for a one-line view of the effects in order, below for the
  // settings of each.
  for (const Effect* e = song.buses[bus]; e != nullptr; e = e->next)
    out += std::string(" ") + effect_type_name(e->type);
  out += "\n";
  for (const Effect* e = song.buses[bus]; e != nullptr; e = e->next) {
    std::string line = std::string("    ") + effect_type_name(e->type);
    if (line.size() < 20) line += std::string(20 - line.size(), ' ');
    line += " level=" + num(e->level) + " pan=" + num(e->pan);
    const std::span<const ParamInfo> params = effect_type_info(e->type).params;
    for (std::size_t k = 0; k < 16; ++k) {
      // Unlike unit_settings, this leaves out only zeros; derived parameters of an effect are
      // printed as well.
      if (e->params[k] != 0.0f) line += " " + param_setting(params, k, e->params[k]);
    }
    // Negating the comparison also marks a level that is not a number, which a test for <= 0 would
    // miss.
    if (!(e->level > 0.0f)) line += "  (skipped: level not above 0)";
    out += line + "\n";
  }
}

}  // namespace

// Builds the whole report in memory and leaves the song unchanged; printing is up to the caller.
// The song must already be loaded, since its patterns, chains and effect lists are followed here.
std::string describe_song(const Song& song, const std::string& name, std::size_t byte_count) {
  std::string out;
  const std::uint64_t frames = song_length_frames(song);
  // The cast comes before the multiplication, so the product is formed in 64 bits. With 64 rows to
  // a pattern, 86 orders give 5504 rows.
  const std::uint64_t rows = static_cast<std::uint64_t>(song.order_length) * kRowsPerPattern;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(frames) / kSampleRate);

  out += "song          " + name + ", " + std::to_string(byte_count) + " bytes\n";
  out += "tempo         " + std::to_string(song.bpm) + " bpm, speed " + std::to_string(song.speed) + ", " +
         std::to_string(song.frames_per_row) + " frames per row\n";
  out += "length        " + count_of(song.order_length, "order") + " of 64 rows = " + count_of(rows, "row") + ", " +
         count_of(frames, "frame") + ", " + format_clock_tenths(frames) + " (" + seconds + " s)\n";

  int events = 0, notes = 0, widest = 0;
  // Counts stored patterns, each once, however often the order list plays it. These are not the
  // numbers of events heard in the song.
  for (int p = 0; p < song.pattern_count; ++p) {
    const Pattern& pattern = pattern_at(song, static_cast<std::uint32_t>(p));
    widest = std::max(widest, static_cast<int>(pattern.channel_count));
    // Channels past kChannelCount are left out of the event counts, while `widest` above still
    // shows the pattern's own channel count.
    for (int c = 0; c < pattern.channel_count && c < kChannelCount; ++c) {
      for (const PatternEvent& e : pattern.events[c]) {
        // Command 0 is an empty slot. Command 1 raises both counters, so the notes are part of the
        // events.
        if (e.command != 0) ++events;
        if (e.command == 1) ++notes;
      }
    }
  }
  out += "patterns      " + std::to_string(song.pattern_count) + ", up to " + count_of(widest, "channel") + ", " +
         count_of(events, "event") + " (" + count_of(notes, "note") + ")\n";
  std::string order = "order         " + count_of(song.order_length, "entry", "entries") + ":";
  for (int i = 0; i < song.order_length; ++i) {
    const std::string entry = " " + std::to_string(song.order[i]);
    // Breaks before the entry that would take the line past 100 characters. Each entry carries its
    // own leading space, which the continuation indent relies on to line the numbers up.
    if (order.size() + entry.size() > 100) {
      out += order + "\n";
      order = "             ";
    }
    order += entry;
  }
  // The loop writes out only full lines, so the last one, or the bare heading of an empty order
  // list, is added here.
  out += order + "\n";

  out += "\ninstruments   " + std::to_string(song.instrument_count) + "\n";
  // The heading gives the stored count, but the loop also stops at kMaxInstruments to stay inside
  // the array.
  for (int i = 0; i < song.instrument_count && i < kMaxInstruments; ++i) describe_instrument(out, song, i);

  int sounding = 0;
  // Counted in a separate pass because the total stands in the heading, ahead of the channel
  // lines.
  for (const Channel& c : song.channels) sounding += channel_sounds(c) ? 1 : 0;
  out += "\nchannels      " + std::to_string(sounding) + " of 32 sounding\n";
  for (int i = 0; i < kChannelCount; ++i) {
    const Channel& c = song.channels[i];
    if (!channel_sounds(c)) continue;
    std::string line =
        "  channel " + std::to_string(i) + (i < 10 ? "   " : "  ") + "volume " + num(c.volume) + "  pan " + num(c.pan);
    // A send needs both a bus and a level; a negative send_bus means no send is shown.
    if (c.send_bus >= 0 && c.send_level > 0.0f) {
      line += "  send " + num(c.send_level) + " to bus " + std::to_string(c.send_bus);
    }
    out += line + "\n";
  }

  out += "\nbuses         " + count_of(song.send_bus_count, "send bus", "send buses") + " and the master bus\n";
  for (int b = 0; b < kBusCount; ++b) {
    // Send buses without effects are skipped, but the master is described even when empty, so the
    // section has at least one entry.
    if (b < kMasterBus && song.buses[b] == nullptr) continue;
    describe_bus(out, song, b);
  }
  return out;
}

// Reads the input, loads it and builds the full text before printing, so a song that fails to load
// puts no partial report on standard output.
int run_info(const std::optional<std::string>& song_path) {
  SongInput input;
  if (!read_song_input(song_path, input)) return 1;
  SongHandle song = load_song_input(input);
  if (!song) return 1;
  const std::string report = describe_song(*song, input.name, input.bytes.size());
  // Cleared so that a failed write is not explained by an error number left over from reading the
  // song.
  errno = 0;
  // fwrite may only fill the stdio buffer, so a full disk or closed pipe can first show at the
  // flush. Both must succeed for status 0.
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
    return report_failure("standard output", std::string("cannot write: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace pellowin::synp
