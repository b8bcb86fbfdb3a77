// The readable song source: SYNP bytes printed as text (dump) and text compiled back to SYNP bytes (build).
#include "songtext/song_source.h"

#include "songtext/song_source_document.h"
#include "songtext/song_source_text.h"
#include "songtext/song_source_warnings.h"

namespace pellowin {

namespace {

// The source place of the record that holds the byte at `offset`: the last
// marked record starting at or before it that came from the text.
SourcePlace place_of_offset(const std::vector<ByteMark>& marks, std::size_t offset) {
  SourcePlace place{1, 1};
  for (const ByteMark& mark : marks) {
    if (mark.offset > offset) break;
    if (mark.place.line > 0) place = mark.place;
  }
  return place;
}

}  // namespace

std::string dump_song_source(std::span<const std::uint8_t> bytes, LoadError* error) {
  LoadError problem;
  SongHandle song(load_song(bytes, &problem));
  SongDocument doc;
  if (!song || !decode_song_document(bytes, doc, &problem)) {
    if (error != nullptr) *error = problem;
    return {};
  }
  return write_song_source(doc);
}

bool build_song_source(std::string_view source, std::vector<std::uint8_t>& out, SourceError* error,
                       std::vector<SourceWarning>* warnings) {
  SourceError problem;
  SongDocument doc;
  if (!parse_song_source(source, doc, problem)) {
    if (error != nullptr) *error = problem;
    return false;
  }
  std::vector<ByteMark> marks;
  std::vector<std::uint8_t> bytes = encode_song_document(doc, &marks);
  LoadError load_problem;
  SongHandle song(load_song(bytes, &load_problem));
  if (!song) {
    const SourcePlace at = place_of_offset(marks, load_problem.offset);
    if (error != nullptr) *error = SourceError{at.line, at.column, load_problem.message};
    return false;
  }
  out = std::move(bytes);
  if (warnings != nullptr) *warnings = song_source_warnings(doc);
  return true;
}

std::string describe(const SourceError& error) {
  return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
}

std::string describe(const SourceWarning& warning) {
  return std::to_string(warning.line) + ":" + std::to_string(warning.column) + ": warning: " + warning.message;
}

}  // namespace pellowin
