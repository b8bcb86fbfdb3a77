// The player's run from banner to exit status: load the song, stream it once, wait for the last block, release.
#include "driver/player_run.h"

#include <cstdio>
#include <memory>

#include "audio/audio_stream.h"
#include "sequencer/song_session.h"

namespace pellowin {

namespace {

void report_stalled(std::uint32_t margin_ms) {
  std::fprintf(stderr,
               "pellowin: the audio device stopped playing (no block finished %u ms after it was due); giving up\n",
               static_cast<unsigned>(margin_ms));
}

}  // namespace

int run_player(std::span<const std::uint8_t> song_data, const PlayerTiming& timing) {
  std::puts(kBanner);
  // Shown before any sound, even when standard output is a pipe.
  std::fflush(stdout);

  LoadError load_error;
  const std::unique_ptr<SongSession> session = open_song_session(song_data, &load_error);
  if (!session) {
    std::fprintf(stderr, "pellowin: cannot load the song: %s\n", describe(load_error).c_str());
    return 1;
  }

  AudioStream stream;
  clear_stream(stream);
  DeviceError device_error{};
  if (open_stream(stream, &device_error) != 0) {
    std::fprintf(stderr,
                 "pellowin: cannot open the audio output device (%s); `synp render` writes the song to a file "
                 "instead\n",
                 device_error.text);
    close_stream(stream);
    return 1;
  }

  int status = 0;
  PlayOptions options;
  options.stall_margin_ms = timing.stall_margin_ms;
  if (play_session(stream, *session, options) == PlayOutcome::Stalled ||
      !wait_until_played(stream, timing.look_interval_ms, timing.stall_margin_ms)) {
    report_stalled(timing.stall_margin_ms);
    status = 1;
  }
  close_stream(stream);
  return status;
}

}  // namespace pellowin
