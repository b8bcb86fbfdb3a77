// One status line on a terminal, rewritten in place: a render's progress bar, a song's playing time.
#include "synp/progress_display.h"

#include "common/numeric.h"

namespace pellowin::synp {

namespace {

// Turns frame counts into clock texts and bars, and keeps one terminal line up to date. A
// StatusLine carries the state between calls: start_status_line resets it, update_status_line
// draws once its delay and interval allow, and end_status_line clears or keeps the result. The
// last two share shown_width, which tells how much to blank and, at 0, that nothing is on screen.
constexpr std::uint64_t kRate = kSampleRate;

std::string two_digits(std::uint64_t value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_clock(std::uint64_t frames) {
  const std::uint64_t seconds = frames / kRate;
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  if (hours > 0) return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(seconds % 60);
  return std::to_string(minutes) + ":" + two_digits(seconds % 60);
}

std::string format_clock_tenths(std::uint64_t frames) {
  // At 44100 Hz, 66150 frames are 15 tenths: the digit is 5, after "0:01" from format_clock.
  const std::uint64_t tenths = frames * 10 / kRate % 10;
  return format_clock(frames) + "." + static_cast<char>('0' + tenths);
}

std::string format_progress_bar(std::uint64_t done, std::uint64_t total, int width) {
  // Holding done at total keeps filled within cells, so the unsigned subtraction below cannot
  // wrap; 35 of 100 in 20 cells fills 7.
  if (total == 0 || done > total) done = total;
  const std::uint64_t cells = width > 0 ? static_cast<std::uint64_t>(width) : 0;
  const std::uint64_t filled = total == 0 ? cells : done * cells / total;
  const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
  std::string bar = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
  if (percent < 100) bar += ' ';
  if (percent < 10) bar += ' ';
  return bar + std::to_string(percent) + "%";
}

void start_status_line(StatusLine& line, std::FILE* stream, std::chrono::milliseconds delay,
                       std::chrono::milliseconds interval) {
  line = StatusLine{};
  line.stream = stream;
  line.started = std::chrono::steady_clock::now();
  line.delay = delay;
  line.interval = interval;
}

void update_status_line(StatusLine& line, const std::string& text, bool force) {
  if (line.stream == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - line.started < line.delay) return;
  // The first drawing ignores the interval, since last_drawn holds no real time yet.
  if (!force && line.shown_width > 0 && now - line.last_drawn < line.interval) return;
  line.last_drawn = now;
  // Carriage return and spaces rather than an erase sequence: every console knows them.
  std::string out = "\r" + text;
  // Spaces cover the tail of a longer old text; writing the text again leaves the cursor at its
  // end.
  if (text.size() < line.shown_width) out += std::string(line.shown_width - text.size(), ' ') + "\r" + text;
  std::fputs(out.c_str(), line.stream);
  std::fflush(line.stream);
  // An empty text counts as 1, because 0 would make end_status_line skip the line.
  line.shown_width = text.size() > 0 ? text.size() : 1;
}

void end_status_line(StatusLine& line, bool keep) {
  if (line.stream == nullptr || line.shown_width == 0) return;
  if (keep) {
    std::fputs("\n", line.stream);
  } else {
    std::fputs(("\r" + std::string(line.shown_width, ' ') + "\r").c_str(), line.stream);
  }
  std::fflush(line.stream);
  line.shown_width = 0;
}

}  // namespace pellowin::synp
