/* An installed libpellowin's C user: renders a song to raw PCM in chunks of 1, 7, 128, 11028, 11029 and 44100 frames.
 * Usage: render_c SONG.synp|builtin FRAMES OUT.raw   (FRAMES 0: the whole song) */
#include <pellowin/pellowin.h>

#include <stdio.h>
#include <stdlib.h>

static const size_t chunks[] = {1, 7, 128, 11028, 11029, 44100};

static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data = NULL;
  long n;
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = malloc((size_t)n);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
      free(data);
      data = NULL;
    }
    *size = (size_t)n;
  }
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  pellowin_status status;
  pellowin_song* song;
  unsigned long long frames, done = 0;
  size_t k = 0;
  static int16_t pcm[2 * 44100];
  FILE* out;
  if (argc != 4) {
    fprintf(stderr, "usage: render_c SONG|builtin FRAMES OUT\n");
    return 2;
  }
  if (pellowin_version() != PELLOWIN_VERSION) {
    fprintf(stderr, "header %s, library %s\n", PELLOWIN_VERSION_STRING, pellowin_version_string());
    return 1;
  }
  if (argv[1][0] == 'b' && argv[1][1] == 'u') {
    song = pellowin_song_load_builtin(&status);
  } else {
    size_t size = 0;
    unsigned char* data = read_file(argv[1], &size);
    if (!data) {
      fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    song = pellowin_song_load(data, size, &status);
    free(data); /* the library keeps its own copy */
  }
  if (!song) {
    fprintf(stderr, "load failed (%d): %s\n", status.code, status.message);
    return 1;
  }
  frames = strtoull(argv[2], NULL, 10);
  if (frames == 0) frames = pellowin_song_length_frames(song);
  out = fopen(argv[3], "wb");
  if (!out) return 1;
  while (done < frames) {
    size_t want = chunks[k++ % (sizeof chunks / sizeof chunks[0])];
    size_t got;
    if (want > frames - done) want = (size_t)(frames - done);
    got = pellowin_song_render(song, pcm, want);
    fwrite(pcm, 4, got, out);
    done += got;
    if (got < want) break;
  }
  /* Past the end nothing more comes, and the position has wrapped to its start. */
  if (done == pellowin_song_length_frames(song) &&
      (pellowin_song_render(song, pcm, 1) != 0 || pellowin_song_order_index(song) != 0)) {
    fprintf(stderr, "the song goes on after its end\n");
    return 1;
  }
  fclose(out);
  pellowin_song_free(song);
  return 0;
}
