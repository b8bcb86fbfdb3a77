// `synp check`: the warnings about a song's source, and how synp shows a warning.
#include "synp/check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "synp/song_file.h"

namespace pellowin::synp {

std::string format_warning(const std::string& name, const SourceWarning& warning) {
  return name + ": " + describe(warning);
}

int run_check(const std::optional<std::string>& song_path, bool strict) {
  SongInput input;
  if (!read_song_input(song_path, input)) return 1;
  std::string text;
  std::string checked = input.name;
  if (song_path && is_song_source(*song_path, input.bytes)) {
    text.assign(input.bytes.begin(), input.bytes.end());
  } else {
    // The bytes carry no source places: the warnings name the lines of the dump.
    LoadError load_error;
    text = dump_song_source(input.bytes, &load_error);
    if (text.empty()) return report_failure(input.name, describe(load_error));
    checked += " (as synp dump prints it)";
  }
  std::vector<std::uint8_t> bytes;
  SourceError error;
  std::vector<SourceWarning> warnings;
  if (!build_song_source(text, bytes, &error, &warnings)) return report_failure(input.name, describe(error));
  std::string report;
  for (const SourceWarning& w : warnings) report += format_warning(checked, w) + "\n";
  errno = 0;
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
    return report_failure("standard output", std::string("cannot write: ") + std::strerror(errno));
  }
  return strict && !warnings.empty() ? 1 : 0;
}

}  // namespace pellowin::synp
