// `synp render`: a song or song source, a section of it or its first frames, rendered as the player streams it into a raw, WAV or FLAC file.
#include "synp/render_command.h"

#include <memory>
#include <vector>

#include "sequencer/song_session.h"
#include "synp/progress_display.h"
#include "synp/song_file.h"
#include "synp/terminal.h"

namespace pellowin::synp {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

int run_render(const RenderOptions& options) {
  // The format is settled first: a wrong name costs no render.
  const std::string& out_path = options.output_path;
  const bool to_standard_output = out_path == kStandardStream;
  const std::string out_name = to_standard_output ? std::string("standard output") : out_path;
  std::optional<OutputFormat> format = options.format;
  if (!format) format = to_standard_output ? OutputFormat::Raw : output_format_for_path(out_path);
  if (!format) {
    return report_failure(out_path, "unknown output format; name the file .wav, .flac or .raw, or give --format");
  }
  std::string error;
  if (!check_output_format(out_path, *format, error)) return report_failure(out_name, error);

  SongInput input;
  if (!read_song_or_source(options.song_path, input)) return 1;
  // A file keeps no deadline: the song's tables take their pages as notes reach them.
  const std::unique_ptr<SongSession> session = open_session_input(input, Residency::OnDemand);
  if (!session) return 1;
  const Song& song = session_song(*session);
  Section section;
  if (!resolve_section(song, options.range, section, error)) return report_failure(input.name, error);
  // The session has rendered nothing yet: the restart only moves to the section's start.
  restart_session(*session, section.first);
  set_session_muted(*session, silenced_channels(options.range.mute, options.range.solo));

  // Opened only once the song has loaded, so a bad song leaves no output file behind.
  PcmOutput output;
  if (!open_pcm_output(output, out_path, *format, error)) {
    abandon_pcm_output(output);
    return report_failure(out_name, error);
  }

  const std::uint64_t length = section_frames(song, section);
  const std::uint64_t total = options.frames ? std::min(*options.frames, length) : length;
  set_session_stop(*session, session_position(*session).frame + total);
  StatusLine progress;
  const bool show_progress = !options.quiet && is_terminal(stderr);
  start_status_line(progress, show_progress ? stderr : nullptr, std::chrono::milliseconds(300),
                    std::chrono::milliseconds(100));

  // Whole blocks as the player streams them, the last one ending at the stop.
  std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
  std::uint64_t done = 0;
  bool write_failed = false;
  while (const std::size_t n = render_session(*session, block.data(), kBlockFrames)) {
    if (!write_pcm_block(output, std::span<const std::int16_t>(block.data(), 2 * n), error)) {
      write_failed = true;
      break;
    }
    done += n;
    update_status_line(progress,
                       "rendering " + format_progress_bar(done, total, kBarWidth) + "  " + format_clock(done) + " / " +
                           format_clock(total),
                       done == total);
  }
  end_status_line(progress, false);

  if (write_failed) {
    abandon_pcm_output(output);
    return report_failure(out_name, error);
  }
  if (!close_pcm_output(output, error)) {
    abandon_pcm_output(output);
    return report_failure(out_name, error);
  }
  return 0;
}

}  // namespace pellowin::synp
