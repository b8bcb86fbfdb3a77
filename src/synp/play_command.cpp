// `synp play`: a song on the default audio output device, with its playing time, order and row on a terminal.
#include "synp/play_command.h"

#include <chrono>
#include <csignal>
#include <thread>

#include "audio/audio_stream.h"
#include "synp/progress_display.h"
#include "synp/song_file.h"
#include "synp/terminal.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace pellowin::synp {

namespace {

// The signal that asked playing to stop, 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
  stop_signal = signal_number;
#if defined(_WIN32)
  // Windows resets the handler before calling it; a second Ctrl-C must not kill
  // the program while the device is still open.
  std::signal(signal_number, on_stop_signal);
#endif
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void catch_stop_signals() {
  stop_signal = 0;
#if defined(_WIN32)
  for (const int s : kStopSignals) std::signal(s, on_stop_signal);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaction(s, &action, nullptr);
#endif
}

void restore_stop_signals() {
  for (const int s : kStopSignals) std::signal(s, SIG_DFL);
}

// Opens the stream with the stop signals blocked, so that the device's own thread,
// which inherits the mask, never takes them: only the main thread, which stops
// playing and closes the device, is interrupted.
int open_stream_shielded(AudioStream& stream, DeviceError* error) {
#if defined(_WIN32)
  return open_stream(stream, error);
#else
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int s : kStopSignals) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const int result = open_stream(stream, error);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
#endif
}

struct PlayDisplay {
  const AudioStream* stream;
  const Song* song;
  std::uint64_t total_frames;
  StatusLine line;
};

// Frames queued on the device and not yet played.
std::uint64_t frames_in_device(const AudioStream& stream) {
  std::uint64_t bytes = 0;
  for (const DeviceHeader& h : stream.headers) {
    if (!has_done_mark(h)) bytes += header_length(h);
  }
  return bytes / kBytesPerFrame;
}

// The song's position runs one or two blocks ahead of the loudspeaker: it is where
// rendering stands. What is heard is the first frame still queued on the device.
std::string status_text(const PlayDisplay& display, std::uint64_t rendered_frames) {
  const std::uint64_t queued = frames_in_device(*display.stream);
  const std::uint64_t heard = rendered_frames > queued ? rendered_frames - queued : 0;
  const Song& song = *display.song;
  const std::uint64_t row_frames = static_cast<std::uint64_t>(song.samples_per_row);
  const std::uint64_t last = display.total_frames > 0 ? display.total_frames - 1 : 0;
  const std::uint64_t frame = heard < last ? heard : last;
  const std::uint64_t order_index = frame / (row_frames * kRowsPerPattern);
  const std::uint64_t row = frame / row_frames % kRowsPerPattern;
  const std::uint32_t pattern = song.order[order_index < kMaxOrderLength ? order_index : 0];
  char text[160];
  std::snprintf(text, sizeof text, "  %s / %s   order %llu/%d   pattern %u   row %02llu",
                format_clock_tenths(heard).c_str(), format_clock_tenths(display.total_frames).c_str(),
                static_cast<unsigned long long>(order_index), static_cast<int>(song.order_length - 1),
                static_cast<unsigned>(pattern), static_cast<unsigned long long>(row));
  return text;
}

bool on_block_queued(void* context, const BlockReport& report) {
  auto& display = *static_cast<PlayDisplay*>(context);
  update_status_line(display.line, status_text(display, report.bytes_done / kBytesPerFrame));
  return stop_signal == 0;
}

// Waits for the last two blocks to play, redrawing the display and minding the
// stop signals. False when the device stops finishing blocks.
bool wait_for_last_blocks(PlayDisplay& display, std::uint32_t stall_margin_ms) {
  const auto look = std::chrono::milliseconds(50);
  const auto limit = std::chrono::milliseconds(queued_milliseconds(*display.stream) + stall_margin_ms);
  const auto started = std::chrono::steady_clock::now();
  while (count_done_blocks(*display.stream) < 2 && stop_signal == 0) {
    if (std::chrono::steady_clock::now() - started > limit) return false;
    update_status_line(display.line, status_text(display, display.total_frames));
    std::this_thread::sleep_for(look);
  }
  return true;
}

}  // namespace

int run_play(const PlayCommandOptions& options) {
  SongInput input;
  if (!read_song_input(options.song_path, input)) return 1;
  SongHandle song = load_song_input(input);
  if (!song) return 1;

  AudioStream stream;
  clear_stream(stream);
  DeviceError device_error{};
  if (open_stream_shielded(stream, &device_error) != 0) {
    close_stream(stream);
    return report_failure("cannot open the audio output device", device_error.text);
  }

  catch_stop_signals();
  const bool show = !options.quiet && is_terminal(stderr);
  PlayDisplay display{&stream, song.get(), song_length_frames(*song), {}};
  if (show) {
    std::fprintf(stderr, "playing %s: %s, %d orders at %d bpm, speed %d (Ctrl-C stops)\n", input.name.c_str(),
                 format_clock_tenths(display.total_frames).c_str(), static_cast<int>(song->order_length),
                 static_cast<int>(song->bpm), static_cast<int>(song->speed));
  }
  start_status_line(display.line, show ? stderr : nullptr, std::chrono::milliseconds(0),
                    std::chrono::milliseconds(100));

  PlayOptions play_options;
  play_options.block_queued = on_block_queued;
  play_options.context = &display;
  const PlayOutcome outcome = play_song(stream, *song, play_options);
  bool stalled = outcome == PlayOutcome::Stalled;
  if (outcome == PlayOutcome::Finished) stalled = !wait_for_last_blocks(display, play_options.stall_margin_ms);
  if (stop_signal == 0 && !stalled) update_status_line(display.line, status_text(display, display.total_frames), true);

  // Whatever is still queued is dropped at once: a stop takes effect now, not a block later.
  close_stream(stream);
  end_status_line(display.line, true);
  const int signal_number = stop_signal;
  restore_stop_signals();

  if (signal_number != 0) return 128 + signal_number;
  if (stalled) {
    return report_failure("the audio output device", "stopped playing (no block finished when it was due); giving up");
  }
  return 0;
}

}  // namespace pellowin::synp
