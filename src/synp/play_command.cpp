// `synp play`: a song or song source on the default audio output device, with keys, meters and reloading on save.
#include "synp/play_command.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_stream.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_session.h"
#include "sequencer/song_update.h"
#include "synp/key_input.h"
#include "synp/play_screen.h"
#include "synp/progress_display.h"
#include "synp/song_file.h"
#include "synp/terminal.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace pellowin::synp {

namespace {

using Clock = std::chrono::steady_clock;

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

std::uint64_t frame_in_song(const Song& song, const SongPosition& p) {
  return (static_cast<std::uint64_t>(p.order_index) * kRowsPerPattern + static_cast<std::uint64_t>(p.row)) *
             static_cast<std::uint64_t>(song.frames_per_row) +
         static_cast<std::uint64_t>(p.frame_in_row);
}

// On screen: the lines drawn last time are overwritten in place.
struct Screen {
  std::FILE* out = nullptr;  // none: nothing is shown
  std::size_t drawn = 0;     // lines on screen
  Clock::time_point last{};

  void draw(const std::vector<std::string>& lines, bool force) {
    if (out == nullptr) return;
    const auto now = Clock::now();
    if (!force && drawn > 0 && now - last < std::chrono::milliseconds(50)) return;
    last = now;
    std::string text = "\r";
    if (drawn > 1) text += "\033[" + std::to_string(drawn - 1) + "A";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i] + "\033[K";
      if (i + 1 < lines.size()) text += "\r\n";
    }
    text += "\033[J";
    std::fputs(text.c_str(), out);
    std::fflush(out);
    drawn = lines.size();
  }
  void finish() {
    if (out == nullptr || drawn == 0) return;
    std::fputs("\r\n", out);
    std::fflush(out);
    drawn = 0;
  }
};

// The player: what it plays, where, and what the keys have set.
struct Player {
  Player(const PlayCommandOptions& o, AudioStream& s, std::string song_name, std::unique_ptr<SongSession> playing,
         Section played)
      : options(o), stream(s), name(std::move(song_name)), session(std::move(playing)), section(played) {}

  const PlayCommandOptions& options;
  AudioStream& stream;
  std::string name;                     // the song's, for messages
  std::unique_ptr<SongSession> session;  // the song and the bytes it was loaded from
  Section section;                      // the order positions to play
  std::uint32_t muted = 0;
  std::uint32_t solo = 0;
  bool paused = false;
  bool looping = false;
  Section loop{};
  bool finished_rendering = false;
  bool quit = false;
  std::int32_t jump_to = -1;          // a fresh start there before the next block
  std::vector<std::uint8_t> pending;  // a newer song's bytes, taken over before the next block
  std::uint64_t queued = 0;           // every frame handed to the device so far

  // The blocks not yet heard, and the one being heard.
  static constexpr int kMeters = 4;
  BlockMeter meters[kMeters];
  std::uint64_t meter_count = 0;

  // The display.
  Screen screen;
  bool show_keys = false;
  std::string message;
  bool pressed_s = false;  // `s` waits for a channel key
  float held[2] = {0.0f, 0.0f};
  Clock::time_point held_at[2]{};
  Clock::time_point clip_until{};

  // The watched file, as last read.
  std::vector<std::uint8_t> watched_text;
  Clock::time_point next_look{};

  const Song& song() const { return session_song(*session); }

  void apply_mutes() { set_session_muted(*session, silenced_channels(muted, solo)); }

  // A fresh copy of the song at the start of an order position: as at loading, and
  // then the order list played from there.
  void restart(std::int32_t order_index) {
    LoadError error;
    if (!restart_session(*session, order_index, &error)) message = name + ": " + describe(error);
  }

  // What is heard now: the frame among all those queued, and the block that holds it.
  const BlockMeter* heard_block(std::uint64_t& heard) const {
    const std::uint64_t in_device = queued_frames(stream);
    heard = queued > in_device ? queued - in_device : 0;
    const BlockMeter* found = nullptr;
    const std::uint64_t first = meter_count > kMeters ? meter_count - kMeters : 0;
    for (std::uint64_t k = first; k < meter_count; ++k) {
      const BlockMeter& m = meters[k % kMeters];
      if (m.stream_frame <= heard) found = &m;
    }
    return found;
  }

  SongPosition heard_position(const BlockMeter* m, std::uint64_t heard) const {
    if (m == nullptr) return song().position;
    SongPosition p = m->start;
    const std::uint64_t into = std::min<std::uint64_t>(heard - m->stream_frame, m->frames > 0 ? m->frames - 1 : 0);
    advance_position(p, song(), static_cast<std::int32_t>(into));
    return p;
  }

  void draw(bool force) {
    if (screen.out == nullptr) return;
    std::uint64_t heard = 0;
    const BlockMeter* m = heard_block(heard);
    const auto now = Clock::now();
    for (int side = 0; side < 2; ++side) {
      const float peak = m != nullptr ? m->peak[side] : 0.0f;
      if (peak >= held[side] || now - held_at[side] > std::chrono::milliseconds(1500)) {
        held[side] = peak;
        held_at[side] = now;
      }
    }
    if (m != nullptr && m->clipped) clip_until = now + std::chrono::seconds(2);
    ScreenState s;
    s.song = &song();
    s.heard = m;
    s.position = heard_position(m, heard);
    s.song_frame = frame_in_song(song(), s.position);
    s.song_frames = session_position(*session).length;
    s.held_peak[0] = held[0];
    s.held_peak[1] = held[1];
    s.clip_lit = now < clip_until;
    s.muted = muted;
    s.solo = solo;
    s.paused = paused;
    s.looping = looping;
    s.loop_first = loop.first;
    s.loop_last = loop.last;
    s.watching = options.watch;
    s.show_pattern = options.pattern;
    s.show_keys = show_keys;
    s.message = message;
    terminal_size(screen.out, s.columns, s.rows);
    screen.draw(screen_lines(s), force);
  }

  std::int32_t heard_order() const {
    std::uint64_t heard = 0;
    return heard_position(heard_block(heard), heard).order_index;
  }

  void on_key(int key) {
    if (pressed_s) {
      pressed_s = false;
      const std::int32_t c = key >= 0 ? channel_of_key(static_cast<char>(key)) : -1;
      if (c >= 0) {
        solo ^= 1u << c;
        apply_mutes();
      }
      return;
    }
    switch (key) {
      case ' ':
        paused = !paused;
        return;
      case kKeyLeft:
      case kKeyRight: {
        const std::int32_t from = jump_to >= 0 ? jump_to : heard_order();
        jump_to = std::clamp(from + (key == kKeyLeft ? -1 : 1), section.first, section.last);
        if (looping && (jump_to < loop.first || jump_to > loop.last)) loop = Section{jump_to, jump_to};
        finished_rendering = false;
        return;
      }
      case 'l':
        looping = !looping;
        if (looping) {
          loop = options.loop ? *options.loop : Section{heard_order(), heard_order()};
          loop.last = std::min(loop.last, song().order_length - 1);
          loop.first = std::min(loop.first, loop.last);
          finished_rendering = false;
        }
        return;
      case 's':
        pressed_s = true;
        return;
      case '0':
        muted = 0;
        solo = 0;
        apply_mutes();
        return;
      case '?':
        show_keys = !show_keys;
        return;
      case 'q':
        quit = true;
        return;
      default:
        break;
    }
    const std::int32_t c = key >= 0 ? channel_of_key(static_cast<char>(key)) : -1;
    if (c >= 0) {
      muted ^= 1u << c;
      apply_mutes();
    }
  }

  // Reads the watched source file now and then; a changed text is compiled, and a
  // song with other bytes waits to take over at the next block.
  void look_at_source() {
    if (!options.watch || !options.song_path) return;
    const auto now = Clock::now();
    if (now < next_look) return;
    next_look = now + std::chrono::milliseconds(200);
    std::vector<std::uint8_t> text;
    std::string error;
    if (!read_whole_file(*options.song_path, text, error) || text == watched_text) return;
    watched_text = text;
    std::vector<std::uint8_t> bytes;
    if (!song_bytes_of_contents(*options.song_path, std::move(text), bytes, error)) {
      message = "the last good version plays on; the saved source: " + error;
      return;
    }
    if (bytes == session->bytes) {
      message = "saved: the song is the same";
      return;
    }
    pending = std::move(bytes);
  }

  // Before a block: a newer song, a jump or the loop's wrap start the song afresh.
  void settle_position() {
    if (!pending.empty()) {
      // The newer song takes over where the song plays: its notes and effects sound on,
      // its edits are heard from this block on.
      const std::vector<std::uint8_t> bytes = std::move(pending);
      pending.clear();
      LoadError error;
      if (!update_session(*session, bytes, &error)) {
        message = name + ": " + describe(error);
        return;
      }
      section.last = std::min(section.last, song().order_length - 1);
      section.first = std::min(section.first, section.last);
      char text[120];
      std::snprintf(text, sizeof text, "took in the saved song at order %d, row %02d",
                    static_cast<int>(song().position.order_index), static_cast<int>(song().position.row));
      message = text;
      finished_rendering = false;
    }
    if (jump_to >= 0) {
      restart(jump_to);
      jump_to = -1;
    }
    const std::int32_t order = song().position.order_index;
    if (looping && (order < loop.first || order > loop.last)) restart(loop.first);
  }

  // Renders and queues the next block into the free header, up to the end of what is to be played now.
  // Watching, the section starts again at its end: the song plays on while it is being written.
  void queue_block() {
    settle_position();
    const std::int32_t last = looping ? loop.last : section.last;
    set_session_stop(*session, (static_cast<std::uint64_t>(last) + 1) * position_frames(song()));
    if (session_ended(*session)) {
      if (!options.watch) {
        finished_rendering = true;
        return;
      }
      restart(section.first);
    }
    BlockMeter& m = meters[meter_count % kMeters];
    m.stream_frame = queued;
    m.start = song().position;
    const std::size_t n = render_session(*session, next_block_samples(stream), kBlockFrames);
    take_levels(session_levels(*session), m);
    ++meter_count;
    queue_next_block(stream, static_cast<std::uint32_t>(n));
    queued += n;
    // At the end of the loop the next block starts it again; at the section's end playing ends.
    if (session_ended(*session)) {
      if (looping) {
        restart(loop.first);
      } else if (options.watch) {
        restart(section.first);
      } else {
        finished_rendering = true;
      }
    }
  }
};

enum class Ending { Played, Quit, Signal, Stalled };

Ending play(Player& p, RawKeys& keys) {
  const std::uint32_t margin = kStallMarginMilliseconds;
  Clock::time_point waiting_since{};
  bool waiting = false;
  for (;;) {
    if (stop_signal != 0) return Ending::Signal;
    for (int key = keys.read(); key != kNoKey; key = keys.read()) p.on_key(key);
    if (p.quit) return Ending::Quit;
    p.look_at_source();

    if (!p.paused && !p.finished_rendering && next_block_free(p.stream)) {
      waiting = false;
      p.queue_block();
      p.draw(false);
      continue;
    }
    if (p.finished_rendering && count_done_blocks(p.stream) == 2) return Ending::Played;
    // Waiting for the device: give up once what it holds should long have been played.
    if (count_done_blocks(p.stream) < 2) {
      if (!waiting) {
        waiting = true;
        waiting_since = Clock::now();
      } else if (Clock::now() - waiting_since >
                 std::chrono::milliseconds(queued_milliseconds(p.stream) + margin + 300)) {
        return Ending::Stalled;
      }
    } else {
      waiting = false;
    }
    p.draw(false);
    wait_semaphore(p.stream.semaphore, 20);
  }
}

// Watching a file whose song does not compile or load: its error is shown and the file read
// again until a save gives a song that loads. The session then plays it; without one the wait
// has ended with the exit status in `status` (a signal, `q`, or a file that cannot be read at all).
std::unique_ptr<SongSession> wait_for_good_save(const PlayCommandOptions& options, SongInput& input, int& status) {
  const std::string& path = *options.song_path;
  input.name = path;
  const bool show = !options.quiet && is_terminal(stderr);
  RawKeys keys;
  if (show) keys.enter();
  std::vector<std::uint8_t> last_text;
  bool waiting = false;
  for (;;) {
    if (stop_signal != 0) {
      status = 128 + stop_signal;
      return nullptr;
    }
    for (int key = keys.read(); key != kNoKey; key = keys.read()) {
      if (key == 'q') {
        status = 0;
        return nullptr;
      }
    }
    std::vector<std::uint8_t> text;
    std::string error;
    if (!read_whole_file(path, text, error)) {
      // A file that is not there at the start is a mistake; one that an editor is saving comes back.
      if (!waiting) {
        status = report_failure(input.name, error);
        return nullptr;
      }
    } else if (!waiting || text != last_text) {
      last_text = text;
      if (song_bytes_of_contents(path, std::move(text), input.bytes, error)) {
        LoadError load_error;
        std::unique_ptr<SongSession> session = open_song_session(input.bytes, &load_error, Residency::Resident);
        if (session) return session;
        error = describe(load_error);
      }
      report_failure(input.name, error);
      if (!waiting) std::fprintf(stderr, "waiting for a save that compiles (%s)\n", show ? "q quits" : "Ctrl-C stops");
      waiting = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int run_play(const PlayCommandOptions& options) {
  SongInput input;
  std::unique_ptr<SongSession> session;
  if (options.watch && options.song_path) {
    catch_stop_signals();
    int status = 0;
    session = wait_for_good_save(options, input, status);
    if (!session) {
      restore_stop_signals();
      return status;
    }
  } else {
    if (!read_song_or_source(options.song_path, input)) return 1;
    session = open_session_input(input, Residency::Resident);
    if (!session) return 1;
  }
  const Song& song = session_song(*session);
  Section section;
  std::string error;
  if (!resolve_section(song, options.range, section, error)) return report_failure(input.name, error);
  if (options.loop && options.loop->last >= song.order_length) {
    return report_failure(input.name, "--loop " + std::to_string(options.loop->first) + "-" +
                                          std::to_string(options.loop->last) +
                                          " lies beyond the song's last order position, " +
                                          std::to_string(song.order_length - 1));
  }

  AudioStream stream;
  clear_stream(stream);
  DeviceError device_error{};
  if (open_stream_shielded(stream, &device_error) != 0) {
    close_stream(stream);
    return report_failure("cannot open the audio output device", device_error.text);
  }

  catch_stop_signals();
  Player player{options, stream, input.name, std::move(session), section};
  player.muted = options.range.mute;
  player.solo = options.range.solo;
  if (options.loop) {
    player.looping = true;
    player.loop = *options.loop;
  }
  // Nothing has been rendered yet: the restart only moves to the first position.
  player.restart(player.looping ? player.loop.first : section.first);
  player.apply_mutes();
  if (options.watch && options.song_path) {
    read_whole_file(*options.song_path, player.watched_text, error);
  }

  const bool show = !options.quiet && is_terminal(stderr);
  RawKeys keys;
  if (show) {
    keys.enter();
    const Song& playing = player.song();
    std::fprintf(stderr, "playing %s: %s, %d orders at %d bpm, speed %d (%s)\n", player.name.c_str(),
                 format_clock_tenths(session_position(*player.session).length).c_str(),
                 static_cast<int>(playing.order_length), static_cast<int>(playing.bpm),
                 static_cast<int>(playing.speed), keys.active() ? "? keys, q quits" : "Ctrl-C stops");
    std::fputs("\033[?25l", stderr);  // no cursor blinking over the meters
    player.screen.out = stderr;
  }

  const Ending ending = play(player, keys);
  if (ending == Ending::Played) player.draw(true);

  // Whatever is still queued is dropped at once: a stop takes effect now, not a block later.
  close_stream(stream);
  player.screen.finish();
  if (show) std::fputs("\033[?25h", stderr);
  keys.leave();
  const int signal_number = stop_signal;
  restore_stop_signals();

  if (ending == Ending::Signal) return 128 + signal_number;
  if (ending == Ending::Stalled) {
    return report_failure("the audio output device", "stopped playing (no block finished when it was due); giving up");
  }
  return 0;
}

}  // namespace pellowin::synp
