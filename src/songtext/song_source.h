// The readable song source: SYNP bytes printed as text (dump) and text compiled back to SYNP bytes (build).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "song/song_loader.h"

namespace pellowin {

struct SourceError {
  int line = 0;    // 1-based line of the source
  int column = 0;  // 1-based column within that line
  std::string message;
};

// Something in source that compiles but most likely does not sound as its writer meant:
// where it is (as for SourceError) and what to write instead.
struct SourceWarning {
  int line = 0;
  int column = 0;
  std::string message;
};

// The song as source text. Every byte string that load_song accepts is printed so
// that build_song_source gives back exactly the same bytes. Fails (empty result,
// reason in `error`) when load_song rejects the bytes.
std::string dump_song_source(std::span<const std::uint8_t> bytes, LoadError* error = nullptr);

// Compiles source text to SYNP bytes into `out`. Succeeds only when the bytes also
// load; otherwise `out` is left unchanged and `error` names the line and what is wrong.
// When it succeeds and `warnings` is given, that receives the warnings about the source.
bool build_song_source(std::string_view source, std::vector<std::uint8_t>& out, SourceError* error = nullptr,
                       std::vector<SourceWarning>* warnings = nullptr);

// "LINE:COLUMN: MESSAGE", for showing to users.
std::string describe(const SourceError& error);
// "LINE:COLUMN: warning: MESSAGE".
std::string describe(const SourceWarning& warning);

}  // namespace pellowin
