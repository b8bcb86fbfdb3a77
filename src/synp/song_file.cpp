// Reading and writing whole files (or standard input and output for "-"), PCM16 LE bytes, and songs to work on.
#include "synp/song_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dsp/noise_table.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "synp/terminal.h"

namespace pellowin::synp {

namespace {

// Moves bytes between files or standard streams and memory, and turns them into songs.
// read_song_or_source goes through song_bytes_of_file and song_bytes_of_contents, which compile
// song source and pass other contents on unchanged; load_song_input or open_session_input then
// loads the resulting SongInput. The byte-level functions hand their reason back in `error`, while
// those taking a SongInput print it through report_failure, so their callers need only stop.
std::string system_reason(const char* what, int error_number) {
  return std::string(what) + ": " + (error_number != 0 ? std::strerror(error_number) : "unknown error");
}

}  // namespace

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  const bool standard = path == kStandardStream;
  errno = 0;
  std::FILE* in = standard ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = system_reason("cannot open", errno);
    return false;
  }
  // Text mode on some platforms translates line ends, which would alter the bytes of a binary
  // song.
  if (standard) set_binary_mode(stdin);
  bytes.clear();
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  // A directory opens on some systems and only its first read fails (EISDIR).
  errno = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // Saved before fclose, which may change errno, so that the message names the read's own failure.
  const int read_errno = errno;
  const bool failed = std::ferror(in) != 0;
  if (!standard) std::fclose(in);
  if (failed) {
    error = system_reason("cannot read", read_errno);
    return false;
  }
  return true;
}

bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  const bool standard = path == kStandardStream;
  errno = 0;
  std::FILE* out = standard ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    error = system_reason("cannot open for writing", errno);
    return false;
  }
  if (standard) set_binary_mode(stdout);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int write_errno = errno;
  errno = 0;
  // Buffered bytes may reach the disk only here, so a full disk can show up at the flush or close
  // even after fwrite took everything.
  const bool closed = standard ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !closed) {
    // The write's error comes first; the errno of the flush or close serves only when the write
    // left none.
    error = system_reason("cannot write", write_errno != 0 ? write_errno : errno);
    return false;
  }
  return true;
}

void append_pcm16_le(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) {
  for (const std::int16_t s : samples) {
    // Shifting the unsigned value keeps the sign out of it: -2 becomes 0xFFFE and is stored as FE,
    // FF whatever the machine's byte order. The bytes are added after those already in the vector.
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

int report_failure(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "synp: %s: %s\n", where.c_str(), what.c_str());
  return 1;
}

bool read_song_input(const std::optional<std::string>& path, SongInput& input) {
  if (!path) {
    input.name = "built-in song";
    const std::span<const std::uint8_t> builtin = embedded_song();
    input.bytes.assign(builtin.begin(), builtin.end());
    return true;
  }
  input.name = *path == kStandardStream ? std::string("standard input") : *path;
  std::string error;
  if (read_whole_file(*path, input.bytes, error)) return true;
  report_failure(input.name, error);
  return false;
}

bool is_song_source(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto ends_with = [&](const char* extension) {
    const std::string e(extension);
    // The strict comparison means that a path consisting of the extension alone does not match.
    return path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends_with(".song")) return true;
  if (ends_with(".synp")) return false;
  // With neither extension, as for standard input, the contents decide: a single zero byte marks
  // them as binary, and empty contents do not count as source.
  for (const std::uint8_t b : bytes) {
    if (b == 0) return false;
  }
  return !bytes.empty();
}

bool song_bytes_of_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::vector<std::uint8_t> contents;
  if (!read_whole_file(path, contents, error)) return false;
  return song_bytes_of_contents(path, std::move(contents), bytes, error);
}

// Takes the contents by value so that a song that is already binary can be moved into `bytes`
// without a copy. Only source can fail here; damaged binary data passes through and is judged when
// the song is loaded.
bool song_bytes_of_contents(const std::string& path, std::vector<std::uint8_t> contents,
                            std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!is_song_source(path, contents)) {
    bytes = std::move(contents);
    return true;
  }
  SourceError source_error;
  const std::string_view text(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (build_song_source(text, bytes, &source_error)) return true;
  error = describe(source_error);
  return false;
}

bool read_song_or_source(const std::optional<std::string>& path, SongInput& input) {
  // The built-in song's bytes are used as they are, without the source check.
  if (!path) return read_song_input(path, input);
  input.name = *path == kStandardStream ? std::string("standard input") : *path;
  std::string error;
  if (song_bytes_of_file(*path, input.bytes, error)) return true;
  report_failure(input.name, error);
  return false;
}

// Returns an empty handle after a failed load, with the reason already printed under the input's
// name.
SongHandle load_song_input(const SongInput& input) {
  // The noise oscillator reads the table from the first sample on; it must be
  // filled exactly as the player fills it, before any song is loaded or rendered.
  fill_noise_table();
  LoadError error;
  SongHandle song(load_song(input.bytes, &error));
  if (!song) report_failure(input.name, describe(error));
  return song;
}

std::unique_ptr<SongSession> open_session_input(const SongInput& input, Residency residency) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(input.bytes, &error, residency);
  if (!session) report_failure(input.name, describe(error));
  return session;
}

}  // namespace pellowin::synp
