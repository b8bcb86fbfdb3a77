// What in a song that compiles is most likely not what its writer meant, found in its source document.
#include "songtext/song_source_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/std_compat.h"
#include "sequencer/channel_player.h"
#include "song/song.h"
#include "songtext/song_source_defaults.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

constexpr std::size_t kSendBuses = kMasterBus;  // buses 0 .. 7 take sends
constexpr std::size_t kChannels = kChannelCount;
// Frames a row at bpm/speed = 1.
constexpr std::int64_t kFramesAtOneBeatPerSpeed = frames_per_row_at(1, 1);

float as_float(FloatBits bits) { return bit_cast<float>(bits); }

bool before(const SourcePlace& a, const SourcePlace& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// "0 to 3", "0", or "none" for the numbers below `count`.
std::string numbers_below(std::size_t count) {
  if (count == 0) return "none";
  if (count == 1) return "0";
  return "0 to " + std::to_string(count - 1);
}

// A frame count that may have a fraction: "1764", "1837.5", "914.9".
std::string frames_text(double frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", frames);
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

class Warnings {
 public:
  explicit Warnings(const SongDocument& doc) : doc_(doc) {}

  std::vector<SourceWarning> all() {
    tempo();
    instruments_used();
    silent_columns();
    order_entries();
    direct_current();
    buses_left_out();
    sends_to_nothing();
    std::stable_sort(out_.begin(), out_.end(), [](const SourceWarning& a, const SourceWarning& b) {
      return before({a.line, a.column}, {b.line, b.column});
    });
    return std::move(out_);
  }

 private:
  void add(const SourcePlace& at, std::string message) { out_.push_back({at.line, at.column, std::move(message)}); }

  // A row lasts kFramesAtOneBeatPerSpeed / (bpm/speed) frames, bpm/speed and the quotient both rounded down.
  // Rounding to whole frames stays below one frame, which every tempo shares and no setting
  // avoids (120 and 2 ask for 1837.5 and play 1837); rounding bpm/speed down can move the
  // row by many frames, and then a whole bpm/speed comes nearer to what was asked.
  void tempo() {
    const std::int64_t bpm = doc_.bpm;
    const std::int64_t speed = doc_.speed;
    const std::int64_t beats = bpm / speed;
    const std::int64_t plays = kFramesAtOneBeatPerSpeed / beats;
    const double asked =
        static_cast<double>(kFramesAtOneBeatPerSpeed) * static_cast<double>(speed) / static_cast<double>(bpm);
    if (std::fabs(static_cast<double>(plays) - asked) < 1.0) return;
    const auto setting = [&](std::int64_t b) {
      return "bpm=" + std::to_string(b * speed) + " speed=" + std::to_string(speed) + " (" +
             std::to_string(kFramesAtOneBeatPerSpeed / b) + " frames a row)";
    };
    // The whole numbers of beats on either side of bpm/speed, the nearer first.
    std::string nearest = setting(beats);
    if (beats + 1 <= kMaxBeatsPerSpeed) {
      const double below = std::fabs(static_cast<double>(plays) - asked);
      const double above = std::fabs(static_cast<double>(kFramesAtOneBeatPerSpeed / (beats + 1)) - asked);
      nearest = above < below ? setting(beats + 1) + " or " + nearest : nearest + " or " + setting(beats + 1);
    }
    add(doc_.header_place,
        "bpm=" + std::to_string(bpm) + " speed=" + std::to_string(speed) + " asks for rows of " + frames_text(asked) +
            " frames, but bpm/speed is rounded down to " + std::to_string(beats) + ", so rows play " +
            std::to_string(plays) + " frames long, as bpm=" + std::to_string(beats * speed) + " speed=" +
            std::to_string(speed) + " gives; write " + nearest + ", the nearest tempos that play as written");
  }

  // Notes on an instrument with no unit tree evaluate the bare note phase, a ramp that
  // rises for as long as the note plays: never what a song means.
  void instruments_used() {
    struct Use {
      SourcePlace first;
      int count = 0;
    };
    std::map<int, Use> undefined;
    for (const PatternRecord& pattern : doc_.patterns) {
      for (const std::vector<EventRecord>& column : pattern.channels) {
        for (const EventRecord& e : column) {
          if (e.command != kCommandNote || e.note == kRetriggerNote) continue;
          const std::size_t i = e.instrument;
          if (i < doc_.instruments.size() && doc_.instruments[i].root) continue;
          Use& use = undefined[e.instrument];
          if (use.count == 0 || before(e.place, use.first)) use.first = e.place;
          ++use.count;
        }
      }
    }
    std::size_t with_tree = 0;
    while (with_tree < doc_.instruments.size() && doc_.instruments[with_tree].root) ++with_tree;
    for (const auto& [index, use] : undefined) {
      const std::string name = "instrument " + std::to_string(index);
      std::string what;
      if (static_cast<std::size_t>(index) < doc_.instruments.size()) {
        what = name + " (line " + std::to_string(doc_.instruments[static_cast<std::size_t>(index)].place.line) +
               ") has no unit tree";
      } else {
        what = name + " is not defined";
      }
      std::string more;
      if (use.count == 2) more = " (1 more note uses it)";
      if (use.count > 2) more = " (" + std::to_string(use.count - 1) + " more notes use it)";
      add(use.first, what + ", so its notes play the bare note phase, a rising ramp, not a sound; give " + name +
                         " a unit tree or use one of the instruments that have one (" + numbers_below(with_tree) + ")" +
                         more);
    }
  }

  // A channel is heard through its volume into the master or its send; at volume 0
  // without a send its notes play unheard, unless a volume command raises it.
  void silent_columns() {
    std::array<bool, kChannels> raised{};
    for (const PatternRecord& pattern : doc_.patterns) {
      for (std::size_t c = 0; c < pattern.channels.size() && c < kChannels; ++c) {
        for (const EventRecord& e : pattern.channels[c]) {
          if (e.command == kCommandVolumeUp || e.command == kCommandVolumeTo) raised[c] = true;
        }
      }
    }
    for (std::size_t p = 0; p < doc_.patterns.size(); ++p) {
      const PatternRecord& pattern = doc_.patterns[p];
      for (std::size_t c = 0; c < pattern.channels.size() && c < kChannels; ++c) {
        const ChannelRecord& ch = doc_.channels[c];
        const bool sends = ch.send_bus >= 0 && as_float(ch.send_level) != 0.0f;
        if (as_float(ch.volume) != 0.0f || sends || raised[c]) continue;
        const EventRecord* first = nullptr;
        for (const EventRecord& e : pattern.channels[c]) {
          if (e.command == kCommandNote && (first == nullptr || before(e.place, first->place))) first = &e;
        }
        if (first == nullptr) continue;
        const std::string name = "channel " + std::to_string(c);
        const std::string where =
            ch.place.line > 0 ? " (line " + std::to_string(ch.place.line) + ")" : std::string(" (not written)");
        add(first->place, "pattern " + std::to_string(p) + "'s column " + std::to_string(c) + " plays on " + name +
                              where + ", which has volume 0 and no send, so it is not heard; write '" + name +
                              " volume=0.5' (or another volume), or give it a send_level and send_bus");
      }
    }
  }

  // An order entry beyond the patterns written plays 64 empty rows.
  void order_entries() {
    for (std::size_t i = 0; i < doc_.order.size(); ++i) {
      const OrderRecord& entry = doc_.order[i];
      if (entry.pattern < doc_.patterns.size()) continue;
      add(entry.place, "order entry " + std::to_string(i) + " names pattern " + std::to_string(entry.pattern) +
                           ", which is not written (patterns written: " + numbers_below(doc_.patterns.size()) +
                           "), so it plays 64 silent rows; write pattern " + std::to_string(entry.pattern) +
                           " or name a written one");
    }
  }

  // Shapes that swing between 0 and their amplitude rather than around 0: the Triangle and
  // the RectSine, the LfoTriangle and every LFO in its unipolar form.
  static const char* unipolar_shape(const UnitNodeRecord& node) {
    const auto type = static_cast<UnitType>(node.type);
    if (type == UnitType::Triangle || type == UnitType::RectSine) {
      return as_float(node.params[node_field::kAmplitude]) != 0.0f ? "runs between 0 and its amplitude" : nullptr;
    }
    if (!is_lfo(type) || as_float(node.params[node_field::kLfoAmplitude]) == 0.0f) return nullptr;
    // A stored phase above 1 is the unipolar form (the source writes it as `unipolar`).
    if (as_float(node.params[node_field::kLfoPhase]) > 1.0f) return "is unipolar";
    if (type == UnitType::LfoTriangle) return "runs between 0 and its amplitude";
    return nullptr;
  }

  // A sum (Add, Subtract, Min, Max) hands an input's offset on to the output as it is; any
  // other unit (a product, a filter, a shaper) is taken as reshaping it.
  void offsets_reaching_output(const UnitNodeRecord& node, std::size_t instrument) {
    if (const char* shape = unipolar_shape(node)) {
      const std::string name = unit_type_name(static_cast<UnitType>(node.type));
      const bool lfo = is_lfo(static_cast<UnitType>(node.type));
      add(node.place, name + " " + shape + " and reaches instrument " + std::to_string(instrument) +
                          "'s output through sums only, so the output carries a steady offset (DC); put a HighPass "
                          "over it, or use a shape that swings around 0 (" +
                          (lfo ? "an LFO without 'unipolar', not LfoTriangle" : "Sine, Saw") + ")");
      return;
    }
    const auto type = static_cast<UnitType>(node.type);
    if (type != UnitType::Add && type != UnitType::Subtract && type != UnitType::Min && type != UnitType::Max) return;
    if (node.first) offsets_reaching_output(*node.first, instrument);
    if (node.second) offsets_reaching_output(*node.second, instrument);
  }

  void direct_current() {
    for (std::size_t i = 0; i < doc_.instruments.size(); ++i) {
      if (doc_.instruments[i].root) offsets_reaching_output(*doc_.instruments[i].root, i);
    }
  }

  // The player runs send buses 0 to send_buses - 1 only.
  void buses_left_out() {
    for (std::size_t b = 0; b < kSendBuses; ++b) {
      const BusRecord& bus = doc_.buses[b];
      if (bus.effects.empty() || static_cast<std::int64_t>(b) < doc_.send_bus_count) continue;
      const std::string count = std::to_string(doc_.send_bus_count);
      const std::string runs =
          doc_.send_bus_count == 0
              ? std::string("runs no send bus")
              : "runs buses " + numbers_below(static_cast<std::size_t>(doc_.send_bus_count)) + " only";
      add(bus.place, "bus " + std::to_string(b) + " has effects, but send_buses=" + count + " " + runs +
                         ", so they never play; write send_buses=" + std::to_string(b + 1) +
                         " on the song line, or leave send_buses out");
    }
  }

  // A send into a bus with no effects, or one the player does not run, is lost.
  void sends_to_nothing() {
    for (std::size_t c = 0; c < kChannels; ++c) {
      const ChannelRecord& ch = doc_.channels[c];
      if (ch.send_bus < 0 || ch.send_bus >= static_cast<std::int32_t>(kSendBuses) || as_float(ch.send_level) == 0.0f) {
        continue;
      }
      const BusRecord& bus = doc_.buses[static_cast<std::size_t>(ch.send_bus)];
      const std::string name = "bus " + std::to_string(ch.send_bus);
      std::string why;
      if (bus.effects.empty()) {
        why = name + ", which has no effects";
      } else if (ch.send_bus >= doc_.send_bus_count) {
        why = name + ", which send_buses=" + std::to_string(doc_.send_bus_count) + " leaves out";
      } else {
        continue;
      }
      add(ch.place, "channel " + std::to_string(c) + " sends to " + why +
                        ", so the send is lost; give " + name + " its effects, send to a bus that has some, "
                        "or write send_level=0");
    }
  }

  const SongDocument& doc_;
  std::vector<SourceWarning> out_;
};

}  // namespace

std::vector<SourceWarning> song_source_warnings(const SongDocument& doc) { return Warnings(doc).all(); }

}  // namespace pellowin
