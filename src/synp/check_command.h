// `synp check`: the warnings about a song's source, and how synp shows a warning.
#pragma once

#include <optional>
#include <string>

#include "songtext/song_source.h"

namespace pellowin::synp {

// "NAME: LINE:COLUMN: warning: MESSAGE".
std::string format_warning(const std::string& name, const SourceWarning& warning);

// Lists the warnings about SONG (the built-in song when absent) on standard output, one a
// line. Song source is checked as written; a SYNP file as the source `synp dump` prints for
// it, whose lines the warnings name. Returns 0, or with `strict` 1 when there is a warning;
// 1 when the song does not compile or load.
int run_check(const std::optional<std::string>& song_path, bool strict);

}  // namespace pellowin::synp
