// `synp build`, `synp dump` and `synp export`: song source text to SYNP bytes and back, and the built-in song's bytes.
#include "synp/source_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "song/embedded_song.h"
#include "songtext/song_source.h"
#include "synp/check_command.h"
#include "synp/song_file.h"

namespace pellowin::synp {

namespace {

// For messages only: callers still pass the raw path to the file functions, which handle "-"
// themselves. With "standard input", "-" becomes "standard input" while "a.song" stays as it is.
std::string display_name(const std::string& path, const char* standard_name) {
  return path == kStandardStream ? std::string(standard_name) : path;
}

}  // namespace

int run_build(const std::string& source_path, const std::string& output_path) {
  const std::string source_name = display_name(source_path, "standard input");
  std::vector<std::uint8_t> text;
  std::string error;
  if (!read_whole_file(source_path, text, error)) return report_failure(source_name, error);
  std::vector<std::uint8_t> bytes;
  SourceError source_error;
  std::vector<SourceWarning> warnings;
  // The view borrows the bytes of `text`, so `text` must stay alive and unchanged while the source
  // compiles.
  const std::string_view source(reinterpret_cast<const char*>(text.data()), text.size());
  if (!build_song_source(source, bytes, &source_error, &warnings)) {
    return report_failure(source_name, describe(source_error));
  }
  // Written only once the whole source has compiled: a bad source leaves no file behind.
  if (!write_whole_file(output_path, bytes, error)) {
    return report_failure(display_name(output_path, "standard output"), error);
  }
  // Warnings go to standard error so that they never mix with SYNP bytes sent to standard output,
  // and they leave the exit status at 0.
  for (const SourceWarning& w : warnings) std::fprintf(stderr, "synp: %s\n", format_warning(source_name, w).c_str());
  return 0;
}

int run_dump(const std::optional<std::string>& song_path) {
  SongInput input;
  // The reader has already reported its failure, so a second message here would repeat it.
  if (!read_song_or_source(song_path, input)) return 1;
  LoadError load_error;
  const std::string source = dump_song_source(input.bytes, &load_error);
  // An empty string is how the dump signals failure, with the reason in `load_error`.
  if (source.empty()) return report_failure(input.name, describe(load_error));
  // Cleared so that the message below cannot carry a stale error from an earlier call. The flush
  // is part of the check because buffered output may fail only when it reaches the system.
  errno = 0;
  if (std::fwrite(source.data(), 1, source.size(), stdout) != source.size() || std::fflush(stdout) != 0) {
    return report_failure("standard output", std::string("cannot write: ") + std::strerror(errno));
  }
  return 0;
}

int run_export(const std::string& output_path) {
  std::string error;
  if (!write_whole_file(output_path, embedded_song(), error)) {
    return report_failure(display_name(output_path, "standard output"), error);
  }
  return 0;
}

}  // namespace pellowin::synp
