// `synp build` and `synp dump`: song source text to SYNP bytes and back.
#include "synp/source_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "song/embedded_song.h"
#include "song/song_source.h"
#include "synp/song_file.h"

namespace pellowin::synp {

namespace {

int fail(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "synp: %s: %s\n", where.c_str(), message.c_str());
  return 1;
}

}  // namespace

int run_build(const std::string& source_path, const std::string& output_path) {
  std::vector<std::uint8_t> text;
  std::string error;
  if (!read_whole_file(source_path, text, error)) return fail(source_path, error);
  std::vector<std::uint8_t> bytes;
  SourceError source_error;
  const std::string_view source(reinterpret_cast<const char*>(text.data()), text.size());
  if (!build_song_source(source, bytes, &source_error)) return fail(source_path, describe(source_error));
  if (!write_whole_file(output_path, bytes, error)) return fail(output_path, error);
  return 0;
}

int run_dump(const std::optional<std::string>& song_path) {
  std::vector<std::uint8_t> data;
  if (song_path) {
    std::string error;
    if (!read_whole_file(*song_path, data, error)) return fail(*song_path, error);
  } else {
    const auto builtin = embedded_song();
    data.assign(builtin.begin(), builtin.end());
  }
  LoadError load_error;
  const std::string source = dump_song_source(data, &load_error);
  const std::string name = song_path ? *song_path : std::string("built-in song");
  if (source.empty()) return fail(name, describe(load_error));
  if (std::fwrite(source.data(), 1, source.size(), stdout) != source.size() || std::fflush(stdout) != 0) {
    return fail("standard output", std::strerror(errno));
  }
  return 0;
}

}  // namespace pellowin::synp
