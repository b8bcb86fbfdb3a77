// `synp render`: a whole song, or its first frames, as raw 16-bit stereo.
#include "synp/render_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sequencer/song_render.h"
#include "song/song_loader.h"
#include "synp/song_file.h"
#include "units/noise_table.h"

namespace pellowin::synp {

namespace {

int fail(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "synp: %s: %s\n", path.c_str(), message.c_str());
  return 1;
}

std::string system_error(const char* what) {
  return std::string(what) + ": " + (errno != 0 ? std::strerror(errno) : "unknown error");
}

}  // namespace

int run_render(const RenderOptions& options) {
  std::vector<std::uint8_t> data;
  std::string error;
  if (!read_whole_file(options.song_path, data, error)) return fail(options.song_path, error);

  fill_noise_table();
  LoadError load_error;
  SongHandle song(load_song(data, &load_error));
  if (!song) return fail(options.song_path, describe(load_error));

  // Opened only once the song has loaded, so a bad song leaves no output file behind.
  errno = 0;
  std::FILE* out = std::fopen(options.output_path.c_str(), "wb");
  if (out == nullptr) return fail(options.output_path, system_error("cannot open for writing"));

  std::vector<std::uint8_t> bytes;
  bytes.reserve(4 * static_cast<std::size_t>(kBlockFrames));
  std::string write_error;
  const std::uint64_t frames = options.frames.value_or(song_length_frames(*song));
  render_song(*song, frames, [&](std::span<const std::int16_t> samples) {
    bytes.clear();
    append_pcm16_le(samples, bytes);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
    write_error = system_error("cannot write");
    return false;
  });
  if (!write_error.empty()) {
    std::fclose(out);
    return fail(options.output_path, write_error);
  }
  errno = 0;
  if (std::fclose(out) != 0) return fail(options.output_path, system_error("cannot write"));
  return 0;
}

}  // namespace pellowin::synp
