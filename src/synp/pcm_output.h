// Rendered 16-bit stereo frames into a sound file: headerless raw PCM, WAV or FLAC.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellowin::synp {

enum class OutputFormat {
  Raw,   // headerless 16-bit little-endian stereo, left then right
  Wav,   // RIFF WAVE, 16-bit PCM
  Flac,  // FLAC, 16 bits, lossless
};

// "raw", "wav" or "flac": the words of --format and of messages.
const char* output_format_name(OutputFormat format);

// The format a --format word names, case-insensitive.
std::optional<OutputFormat> parse_output_format(std::string_view word);

// The format a file name's extension names (.raw or .pcm, .wav, .flac; any case);
// none for another or no extension.
std::optional<OutputFormat> output_format_for_path(const std::string& path);

// False when this build cannot write the format (WAV and FLAC need libsndfile).
bool output_format_available(OutputFormat format);

// Whether `path` can take the format: the build must write it, and standard output
// ("-") takes raw only. False with a one-line reason in `error`.
bool check_output_format(const std::string& path, OutputFormat format, std::string& error);

// An open output. Plain fields so that a failed opening leaves nothing to undo
// but what close_pcm_output or abandon_pcm_output release.
struct PcmOutput {
  std::string path;
  OutputFormat format = OutputFormat::Raw;
  bool standard = false;  // standard output ("-")
  std::FILE* file = nullptr;
  void* sound_file = nullptr;       // libsndfile's handle for WAV and FLAC
  std::vector<std::uint8_t> bytes;  // raw: one block's little-endian bytes
};

// Creates or truncates `path` ("-": standard output, raw only) as a 44100 Hz stereo
// 16-bit file of the format. False with a one-line reason in `error`.
bool open_pcm_output(PcmOutput& output, const std::string& path, OutputFormat format, std::string& error);

// Appends interleaved samples (left, right). False with a one-line reason in `error`.
bool write_pcm_block(PcmOutput& output, std::span<const std::int16_t> samples, std::string& error);

// Finishes the file (a WAV header's lengths, FLAC's closing blocks) and closes it.
bool close_pcm_output(PcmOutput& output, std::string& error);

// Closes after a failure and removes what was written to a regular file, so that
// no truncated render is mistaken for a whole one.
void abandon_pcm_output(PcmOutput& output);

}  // namespace pellowin::synp
