// Fuzz target: any bytes through the song loader; whatever loads must survive dump and build unchanged.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "songtext/song_source_document.h"

using namespace pellowin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The dump loads the bytes first and fails exactly when the loader rejects them
  // or they do not decode; a file that loads must always decode.
  LoadError load_error;
  const std::string source = dump_song_source(bytes, &load_error);
  if (source.empty()) {
    SongDocument doc;
    LoadError decode_error;
    if (!decode_song_document(bytes, doc, &decode_error) && SongHandle(load_song(bytes))) {
      std::fprintf(stderr, "loads, but does not decode: %s\n", describe(decode_error).c_str());
      std::abort();
    }
    return 0;
  }
  std::vector<std::uint8_t> rebuilt;
  SourceError source_error;
  if (!build_song_source(source, rebuilt, &source_error)) {
    std::fprintf(stderr, "dump does not build: %s\n%s\n", describe(source_error).c_str(), source.c_str());
    std::abort();
  }
  if (rebuilt.size() != size || !std::equal(rebuilt.begin(), rebuilt.end(), data)) {
    std::fprintf(stderr, "build(dump(x)) differs from x (%zu vs %zu bytes)\n%s\n", rebuilt.size(), size,
                 source.c_str());
    std::abort();
  }
  return 0;
}
