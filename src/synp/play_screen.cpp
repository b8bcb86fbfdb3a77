// The live player's display: position, master peak meters, channel activity and the playing pattern, in 80 columns.
#include "synp/play_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/effect.h"
#include "songtext/song_source_document.h"
#include "songtext/song_source_notation.h"
#include "synp/progress_display.h"

namespace pellowin::synp {

namespace {

constexpr std::size_t kColumns = 80;
constexpr char kChannelKeys[] = "123456789abcdefghijkmnoprtuvwxyz";
static_assert(sizeof kChannelKeys - 1 == kChannelCount);

// The meters run from -48 dBFS to full scale.
constexpr double kMeterFloorDecibels = -48.0;

bool sounds(const Channel& c) { return c.volume > 0.0f || c.send_level > 0.0f; }

// Cells lit for a peak, out of `width`.
int lit_cells(float peak, int width) {
  if (!(peak > 0.0f)) return 0;
  const double db = 20.0 * std::log10(static_cast<double>(peak));
  const double share = (db - kMeterFloorDecibels) / -kMeterFloorDecibels;
  return static_cast<int>(std::clamp(share, 0.0, 1.0) * width + 0.5);
}

std::string bar(float level, float held, int width) {
  std::string cells(static_cast<std::size_t>(width), '.');
  const int lit = lit_cells(level, width);
  for (int i = 0; i < lit; ++i) cells[static_cast<std::size_t>(i)] = '#';
  const int hold = lit_cells(held, width);
  if (hold > 0 && hold > lit) cells[static_cast<std::size_t>(hold - 1)] = '|';
  return cells;
}

std::string fit(std::string line) {
  if (line.size() > kColumns) line.resize(kColumns);
  return line;
}

// A pattern event in the notation of the song source; "..." for none.
std::string event_cell(const PatternEvent& e) {
  if (e.command == 0) return "...";
  EventRecord record;
  record.command = static_cast<std::uint8_t>(e.command);
  record.note = static_cast<std::uint8_t>(e.note < 0 ? 255 : e.note);
  record.instrument = static_cast<std::uint8_t>(e.instrument);
  record.parameter = static_cast<std::uint32_t>(e.parameter);
  return format_event_cell(record);
}

void add_pattern(const ScreenState& s, std::vector<std::string>& lines) {
  const Song& song = *s.song;
  const std::uint32_t pattern_index = song.order[s.position.order_index];
  if (pattern_index >= static_cast<std::uint32_t>(kMaxPatterns)) return;
  const Pattern& pattern = pattern_at(song, pattern_index);
  // The channels with events in this pattern, as many as fit.
  std::vector<std::int32_t> shown;
  std::vector<std::size_t> width;
  std::size_t used = 3;
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    std::size_t w = 0;
    for (const PatternEvent& e : pattern.events[c]) {
      if (e.command != 0) w = std::max(w, event_cell(e).size());
    }
    if (w == 0) continue;
    w = std::max(w, std::string("ch" + std::to_string(c)).size());
    if (used + 3 + w > kColumns) break;
    used += 3 + w;
    shown.push_back(c);
    width.push_back(w);
  }
  std::string head = "#  ";
  for (std::size_t k = 0; k < shown.size(); ++k) {
    std::string label = "ch" + std::to_string(shown[k]);
    label.resize(width[k], ' ');
    head += " | " + label;
  }
  lines.push_back(fit(head));
  for (int row = s.position.row - 3; row <= s.position.row + 4; ++row) {
    if (row < 0 || row >= kRowsPerPattern) {
      lines.emplace_back();
      continue;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02d%c", row, row == s.position.row ? '>' : ' ');
    std::string line = number;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      std::string cell = event_cell(pattern.events[shown[k]][row]);
      cell.resize(width[k], ' ');
      line += " | " + cell;
    }
    lines.push_back(fit(line));
  }
}

}  // namespace

const char* const kPlayKeysHelp =
    "keys: space pause/resume   left/right order position -1/+1   l loop on/off\n"
    "      1-9 a-z (not l q s) mute a channel   s + its key solo   0 unmute all\n"
    "      ? these keys   q quit";

char channel_key(std::int32_t channel) {
  return channel >= 0 && channel < kChannelCount ? kChannelKeys[channel] : '?';
}

std::int32_t channel_of_key(char key) {
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    if (kChannelKeys[c] == key) return c;
  }
  return -1;
}

void measure_block(const Song& song, std::int32_t frames, BlockMeter& meter) {
  meter.frames = frames;
  meter.peak[0] = meter.peak[1] = 0.0f;
  meter.clipped = false;
  // The mix is the output of the master chain's last effect, as render_block converts it.
  const Effect* last = song.buses[kMasterBus];
  while (last != nullptr && last->next != nullptr) last = last->next;
  if (last != nullptr) {
    for (std::int32_t i = 0; i < frames; ++i) {
      const float l = std::fabs(last->output[i].left);
      const float r = std::fabs(last->output[i].right);
      meter.peak[0] = std::max(meter.peak[0], l);
      meter.peak[1] = std::max(meter.peak[1], r);
      // Just beyond full scale the 16-bit sample wraps around; NaN is no better.
      if (!(l <= 1.0f) || !(r <= 1.0f)) meter.clipped = true;
    }
  }
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    const Channel& channel = song.channels[c];
    float loudest = 0.0f;
    for (const Voice& v : channel.voices) {
      if (v.state == 1) loudest = std::max(loudest, std::fabs(v.amp_env.value));
      // A note struck within the block counts at full strength, even if it has died away by its end.
      if (v.frame_count > 0 && v.frame_count <= frames) loudest = std::max(loudest, v.amp_env.peak);
    }
    const float gain = channel.volume > 0.0f ? channel.volume : channel.send_level;
    meter.activity[c] = std::min(1.0f, loudest * std::max(gain, 0.0f));
  }
}

std::string format_decibels(float peak) {
  if (!(peak > 0.0f)) return "-inf";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

std::vector<std::string> screen_lines(const ScreenState& s) {
  std::vector<std::string> lines;
  const Song& song = *s.song;
  char text[160];
  std::snprintf(text, sizeof text, " %s / %s   order %d/%d   pattern %u   row %02d", format_clock_tenths(s.song_frame).c_str(),
                format_clock_tenths(s.song_frames).c_str(), static_cast<int>(s.position.order_index),
                static_cast<int>(song.order_length - 1), static_cast<unsigned>(song.order[s.position.order_index]),
                static_cast<int>(s.position.row));
  std::string head = text;
  if (s.looping) head += "   loop " + std::to_string(s.loop_first) + "-" + std::to_string(s.loop_last);
  if (s.paused) head += "   PAUSED";
  if (s.watching) head += "   watching";
  lines.push_back(fit(head));

  const BlockMeter* m = s.heard;
  for (int side = 0; side < 2; ++side) {
    const float peak = m != nullptr ? m->peak[side] : 0.0f;
    std::snprintf(text, sizeof text, " %c %s %6s dB%s", side == 0 ? 'L' : 'R', bar(peak, s.held_peak[side], 50).c_str(),
                  format_decibels(s.held_peak[side]).c_str(), s.clip_lit ? "  CLIP" : "");
    lines.push_back(fit(text));
  }

  // Two columns of sounding channels: number, key, state, activity.
  std::vector<std::string> cells;
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    if (!sounds(song.channels[c])) continue;
    const std::uint32_t bit = 1u << c;
    char state = ' ';
    if ((s.solo & bit) != 0) {
      state = 'S';
    } else if ((s.muted & bit) != 0) {
      state = 'M';
    } else if (s.solo != 0) {
      state = '-';  // quiet while others are soloed
    }
    const float activity = m != nullptr ? m->activity[c] : 0.0f;
    std::snprintf(text, sizeof text, " %2d %c %c %s", static_cast<int>(c), channel_key(c), state,
                  bar(activity, 0.0f, 28).c_str());
    cells.emplace_back(text);
  }
  for (std::size_t k = 0; k < cells.size(); k += 2) {
    std::string line = cells[k];
    if (k + 1 < cells.size()) line += std::string(40 - std::min<std::size_t>(40, line.size()), ' ') + cells[k + 1];
    lines.push_back(fit(line));
  }
  if (s.show_pattern) add_pattern(s, lines);
  lines.push_back(fit(s.message.empty() ? std::string(" ? keys   q quit") : " " + s.message));
  if (s.show_keys) {
    std::string help = kPlayKeysHelp;
    std::size_t start = 0;
    while (start <= help.size()) {
      const std::size_t end = help.find('\n', start);
      lines.push_back(fit(help.substr(start, end == std::string::npos ? std::string::npos : end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return lines;
}

}  // namespace pellowin::synp
