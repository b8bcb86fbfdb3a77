// The synp command-line tool: renders SYNP songs to raw PCM for listening and comparison.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <string>

#include "synp/render_command.h"
#include "synp/source_commands.h"

namespace {

// A frame count is written in plain decimal digits (no sign, exponent or hex) and fits 64 bits.
const CLI::Validator kFrameCount(
    [](std::string& text) -> std::string {
      std::uint64_t value = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      const bool whole = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      return whole && ec == std::errc() && ptr == end ? std::string()
                                                      : "must be a whole number of frames, not " + text;
    },
    "FRAMES");

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"synp: tools for SYNP songs", "synp"};
  app.require_subcommand(1);

  pellowin::synp::RenderOptions render;
  CLI::App* render_cmd = app.add_subcommand(
      "render", "Render SONG as headerless 16-bit little-endian stereo (left, right) at 44100 Hz");
  render_cmd->add_option("SONG", render.song_path, "SYNP song file")->required();
  render_cmd->add_option("-o,--output", render.output_path, "raw output file")->required();
  std::uint64_t frames = 0;
  CLI::Option* frames_opt = render_cmd->add_option("--frames", frames, "render only the first N frames")
                                   ->check(kFrameCount);

  std::string build_source, build_output;
  CLI::App* build_cmd = app.add_subcommand("build", "Compile song SOURCE text to SYNP bytes");
  build_cmd->add_option("SOURCE", build_source, "song source text")->required();
  build_cmd->add_option("-o,--output", build_output, "SYNP output file")->required();

  std::string dump_song;
  CLI::App* dump_cmd = app.add_subcommand("dump", "Print SONG (the built-in song without one) as song source");
  CLI::Option* dump_song_opt = dump_cmd->add_option("SONG", dump_song, "SYNP song file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help exits 0; a usage error exits 2, apart from the 1 of a failed render.
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (render_cmd->parsed()) {
    if (frames_opt->count() > 0) render.frames = frames;
    return pellowin::synp::run_render(render);
  }
  if (build_cmd->parsed()) return pellowin::synp::run_build(build_source, build_output);
  if (dump_cmd->parsed()) {
    return pellowin::synp::run_dump(dump_song_opt->count() > 0 ? std::optional<std::string>(dump_song) : std::nullopt);
  }
  return 2;
}
