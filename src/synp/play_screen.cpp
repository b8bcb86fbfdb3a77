// The live player's display: position, meters, channel activity and the playing pattern, fitted to the terminal.
#include "synp/play_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "songtext/song_source_document.h"
#include "songtext/song_source_notation.h"
#include "synp/progress_display.h"

namespace pellowin::synp {

namespace {

// The narrowest width laid out; a narrower terminal cuts the lines.
constexpr std::size_t kMinColumns = 20;
// Pattern rows shown when the terminal's height is unknown, and at the least.
constexpr int kDefaultPatternRows = 8;
constexpr int kMinPatternRows = 3;
// A meter line's text besides its bar: " L ", the decibels, " dB" and "  CLIP".
constexpr std::size_t kMeterText = 19;
// The columns of a channel's cell in the activity list.
constexpr std::size_t kChannelCell = 40;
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

std::string fit(std::string line, std::size_t width) {
  if (line.size() > width) line.resize(width);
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

// The playing pattern's head and `row_count` rows around the playing row, in `width` columns.
void add_pattern(const ScreenState& s, std::size_t width, int row_count, std::vector<std::string>& lines) {
  const Song& song = *s.song;
  const std::uint32_t pattern_index = song.order[s.position.order_index];
  if (pattern_index >= static_cast<std::uint32_t>(kMaxPatterns)) return;
  const Pattern& pattern = pattern_at(song, pattern_index);
  // The channels with events in this pattern, as many as fit; when some do not, room is
  // kept for the mark that counts them.
  std::vector<std::int32_t> sounding;
  std::vector<std::size_t> sounding_width;
  for (std::int32_t c = 0; c < kChannelCount; ++c) {
    std::size_t w = 0;
    for (const PatternEvent& e : pattern.events[c]) {
      if (e.command != 0) w = std::max(w, event_cell(e).size());
    }
    if (w == 0) continue;
    sounding.push_back(c);
    sounding_width.push_back(std::max(w, std::string("ch" + std::to_string(c)).size()));
  }
  const auto fitting = [&](std::size_t room) {
    std::size_t used = 3;
    std::size_t n = 0;
    while (n < sounding.size() && used + 3 + sounding_width[n] <= room) used += 3 + sounding_width[n++];
    return n;
  };
  std::size_t shown = fitting(width);
  std::string hidden_mark;
  if (shown < sounding.size()) {
    const auto mark = [&](std::size_t n) { return " | +" + std::to_string(sounding.size() - n) + " more"; };
    shown = fitting(width > mark(0).size() ? width - mark(0).size() : 0);
    hidden_mark = mark(shown);
  }
  std::string head = "#  ";
  for (std::size_t k = 0; k < shown; ++k) {
    std::string label = "ch" + std::to_string(sounding[k]);
    label.resize(sounding_width[k], ' ');
    head += " | " + label;
  }
  lines.push_back(fit(head + hidden_mark, width));
  // The playing row stays on one line of the view, three eighths of the way down.
  const int first = s.position.row - row_count * 3 / 8;
  for (int row = first; row < first + row_count; ++row) {
    if (row < 0 || row >= kRowsPerPattern) {
      lines.emplace_back();
      continue;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02d%c", row, row == s.position.row ? '>' : ' ');
    std::string line = number;
    for (std::size_t k = 0; k < shown; ++k) {
      std::string cell = event_cell(pattern.events[sounding[k]][row]);
      cell.resize(sounding_width[k], ' ');
      line += " | " + cell;
    }
    lines.push_back(fit(line, width));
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

void take_levels(const ChunkLevels& levels, BlockMeter& meter) {
  meter.frames = static_cast<std::int32_t>(levels.frames);
  for (int side = 0; side < 2; ++side) meter.peak[side] = levels.master_peak[side];
  // Only a mix at or beyond full scale gives a 16-bit sample of full scale.
  meter.clipped = levels.master_peak[0] >= 1.0f || levels.master_peak[1] >= 1.0f;
  for (std::int32_t c = 0; c < kChannelCount; ++c) meter.activity[c] = std::min(1.0f, levels.channel_peak[c]);
}

std::string format_decibels(float peak) {
  if (!(peak > 0.0f)) return "-inf";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

std::vector<std::string> wrap_text(const std::string& text, std::size_t width, const std::string& indent) {
  std::vector<std::string> lines;
  const std::size_t room = width > indent.size() ? width - indent.size() : 1;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t space = text.find(' ', i);
    std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
    i = space == std::string::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      lines.push_back(indent + line);
      line.clear();
    }
    while (word.size() > room) {
      if (!line.empty()) {
        lines.push_back(indent + line);
        line.clear();
      }
      lines.push_back(indent + word.substr(0, room));
      word.erase(0, room);
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(indent + line);
  return lines;
}

std::vector<std::string> screen_lines(const ScreenState& s) {
  const std::size_t width = std::max<std::size_t>(kMinColumns, static_cast<std::size_t>(std::max(s.columns, 0)));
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
  lines.push_back(fit(head, width));

  // The meters narrow with the terminal so that the decibels and CLIP stay in view.
  const int meter_width = static_cast<int>(std::clamp<std::size_t>(width - std::min(width, kMeterText), 8, 50));
  const BlockMeter* m = s.heard;
  for (int side = 0; side < 2; ++side) {
    const float peak = m != nullptr ? m->peak[side] : 0.0f;
    std::snprintf(text, sizeof text, " %c %s %6s dB%s", side == 0 ? 'L' : 'R',
                  bar(peak, s.held_peak[side], meter_width).c_str(),
                  format_decibels(s.held_peak[side]).c_str(), s.clip_lit ? "  CLIP" : "");
    lines.push_back(fit(text, width));
  }

  // Two columns of sounding channels (one in a narrow terminal): number, key, state, activity.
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
  const std::size_t per_line = width >= 2 * kChannelCell ? 2 : 1;
  for (std::size_t k = 0; k < cells.size(); k += per_line) {
    std::string line = cells[k];
    if (per_line == 2 && k + 1 < cells.size()) {
      line += std::string(kChannelCell - std::min(kChannelCell, line.size()), ' ') + cells[k + 1];
    }
    lines.push_back(fit(line, width));
  }

  // The status (the whole message, wrapped) and the keys; the pattern gets the rows left.
  std::vector<std::string> bottom =
      s.message.empty() ? std::vector<std::string>{" ? keys   q quit"} : wrap_text(s.message, width, " ");
  if (s.show_keys) {
    std::string help = kPlayKeysHelp;
    std::size_t start = 0;
    while (start <= help.size()) {
      const std::size_t end = help.find('\n', start);
      bottom.push_back(fit(help.substr(start, end == std::string::npos ? std::string::npos : end - start), width));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (s.show_pattern) {
    int pattern_rows = kDefaultPatternRows;
    if (s.rows > 0) {
      // The head and the pattern's own head line above, one line spare below.
      const int taken = static_cast<int>(lines.size() + bottom.size()) + 2;
      pattern_rows = std::clamp(s.rows - taken, kMinPatternRows, kRowsPerPattern);
    }
    add_pattern(s, width, pattern_rows, lines);
  }
  lines.insert(lines.end(), bottom.begin(), bottom.end());
  return lines;
}

}  // namespace pellowin::synp
