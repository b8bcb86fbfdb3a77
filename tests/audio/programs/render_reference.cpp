// Writes a song's offline render as raw 16-bit stereo: the bytes a player must send to its device.
// Usage: render_reference OUT.raw [SONG.synp]   (the built-in song without SONG.synp)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

int main(int argc, char** argv) {
  using namespace pellowin;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: render_reference OUT.raw [SONG.synp]\n");
    return 2;
  }
  std::vector<std::uint8_t> file_bytes;
  std::span<const std::uint8_t> data = embedded_song();
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "render_reference: cannot read %s\n", argv[2]);
      return 1;
    }
    file_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    data = file_bytes;
  }
  LoadError error;
  fill_noise_table();  // as the player does before loading
  SongHandle song(load_song(data, &error));
  if (!song) {
    std::fprintf(stderr, "render_reference: %s\n", describe(error).c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "render_reference: cannot write %s\n", argv[1]);
    return 1;
  }
  bool written = true;
  const std::uint64_t frames = render_song(*song, song_length_frames(*song), [&](std::span<const std::int16_t> s) {
    written = written && std::fwrite(s.data(), 1, s.size_bytes(), out) == s.size_bytes();
    return written;
  });
  written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "render_reference: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%llu frames\n", static_cast<unsigned long long>(frames));
  return 0;
}
