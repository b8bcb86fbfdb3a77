// The player's own run, from banner to exit status, on a song read from a file instead of the
// built-in one: the device tests play short songs and broken ones through exactly the sequence
// that pellowin runs (run_player), on any platform the player is built for.
// Usage: play_song_file SONG.synp
// Exit status: run_player's (0 played to the end, 1 the song does not load, the device does not
// open or stops playing); 2 when the file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/player_run.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: play_song_file SONG.synp\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "play_song_file: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return pellowin::run_player(bytes);
}
