// `synp reference` and `synp new`: the reference of units and effects, and a starting song.
#include "synp/reference_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "songtext/song_source_reference.h"
#include "songtext/song_source_starter.h"
#include "synp/song_file.h"

namespace pellowin::synp {

namespace {

// Serves two commands that produce text: the units reference goes to standard output, and the
// starter song goes there or to a new file. Both end in an exit status, with print flushing at
// once so that a failed write still turns into a message and status 1.
int print(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return report_failure("standard output", std::string("cannot write: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace

int run_reference(const std::string& topic) {
  if (topic != "units") {
    std::fprintf(stderr, "synp reference: unknown topic '%s'; the topic is units (see synp reference --help)\n",
                 topic.c_str());
    // An unknown topic gives 2, apart from the 1 that report_failure returns for failed output.
    return 2;
  }
  return print(units_reference() + "\n");
}

int run_new(const std::optional<std::string>& output_path) {
  const std::string text = starter_song_source();
  if (!output_path || *output_path == kStandardStream) return print(text);
  std::error_code ec;
  // Checked before writing because write_whole_file opens with "wb", which would empty an existing
  // file.
  if (std::filesystem::exists(*output_path, ec)) {
    return report_failure(*output_path, "already exists; give a new file name (its song is kept)");
  }
  std::string error;
  if (!write_whole_file(*output_path, std::vector<std::uint8_t>(text.begin(), text.end()), error)) {
    return report_failure(*output_path, error);
  }
  return 0;
}

}  // namespace pellowin::synp
