// The song document as source text: the writer that prints it and the parser that reads it.
#pragma once

#include <string>
#include <string_view>

#include "songtext/song_source.h"
#include "songtext/song_source_document.h"

namespace pellowin {

// Prints the document; parse_song_source reads the text back to an equal document.
std::string write_song_source(const SongDocument& doc);

// Reads source text into a document whose records know their source places.
// Checks the syntax and what fits into the bytes; the loader's checks come later.
bool parse_song_source(std::string_view text, SongDocument& doc, SourceError& error);

}  // namespace pellowin
