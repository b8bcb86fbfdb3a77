// The song that the player carries, as SYNP bytes.
//
// The bytes are compiled from songs/pellowin.song by scripts/build-song, which writes
// them to embedded_song.inc; a test checks that they still match that source.
#include "song/embedded_song.h"

namespace pellowin {

namespace {

const std::uint8_t kSongData[] = {
#include "song/embedded_song.inc"
};

}  // namespace

std::span<const std::uint8_t> embedded_song() { return kSongData; }

}  // namespace pellowin
