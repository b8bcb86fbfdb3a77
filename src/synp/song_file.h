// Reading and writing whole files (or standard input and output for "-"), PCM16 LE bytes, and songs to work on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sequencer/song_session.h"
#include "song/song.h"

namespace pellowin::synp {

// The path that stands for standard input or output.
inline constexpr const char kStandardStream[] = "-";

// The whole file ("-": standard input), or false with a one-line reason (from the system) in `error`.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes (creating or truncating) the file ("-": standard output), or false with a one-line reason in `error`.
bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// Appends interleaved samples as little-endian bytes, left then right, whatever the host's byte order.
void append_pcm16_le(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes);

// "synp: WHERE: WHAT" on standard error; returns 1, the exit status of a failed command.
int report_failure(const std::string& where, const std::string& what);

// A song's bytes and the name that messages give it.
struct SongInput {
  std::string name;  // the path, or "built-in song"
  std::vector<std::uint8_t> bytes;
};

// The file at `path`, or the built-in song without one. False after report_failure.
bool read_song_input(const std::optional<std::string>& path, SongInput& input);

// Song source text rather than SYNP bytes: by the name's extension (".song" source,
// ".synp" SYNP), otherwise by content, since SYNP bytes always hold a zero byte and text never does.
bool is_song_source(const std::string& path, std::span<const std::uint8_t> bytes);

// A file's contents as SYNP bytes, compiled first when they are song source (by `path`'s
// extension or the contents). False with "LINE:COLUMN: what is wrong" in `error`.
bool song_bytes_of_contents(const std::string& path, std::vector<std::uint8_t> contents,
                            std::vector<std::uint8_t>& bytes, std::string& error);

// The file at `path` as SYNP bytes, compiled first when it is song source. False with a
// one-line reason in `error`: the system's, or "LINE:COLUMN: what is wrong" as `synp build` says it.
bool song_bytes_of_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// read_song_input for a SYNP file or song source, which is compiled. False after report_failure.
bool read_song_or_source(const std::optional<std::string>& path, SongInput& input);

// Fills the noise table and loads the song, ready to render from its start.
// nullptr after report_failure with the loader's reason and byte offset.
SongHandle load_song_input(const SongInput& input);

// A session playing the song from its start, its tables resident as `residency` says. nullptr
// after report_failure with the loader's reason and byte offset.
std::unique_ptr<SongSession> open_session_input(const SongInput& input, Residency residency);

}  // namespace pellowin::synp
