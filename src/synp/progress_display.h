// One status line on a terminal, rewritten in place: a render's progress bar, a song's playing time.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pellowin::synp {

// "m:ss" of a frame count at 44100 Hz, rounded down to whole seconds; "h:mm:ss" from an hour on.
std::string format_clock(std::uint64_t frames);

// "m:ss.t" with tenths of a second, rounded down.
std::string format_clock_tenths(std::uint64_t frames);

// "[#######.............]  35%": a bar of `width` cells for done of total (total 0 counts as done).
std::string format_progress_bar(std::uint64_t done, std::uint64_t total, int width);

// A line on `stream` that later lines replace. It stays hidden until `delay` has
// passed, so that quick jobs leave no trace, and is redrawn at most every `interval`.
struct StatusLine {
  std::FILE* stream = nullptr;  // none: the line is never shown
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_drawn;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds interval{100};
  std::size_t shown_width = 0;  // characters on screen, 0 while nothing is shown
};

// `stream` none for a line that stays hidden (standard error not a terminal, --quiet).
void start_status_line(StatusLine& line, std::FILE* stream, std::chrono::milliseconds delay,
                       std::chrono::milliseconds interval);

// Draws `text` unless it is too early; `force` draws it whatever the time (once the delay has passed).
void update_status_line(StatusLine& line, const std::string& text, bool force = false);

// Leaves the last text on screen and moves to the next line, or clears the line
// when `keep` is false. Nothing when nothing was shown.
void end_status_line(StatusLine& line, bool keep);

}  // namespace pellowin::synp
