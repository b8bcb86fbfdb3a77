// Writes a one-note test song as SYNP bytes: one sine instrument, one pattern played once.
// Usage: write_test_song OUT.synp BPM SPEED
// Frames per row are 6615000 / (BPM / SPEED * 60); the song lasts 64 rows.
#include <cstdio>
#include <cstdlib>

#include "support/song_bytes.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_test_song OUT.synp BPM SPEED\n");
    return 2;
  }
  const auto bytes = pellowin::test::minimal_song([](pellowin::test::SongBytes& s) { s.oscillator(1, 0); },
                                                  [](pellowin::test::SongBytes& s) { s.u8s({0, 1, 48, 0}); },
                                                  std::atoi(argv[2]), std::atoi(argv[3]));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "write_test_song: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
