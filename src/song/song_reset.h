// Puts a loaded song back into the state a fresh load of its bytes gives, in the memory it already has.
#pragma once

#include <cstdint>
#include <span>

#include "song/song.h"

namespace pellowin {

// Makes `song`, loaded from `bytes`, play exactly as a song freshly loaded from them: every
// unit's, effect's, channel's and voice's state, the tempo and the position as loading sets them,
// no channel muted, the filter design tables emptied, every effect buffer silent. Patterns and the
// order list, which playing never writes, stay as they are. Allocates nothing, so that a restart
// cannot fail for memory and can run where allocating is not allowed.
// False, with the song left untouched, when that cannot be done in place: the bytes describe
// another structure than the song's (other units, effects or counts), or a filter lacks the
// table of recent designs a fresh load would make (memory ran out when the song was loaded).
// Then a fresh load is the way back to the start. Not while the song is being rendered.
bool reset_song_from_bytes(Song& song, std::span<const std::uint8_t> bytes);

}  // namespace pellowin
