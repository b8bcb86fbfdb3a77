// Fuzz target: any text through the source compiler; whatever builds must load, round-trip through dump
// and have its warnings placed in the text.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "song/song_loader.h"
#include "songtext/song_source.h"

using namespace pellowin;

// A broken property prints its reason and aborts, which the fuzzer records as a crash; returning 0
// means the input passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries its own length, since the fuzzer's bytes have no terminating NUL and may hold
  // NULs inside.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> built;
  SourceError error;
  std::vector<SourceWarning> warnings;
  if (!build_song_source(text, built, &error, &warnings)) {
    // Rejecting the text is fine, but the error must name a line and column counted from 1, so a 0
    // in either aborts.
    if (error.line < 1 || error.column < 1 || error.message.empty()) {
      std::fprintf(stderr, "build failed without a place or message: %s\n", describe(error).c_str());
      std::abort();
    }
    return 0;
  }
  for (const SourceWarning& w : warnings) {
    if (w.line < 1 || w.column < 1 || w.message.empty()) {
      std::fprintf(stderr, "a warning without a place or message: %s\n", describe(w).c_str());
      std::abort();
    }
  }
  LoadError load_error;
  if (!SongHandle(load_song(built, &load_error))) {
    std::fprintf(stderr, "built bytes do not load: %s\n", describe(load_error).c_str());
    std::abort();
  }
  // The dump signals failure by an empty string, which is tested before the second build.
  const std::string source = dump_song_source(built, &load_error);
  std::vector<std::uint8_t> rebuilt;
  if (source.empty() || !build_song_source(source, rebuilt, &error)) {
    std::fprintf(stderr, "dump of built bytes does not build: %s\n%s\n", describe(error).c_str(), source.c_str());
    std::abort();
  }
  // Bytes are compared rather than texts, so the dump may word the source differently from the
  // input.
  if (rebuilt != built) {
    std::fprintf(stderr, "build(dump(build(s))) differs from build(s)\n%s\n", source.c_str());
    std::abort();
  }
  return 0;
}
