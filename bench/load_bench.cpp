// Loading the built-in song: time per load and the memory the loaded song holds (heap bytes, resident pages).
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "dsp/noise_table.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

namespace pellowin {
namespace {

#if defined(__GLIBC__)
double heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}
double resident_bytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
#endif

// "heap_bytes" is what one loaded song holds on the heap; "resident_bytes" how much of
// it the load itself brought into memory (the effects' buffers stay untouched until played).
void BM_LoadBuiltInSong(benchmark::State& state) {
  fill_noise_table();
#if defined(__GLIBC__)
  {  // the first load of the process, before freed blocks can be reused
    const double heap_before = heap_bytes();
    const double resident_before = resident_bytes();
    SongHandle song(load_song(embedded_song()));
    state.counters["heap_bytes"] = heap_bytes() - heap_before;
    state.counters["resident_bytes"] = resident_bytes() - resident_before;
  }
#endif
  for (auto _ : state) {
    SongHandle song(load_song(embedded_song()));
    benchmark::DoNotOptimize(song.get());
  }
}
BENCHMARK(BM_LoadBuiltInSong)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pellowin
