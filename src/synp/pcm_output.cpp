// Rendered 16-bit stereo frames into a sound file: headerless raw PCM, WAV or FLAC.
#include "synp/pcm_output.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/numeric.h"
#include "synp/song_file.h"
#include "synp/terminal.h"

#if defined(PELLOWIN_HAVE_SNDFILE)
#include <sndfile.h>
#endif

namespace pellowin::synp {

namespace {

// Sends interleaved 16-bit samples to a file or standard output, through stdio for raw and through
// libsndfile for WAV and FLAC. One PcmOutput carries the state from opening through the block
// writes to closing or abandoning. For WAV and FLAC the stdio stream and the libsndfile handle
// share one descriptor, so release goes from the handle down to the stream. A failed opening may
// leave the stream open, so close_pcm_output or abandon_pcm_output must follow it too.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Callers zero errno just before the call they watch, so that a stale value cannot name the wrong
// cause; 0 here means that the call set none.
std::string system_reason(const char* what, int error_number) {
  return std::string(what) + ": " + (error_number != 0 ? std::strerror(error_number) : "unknown error");
}

#if defined(PELLOWIN_HAVE_SNDFILE)
SNDFILE* sound_file_of(const PcmOutput& output) { return static_cast<SNDFILE*>(output.sound_file); }

// libsndfile's own words lead with "System error : " and end in a full stop; the
// system's message alone reads better after "cannot write: ".
std::string sound_file_reason(const char* what, SNDFILE* file, int error_number) {
  if (error_number != 0) return system_reason(what, error_number);
  return std::string(what) + ": " + sf_strerror(file);
}
#endif

}  // namespace

const char* output_format_name(OutputFormat format) {
  switch (format) {
    case OutputFormat::Raw:
      return "raw";
    case OutputFormat::Wav:
      return "wav";
    case OutputFormat::Flac:
      return "flac";
  }
  return "raw";
}

std::optional<OutputFormat> parse_output_format(std::string_view word) {
  const std::string w = lower(word);
  if (w == "raw") return OutputFormat::Raw;
  if (w == "wav") return OutputFormat::Wav;
  if (w == "flac") return OutputFormat::Flac;
  return std::nullopt;
}

std::optional<OutputFormat> output_format_for_path(const std::string& path) {
  // The extension starts at the last dot: "take.1.WAV" gives ".wav", while a file named just
  // ".wav" has none.
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  if (extension == ".raw" || extension == ".pcm") return OutputFormat::Raw;
  if (extension == ".wav") return OutputFormat::Wav;
  if (extension == ".flac") return OutputFormat::Flac;
  return std::nullopt;
}

bool output_format_available(OutputFormat format) {
#if defined(PELLOWIN_HAVE_SNDFILE)
  (void)format;
  return true;
#else
  return format == OutputFormat::Raw;
#endif
}

bool check_output_format(const std::string& path, OutputFormat format, std::string& error) {
  if (!output_format_available(format)) {
    error = std::string("this build of synp writes no ") + output_format_name(format) +
            " files (it was built without libsndfile); write .raw instead";
    return false;
  }
  if (path == kStandardStream && format != OutputFormat::Raw) {
    // Both headers are finished once the length is known, which takes a seekable file.
    error = std::string(output_format_name(format)) + " output needs a file; standard output takes raw only";
    return false;
  }
  return true;
}

bool open_pcm_output(PcmOutput& output, const std::string& path, OutputFormat format, std::string& error) {
  output = PcmOutput{};
  output.path = path;
  output.format = format;
  output.standard = path == kStandardStream;
  // Must come before fopen, since "wb" truncates an existing file at once. On refusal output.file
  // is still null, so abandon_pcm_output leaves that file in place.
  if (!check_output_format(path, format, error)) return false;
  errno = 0;
  output.file = output.standard ? stdout : std::fopen(path.c_str(), "wb");
  if (output.file == nullptr) {
    error = system_reason("cannot open for writing", errno);
    return false;
  }
  if (output.standard) set_binary_mode(stdout);
  if (format == OutputFormat::Raw) return true;

#if defined(PELLOWIN_HAVE_SNDFILE)
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 2;
  info.format = (format == OutputFormat::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
  errno = 0;
  // SF_FALSE leaves the descriptor to output.file: sf_close will not close it, and the fclose in
  // close_pcm_output does.
  SNDFILE* file = sf_open_fd(fileno(output.file), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    error = sound_file_reason("cannot open for writing", nullptr, errno);
    return false;
  }
  output.sound_file = file;
  return true;
#else
  return false;
#endif
}

bool write_pcm_block(PcmOutput& output, std::span<const std::int16_t> samples, std::string& error) {
  if (output.format == OutputFormat::Raw) {
    output.bytes.clear();
    append_pcm16_le(samples, output.bytes);
    errno = 0;
    // stdio buffers, so a full count does not prove that the bytes are stored; a full disk may
    // show up only when close_pcm_output flushes.
    if (std::fwrite(output.bytes.data(), 1, output.bytes.size(), output.file) == output.bytes.size()) return true;
    error = system_reason("cannot write", errno);
    return false;
  }
#if defined(PELLOWIN_HAVE_SNDFILE)
  // 16-bit samples into a 16-bit file: libsndfile stores them unchanged.
  errno = 0;
  const auto count = static_cast<sf_count_t>(samples.size());
  // The count is in single samples, not frames: 512 stereo frames are 1024, and a block must hold
  // whole left-right pairs.
  if (sf_write_short(sound_file_of(output), samples.data(), count) == count) return true;
  error = sound_file_reason("cannot write", sound_file_of(output), errno);
#endif
  return false;
}

// Both pointers are cleared before their release, so a second call finds nothing to do and returns
// true. When both steps fail, the first error is kept.
bool close_pcm_output(PcmOutput& output, std::string& error) {
  bool ok = true;
#if defined(PELLOWIN_HAVE_SNDFILE)
  if (output.sound_file != nullptr) {
    SNDFILE* file = sound_file_of(output);
    output.sound_file = nullptr;
    errno = 0;
    // Goes before fclose because finishing the file still writes through the shared descriptor.
    // The handle is gone afterwards, so the reason is asked for with a null one.
    if (sf_close(file) != 0) {
      error = sound_file_reason("cannot write", nullptr, errno);
      ok = false;
    }
  }
#endif
  if (output.file != nullptr) {
    std::FILE* file = output.file;
    output.file = nullptr;
    errno = 0;
    // Standard output belongs to the whole process, so it is flushed but left open.
    const bool closed = output.standard ? std::fflush(file) == 0 : std::fclose(file) == 0;
    if (!closed && ok) {
      error = system_reason("cannot write", errno);
      ok = false;
    }
  }
  return ok;
}

void abandon_pcm_output(PcmOutput& output) {
  std::string ignored;
  // Read before closing, which nulls the pointer. With no stream open, whatever lies at the path
  // was not written here and has to stay.
  const bool had_file = output.file != nullptr;
  close_pcm_output(output, ignored);
  if (!had_file || output.standard) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(output.path, ec)) std::filesystem::remove(output.path, ec);
}

}  // namespace pellowin::synp
