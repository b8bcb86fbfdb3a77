// Plays a song through the audio stream like the player does and reports how well the device kept up.
// Usage: stream_song [--song SONG.synp] [--seconds N] [--pause-after BLOCK MS]
//   --seconds N            stop queuing after about N seconds of the song
//   --pause-after BLOCK MS  sleep MS milliseconds after queuing block BLOCK (1-based), to force a gap
// Prints one line of name=value pairs: blocks, the longest render of one block in ms (and which
// block it was, from 1) against the block's own duration, the median and the 99th percentile of
// the blocks' renders, the device's underruns (-1: not known), the
// process's CPU use over the run, and the part of it that the playing thread's rendering took
// (the rest is the device's thread and whatever threads the sound system runs in the process).
// Exit status 0 once everything queued has played.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "audio/audio_stream.h"
#include "sequencer/song_session.h"
#include "song/embedded_song.h"

namespace {

using namespace pellowin;

struct Watch {
  std::uint32_t bytes_limit = 0;  // 0: the whole song
  std::uint32_t pause_block = 0;
  std::uint32_t pause_ms = 0;
  std::uint32_t blocks = 0;
  std::int64_t longest_render_us = 0;
  std::uint32_t longest_block = 0;
  std::vector<std::int64_t> render_us;  // reserved for the whole song before playing
};

bool on_block(void* context, const BlockReport& report) {
  auto& watch = *static_cast<Watch*>(context);
  ++watch.blocks;
  if (report.render_microseconds > watch.longest_render_us) {
    watch.longest_render_us = report.render_microseconds;
    watch.longest_block = watch.blocks;
  }
  if (watch.render_us.size() < watch.render_us.capacity()) watch.render_us.push_back(report.render_microseconds);
  if (watch.blocks == watch.pause_block) std::this_thread::sleep_for(std::chrono::milliseconds(watch.pause_ms));
  return watch.bytes_limit == 0 || report.bytes_done < watch.bytes_limit;
}

#if defined(_WIN32)
// A Windows time span (100 ns units) in seconds.
double seconds_of(const FILETIME& t) {
  return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}
#endif

// User and system time of the calling thread so far, in seconds: the player renders every block
// on the thread that plays the song, so this is the rendering's share of the process's time.
double thread_cpu_seconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
  return seconds_of(kernel) + seconds_of(user);
#else
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
#endif
}

// User and system time of the whole process so far, in seconds.
double cpu_seconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  return seconds_of(kernel) + seconds_of(user);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> file_bytes;
  std::span<const std::uint8_t> data = embedded_song();
  Watch watch;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--song") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "stream_song: cannot read %s\n", argv[i]);
        return 2;
      }
      file_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      data = file_bytes;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      watch.bytes_limit = static_cast<std::uint32_t>(std::atof(argv[++i]) * kBytesPerSecond);
    } else if (std::strcmp(argv[i], "--pause-after") == 0 && i + 2 < argc) {
      watch.pause_block = static_cast<std::uint32_t>(std::atoi(argv[++i]));
      watch.pause_ms = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: stream_song [--song SONG.synp] [--seconds N] [--pause-after BLOCK MS]\n");
      return 2;
    }
  }

  LoadError error;
  const std::unique_ptr<SongSession> session = open_song_session(data, &error);
  if (!session) {
    std::fprintf(stderr, "stream_song: %s\n", describe(error).c_str());
    return 1;
  }
  // Every block's time is kept, without allocating while playing.
  const std::uint64_t song_frames = session_position(*session).length;
  watch.render_us.reserve(static_cast<std::size_t>(song_frames / kBlockFrames + 1));
  const double cpu_before = cpu_seconds();
  const double render_cpu_before = thread_cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  AudioStream stream;
  clear_stream(stream);
  DeviceError device_error{};
  if (open_stream(stream, &device_error) != 0) {
    std::fprintf(stderr, "stream_song: cannot open the audio output device (%s)\n", device_error.text);
    close_stream(stream);
    return 1;
  }
  PlayOptions options;
  options.block_queued = on_block;
  options.context = &watch;
  const PlayOutcome outcome = play_session(stream, *session, options);
  const bool played = outcome != PlayOutcome::Stalled && wait_until_played(stream, 1000);
  const std::int64_t underruns = device_underruns(stream.device);
  const double render_cpu = thread_cpu_seconds() - render_cpu_before;
  close_stream(stream);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = cpu_seconds() - cpu_before;

  // The block at rank q of the sorted times (nearest rank), in ms.
  std::sort(watch.render_us.begin(), watch.render_us.end());
  const auto percentile_ms = [&watch](double q) {
    if (watch.render_us.empty()) return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(watch.render_us.size())));
    return static_cast<double>(watch.render_us[std::max<std::size_t>(rank, 1) - 1]) / 1000.0;
  };
  std::printf(
      "blocks=%u longest_render_ms=%.3f longest_block=%u median_render_ms=%.3f p99_render_ms=%.3f block_ms=%.1f "
      "underruns=%lld cpu_s=%.3f wall_s=%.3f cpu_percent=%.2f render_cpu_percent=%.2f\n",
      static_cast<unsigned>(watch.blocks), static_cast<double>(watch.longest_render_us) / 1000.0,
      static_cast<unsigned>(watch.longest_block), percentile_ms(0.5), percentile_ms(0.99),
      1000.0 * kBlockFrames / kSampleRate, static_cast<long long>(underruns), cpu, wall, 100.0 * cpu / wall,
      100.0 * render_cpu / wall);
  if (!played) {
    std::fprintf(stderr, "stream_song: the audio device stopped playing\n");
    return 1;
  }
  return 0;
}
