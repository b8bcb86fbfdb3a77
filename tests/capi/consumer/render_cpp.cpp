// An installed libpellowin's C++ user: renders the built-in song, or its first FRAMES, to raw PCM in 4096-frame chunks.
// Usage: render_cpp FRAMES OUT.raw   (FRAMES 0: the whole song)
#include <pellowin/pellowin.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  pellowin_status status;
  std::unique_ptr<pellowin_song, void (*)(pellowin_song*)> song(pellowin_song_load_builtin(&status),
                                                                pellowin_song_free);
  if (!song) {
    std::fprintf(stderr, "load failed: %s\n", status.message);
    return 1;
  }
  std::uint64_t frames = std::stoull(argv[1]);
  if (frames == 0) frames = pellowin_song_length_frames(song.get());
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  std::vector<std::int16_t> pcm(2 * 4096);
  for (std::uint64_t done = 0; done < frames;) {
    const std::size_t want = frames - done < 4096 ? static_cast<std::size_t>(frames - done) : 4096;
    const std::size_t got = pellowin_song_render(song.get(), pcm.data(), want);
    std::fwrite(pcm.data(), 4, got, out);
    done += got;
    if (got < want) break;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
