// What in a song that compiles is most likely not what its writer meant, found in its source document.
#pragma once

#include <vector>

#include "songtext/song_source.h"
#include "songtext/song_source_document.h"

namespace pellowin {

// The warnings about a document that has compiled and loaded, in source order (line, then
// column). Each names the place it is about and what to write instead; none of them changes
// the song's bytes. The places are those the parser recorded; a record that the text left
// out is named by what it is.
std::vector<SourceWarning> song_source_warnings(const SongDocument& doc);

}  // namespace pellowin
