// Plays a song through the audio stream like the player does and reports how well the device kept up.
// Usage: stream_song [--song SONG.synp] [--seconds N]
// Prints one line of name=value pairs: blocks, longest render of one block in ms,
// the device's underruns, and the process's CPU use over the run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "audio/audio_stream.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

namespace {

using namespace pellowin;

struct Watch {
  std::uint32_t bytes_limit = 0;  // 0: the whole song
  std::uint32_t blocks = 0;
  std::int64_t longest_render_us = 0;
};

bool on_block(void* context, const BlockReport& report) {
  auto& watch = *static_cast<Watch*>(context);
  ++watch.blocks;
  watch.longest_render_us = std::max(watch.longest_render_us, report.render_microseconds);
  return watch.bytes_limit == 0 || report.bytes_done < watch.bytes_limit;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> file_bytes;
  std::span<const std::uint8_t> data = embedded_song();
  Watch watch;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--song") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      file_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      data = file_bytes;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      watch.bytes_limit = static_cast<std::uint32_t>(std::atof(argv[++i]) * kBytesPerSecond);
    } else {
      std::fprintf(stderr, "usage: stream_song [--song SONG.synp] [--seconds N]\n");
      return 2;
    }
  }

  LoadError error;
  Song* song = load_song(data, &error);
  if (song == nullptr) {
    std::fprintf(stderr, "stream_song: %s\n", describe(error).c_str());
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  AudioStream stream;
  clear_stream(stream);
  DeviceError device_error{};
  if (open_stream(stream, &device_error) != 0) {
    std::fprintf(stderr, "stream_song: cannot open the audio output device (%s)\n", device_error.text);
    close_stream(stream);
    free_song(song);
    return 1;
  }
  PlayOptions options;
  options.block_queued = on_block;
  options.context = &watch;
  const PlayOutcome outcome = play_song(stream, *song, options);
  const bool played = outcome != PlayOutcome::Stalled && wait_until_played(stream, 1000);
  const std::int64_t underruns = device_underruns(stream.device);
  close_stream(stream);
  free_song(song);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  std::printf("blocks=%u longest_render_ms=%.3f block_budget_ms=%.1f underruns=%lld cpu_s=%.3f wall_s=%.3f cpu_percent=%.2f\n",
              watch.blocks, static_cast<double>(watch.longest_render_us) / 1000.0,
              1000.0 * kBlockFrames / kSampleRate, static_cast<long long>(underruns), cpu, wall,
              100.0 * cpu / wall);
  if (!played) {
    std::fprintf(stderr, "stream_song: the audio device stopped playing\n");
    return 1;
  }
  return 0;
}
