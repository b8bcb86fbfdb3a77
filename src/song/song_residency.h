// Makes the memory a song fills while it plays resident before it plays.
#pragma once

#include <cstddef>

#include "song/song.h"

namespace pellowin {

// The most memory make_song_resident touches ahead of playing for one song.
constexpr std::size_t kResidentBudgetBytes = std::size_t{64} << 20;

// The filters' designs by the frame of the note are written as notes first reach their frames,
// and a page touched for the first time costs the playing thread a page fault: the kernel
// finds and clears a page while a block is being rendered. This touches those tables ahead of
// playing, keeping what they hold: every table the same number of entries from its start
// (notes reach the first frames first), as many as `budget_bytes` allows for all of them
// together. Returns the bytes of the tables that are resident now. The song plays the same
// either way. Not while the song is being rendered.
std::size_t make_song_resident(Song& song, std::size_t budget_bytes = kResidentBudgetBytes);

// Hands the filter tables of designs by frame of `from`, with the pages already touched in them,
// to `to`, a song freshly loaded from the same bytes, each table emptied as loading leaves a
// table (its entries are read only where it marks them written): a reload then touches none of
// those pages again. Tables of another size stay where they are. Not while either song is rendered.
void take_resident_tables(Song& to, Song& from);

}  // namespace pellowin
