// The synp command-line tool: render, play, inspect, export and edit SYNP songs over the player's own synthesizer.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "pellowin/pellowin.h"
#include "synp/check_command.h"
#include "synp/info_command.h"
#include "synp/pcm_output.h"
#include "synp/play_command.h"
#include "synp/play_range.h"
#include "synp/play_screen.h"
#include "synp/reference_commands.h"
#include "synp/render_command.h"
#include "synp/source_commands.h"

namespace {

// A frame count is written in plain decimal digits (no sign, exponent or hex), is at least 1 and fits 64 bits.
const CLI::Validator kFrameCount(
    [](std::string& text) -> std::string {
      // Used only for checking; CLI11 converts the accepted text into the bound variable itself.
      std::uint64_t value = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      // The digit test alone would pass 18446744073709551616, one past the 64-bit maximum;
      // from_chars reports that through `ec`. An empty text is refused here too.
      const bool whole = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      if (!whole || ec != std::errc() || ptr != end) return "must be a whole number of frames, not " + text;
      // CLI11 takes an empty string from a validator as success and other text as the error
      // message.
      return value == 0 ? "must be at least 1 frame" : std::string();
    },
    "FRAMES");

// Tests the name and drops the result. main parses the same text again once the command line as a
// whole has been accepted.
const CLI::Validator kFormatName(
    [](std::string& text) -> std::string {
      return pellowin::synp::parse_output_format(text) ? std::string() : "must be raw, wav or flac, not " + text;
    },
    "raw|wav|flac");

// The parser's own message goes to the user unchanged. The position is thrown away here and read
// again in RangeOptions::range.
const CLI::Validator kOrderPosition(
    [](std::string& text) -> std::string {
      std::int32_t position = 0;
      std::string error;
      return pellowin::synp::parse_order_position(text, position, error) ? std::string() : error;
    },
    "POS");

// The mask is only scratch space for the check; RangeOptions::range builds the one that is used,
// from the same text.
const CLI::Validator kChannelList(
    [](std::string& text) -> std::string {
      std::uint32_t mask = 0;
      std::string error;
      return pellowin::synp::parse_channel_list(text, mask, error) ? std::string() : error;
    },
    "LIST");

// Checks the --loop text with the same function main later uses to fill play.loop, so what passes
// here also parses there.
const CLI::Validator kOrderRange(
    [](std::string& text) -> std::string {
      pellowin::synp::Section range;
      std::string error;
      return pellowin::synp::parse_order_range(text, range, error) ? std::string() : error;
    },
    "A-B");

// The options that pick a section and the channels to hear, for render and play.
struct RangeOptions {
  // CLI11 keeps references to these strings and fills them during the parse, so the object must
  // stay in place from add_to until parsing is over.
  std::string from, to, mute, solo;
  // Null until add_to runs; range() follows these pointers without a check. The command's App owns
  // the options.
  CLI::Option* from_opt = nullptr;
  CLI::Option* to_opt = nullptr;
  CLI::Option* mute_opt = nullptr;
  CLI::Option* solo_opt = nullptr;

  // Call once for each command, before the parse. Render and play each use their own RangeOptions,
  // so their texts and option counts stay apart.
  void add_to(CLI::App* command) {
    from_opt = command->add_option("--from", from, "start at the start of order position POS, as if the song began there")
                   ->check(kOrderPosition);
    to_opt = command->add_option("--to", to, "stop at the end of order position POS")->check(kOrderPosition);
    mute_opt = command
                   ->add_option("--mute", mute,
                                "channels to silence, e.g. 0,3-5; their voices still play, only their sound "
                                "into the master and the send bus is dropped")
                   ->check(kChannelList);
    solo_opt = command->add_option("--solo", solo, "channels to hear alone, e.g. 2,7 (the others silenced as by --mute)")
                   ->check(kChannelList);
  }

  // Turns the texts into values after a successful parse. The validators have already run the same
  // parsers, so `error` is not looked at.
  pellowin::synp::PlayRange range() const {
    pellowin::synp::PlayRange r;
    std::string error;
    std::int32_t position = 0;
    // count() tells an option left out from one given. When it is left out, the field keeps the
    // default from PlayRange.
    if (from_opt->count() > 0 && pellowin::synp::parse_order_position(from, position, error)) r.from = position;
    if (to_opt->count() > 0 && pellowin::synp::parse_order_position(to, position, error)) r.to = position;
    // Mute and solo go into separate masks; how the two combine is not decided here.
    if (mute_opt->count() > 0) pellowin::synp::parse_channel_list(mute, r.mute, error);
    if (solo_opt->count() > 0) pellowin::synp::parse_channel_list(solo, r.solo, error);
    return r;
  }
};

// Keeps "left out" apart from an empty text: `synp info` yields nullopt, which selects the
// built-in song, while `synp info -` yields "-".
std::optional<std::string> given(const CLI::Option* option, const std::string& value) {
  return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
}

// One line on standard error naming the command, what was wrong and where help is.
int usage_error(const CLI::App& app, const CLI::ParseError& error) {
  std::string command = "synp";
  // get_subcommands() lists the commands parsed so far, so an error inside render is headed "synp
  // render" and one before a command just "synp". The --help hint uses the same name.
  for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
  std::string what = error.what();
  while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
  // CLI11 messages can span several lines; inner breaks become spaces so that the report stays on
  // one.
  for (char& c : what) {
    if (c == '\n') c = ' ';
  }
  std::fprintf(stderr, "%s: %s (see %s --help)\n", command.c_str(), what.c_str(), command.c_str());
  // Status 2 marks a wrong command line, as opposed to the 1 that run_info and run_check return
  // when the song itself fails.
  return 2;
}

}  // namespace

// Declares the commands with options bound to local variables, checks the first word, parses, then
// hands over to one run_ function. The locals must outlive app.parse, which writes through
// references to them.
int main(int argc, char** argv) {
  using namespace pellowin::synp;

  CLI::App app{"synp: render, play, inspect and edit SYNP songs (the built-in song when SONG is left out)", "synp"};
  app.set_version_flag("--version", std::string("synp ") + PELLOWIN_VERSION_STRING, "Print the version and exit");
  // Exactly one command must be given; the chain of parsed() tests at the end relies on this.
  app.require_subcommand(1);

  // Output path and quiet are bound straight into the options. Song, format, frames and range go
  // through locals first, because leaving them out must be told from giving a value.
  RenderOptions render;
  std::string render_song, render_format;
  // The 0 never reaches run_render: the value is copied only when --frames was given, and
  // kFrameCount refuses 0.
  std::uint64_t render_frames = 0;
  CLI::App* render_cmd = app.add_subcommand(
      "render", "Render SONG exactly as the player streams it: 44100 Hz, 16-bit stereo, to WAV, FLAC or raw PCM");
  CLI::Option* render_song_opt = render_cmd->add_option(
      "SONG", render_song, "SYNP song file, or song source (.song, or any text) (\"-\": standard input)");
  render_cmd
      ->add_option("-o,--output", render.output_path,
                   "output file; .wav, .flac or .raw (headerless little-endian, left then right); "
                   "\"-\": raw to standard output")
      ->required();
  CLI::Option* render_format_opt =
      render_cmd->add_option("-f,--format", render_format, "output format, whatever the extension")->check(kFormatName);
  CLI::Option* render_frames_opt =
      render_cmd->add_option("--frames", render_frames, "render only the first N frames")->check(kFrameCount);
  render_cmd->add_flag("-q,--quiet", render.quiet, "no progress bar");
  RangeOptions render_range;
  // Must come before the parse, since it registers the options that render_range.range() later
  // queries.
  render_range.add_to(render_cmd);

  PlayCommandOptions play;
  std::string play_song;
  std::string play_loop;
  CLI::App* play_cmd = app.add_subcommand(
      "play", "Play SONG on the default audio output device, with keys on a terminal (q or Ctrl-C stops)");
  // The key list comes from kPlayKeysHelp; only the notes on jumps, loops and switches are written
  // here.
  play_cmd->footer(std::string(kPlayKeysHelp) +
                   "\n\nA jump (left/right), a loop's new pass and a switch to a saved source start the song "
                   "afresh at the start of that order position, as \"play from here\" does: no voice, slide or "
                   "echo carries over. A switch then plays on silently to the row and frame that were playing.");
  CLI::Option* play_song_opt = play_cmd->add_option(
      "SONG", play_song, "SYNP song file, or song source (.song, or any text) (\"-\": standard input)");
  play_cmd->add_flag("-q,--quiet", play.quiet, "no display: time, position, meters");
  RangeOptions play_range;
  play_range.add_to(play_cmd);
  // Kept as text until after the parse, like the other range options, so that play.loop is set
  // only when --loop was given.
  CLI::Option* play_loop_opt =
      play_cmd->add_option("--loop", play_loop, "play order positions A to B over and over")->check(kOrderRange);
  // Whether there is a file to watch depends on SONG as well, so that check has to wait until
  // after the parse.
  play_cmd->add_flag("--watch", play.watch,
                     "compile SONG's source again whenever it is saved; the new song takes over at the next block "
                     "where it plays, its notes and effects sounding on and its edits heard from there; errors are shown "
                     "and the old song plays on; at the end the song (or the --loop range) plays again; a SONG that "
                     "does not compile at the start waits for a save that does");
  play_cmd->add_flag("--pattern", play.pattern,
                    "show the playing pattern's rows as the source writes them, as many as the terminal's height "
                    "leaves room for");

  std::string info_song;
  CLI::App* info_cmd = app.add_subcommand(
      "info", "Show SONG's tempo, length, instruments and unit chains, channels, bus effects and order list");
  CLI::Option* info_song_opt = info_cmd->add_option(
      "SONG", info_song, "SYNP song file, or song source (.song, or any text) (\"-\": standard input)");

  std::string dump_song;
  CLI::App* dump_cmd = app.add_subcommand("dump", "Print SONG as song source text (songs/FORMAT.md)");
  CLI::Option* dump_song_opt = dump_cmd->add_option(
      "SONG", dump_song, "SYNP song file, or song source, compiled first (\"-\": standard input)");

  std::string build_source, build_output;
  CLI::App* build_cmd = app.add_subcommand("build", "Compile song SOURCE text to a SYNP song file");
  // Both arguments of build are required, so their strings go to run_build directly, without
  // given().
  build_cmd->add_option("SOURCE", build_source, "song source text (\"-\": standard input)")->required();
  build_cmd->add_option("-o,--output", build_output, "SYNP output file (\"-\": standard output)")->required();

  std::string check_song;
  bool check_strict = false;
  CLI::App* check_cmd = app.add_subcommand(
      "check", "List the warnings about SONG's source: what compiles but most likely does not sound as meant");
  CLI::Option* check_song_opt = check_cmd->add_option(
      "SONG", check_song,
      "song source, or a SYNP song file (checked as synp dump prints it) (\"-\": standard input)");
  check_cmd->add_flag("--strict", check_strict, "exit with status 1 when there is any warning");

  std::string export_output;
  CLI::App* export_cmd = app.add_subcommand("export", "Write the built-in song's SYNP bytes to a file");
  export_cmd->add_option("-o,--output", export_output, "SYNP output file (\"-\": standard output)")->required();

  std::string new_output;
  CLI::App* new_cmd = app.add_subcommand("new", "Write a starting song's source: a beat, a bass, a pad and a reverb");
  // Not required, unlike the -o of export and build: run_new gets nullopt when it is left out.
  CLI::Option* new_output_opt =
      new_cmd->add_option("-o,--output", new_output, "song source file to create (\"-\" or none: standard output)");

  std::string reference_topic;
  CLI::App* reference_cmd = app.add_subcommand(
      "reference", "Print the reference of every unit and effect type with its settings (docs/units.md)");
  // No validator is attached; run_reference receives the topic as typed.
  reference_cmd->add_option("TOPIC", reference_topic, "units: the unit and effect types")->required();

  // A missing or misspelt command gets a plainer word than the parser's.
  const char* const commands = "render, play, info, dump, build, check, export, new or reference";
  // Must come before argv[1] is read below.
  if (argc < 2) {
    std::fprintf(stderr, "synp: a command is needed: %s (see synp --help)\n", commands);
    return 2;
  }
  const std::string first = argv[1];
  bool known = false;
  // A new command has to be added to this list and to the text in `commands`. Left out of the
  // list, it would be turned away as unknown before the parser sees it.
  for (const CLI::App* sub :
       {render_cmd, play_cmd, info_cmd, dump_cmd, build_cmd, check_cmd, export_cmd, new_cmd, reference_cmd}) {
    // check_name applies CLI11's own name matching, so this test accepts the same spellings as the
    // parser.
    known = known || sub->check_name(first);
  }
  // A first word starting with a dash goes on to the parser, so --help and --version still work.
  // An empty first argument is left to the parser as well.
  if (!first.empty() && first[0] != '-' && !known) {
    std::fprintf(stderr, "synp: unknown command '%s'; the commands are %s (see synp --help)\n", first.c_str(),
                 commands);
    return 2;
  }

  try {
    // CLI11 reports bad input by throwing, and --help and --version also arrive as exceptions,
    // with a success code. Nothing below runs in either case.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print to standard output and succeed.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return usage_error(app, e);
  }

  if (render_cmd->parsed()) {
    render.song_path = given(render_song_opt, render_song);
    // Without -f the format keeps its default from RenderOptions. A given name has already passed
    // kFormatName.
    if (render_format_opt->count() > 0) render.format = parse_output_format(render_format);
    if (render_frames_opt->count() > 0) render.frames = render_frames;
    render.range = render_range.range();
    return run_render(render);
  }
  if (play_cmd->parsed()) {
    play.song_path = given(play_song_opt, play_song);
    play.range = play_range.range();
    if (play_loop_opt->count() > 0) {
      Section loop;
      std::string error;
      // `loop` is copied only after a successful parse, so play.loop is never set from a half-read
      // range.
      if (parse_order_range(play_loop, loop, error)) play.loop = loop;
    }
    // The built-in song and standard input have no file that could be saved again. The null test
    // comes first because the second one reads the path. The status is 2, as for other usage
    // errors.
    if (play.watch && (!play.song_path || *play.song_path == "-")) {
      std::fprintf(stderr, "synp play: --watch needs a song file to watch (see synp play --help)\n");
      return 2;
    }
    return run_play(play);
  }
  if (info_cmd->parsed()) return run_info(given(info_song_opt, info_song));
  if (dump_cmd->parsed()) return run_dump(given(dump_song_opt, dump_song));
  if (build_cmd->parsed()) return run_build(build_source, build_output);
  if (check_cmd->parsed()) return run_check(given(check_song_opt, check_song), check_strict);
  if (export_cmd->parsed()) return run_export(export_output);
  if (new_cmd->parsed()) return run_new(given(new_output_opt, new_output));
  if (reference_cmd->parsed()) return run_reference(reference_topic);
  // Reached only when a command was parsed but has no branch above, as would happen if one were
  // registered and not dispatched here.
  return 2;
}
