// Reads SYNP song data into a new Song, checking every length, index and limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "song/song.h"
#include "song/song_reader.h"

namespace pellowin {

struct LoadError {
  LoadCode code = LoadCode::None;  // the kind of fault
  std::string message;             // what is wrong
  std::size_t offset = 0;          // byte offset where the offending value starts
};

// The song, complete and reset for playing, or nullptr with the reason in `error`.
// A failed load frees everything it made.
Song* load_song(std::span<const std::uint8_t> data, LoadError* error = nullptr);

// "MESSAGE at byte OFFSET", for showing to users.
std::string describe(const LoadError& error);

}  // namespace pellowin
