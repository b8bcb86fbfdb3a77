// One song being played: its bytes, the song loaded from them, the block stream, restart, wrap, mutes and position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sequencer/song_audition.h"
#include "sequencer/song_stream.h"
#include "song/song.h"
#include "song/song_loader.h"

namespace pellowin {

// Whether a session makes its song's tables resident (make_song_resident) at each load: for
// playing in real time, where a page the kernel fills in the middle of a block costs time the
// block may not have; a render to a file keeps no deadline and takes pages as notes reach them.
enum class Residency : std::uint8_t { Resident, OnDemand };

// Every front end plays a song through one of these: the C interface, `synp play` and
// `synp render`, the player. The session keeps its own copy of the song's bytes, so that a
// restart loads exactly the song that was opened, and its settings (wrapping, muted
// channels, where to stop) hold across restarts.
struct SongSession {
  std::vector<std::uint8_t> bytes;  // the song as opened, or as last switched to
  SongHandle song;                  // never null
  SongStream stream;                // serves `song`
  bool wrap = false;
  std::uint32_t muted_channels = 0;
  std::uint64_t stop_frame = UINT64_MAX;  // where the stream stops, when before the song's end
  bool fresh = true;                      // nothing rendered since the song was loaded
  // The song's state is what a render from the song's start gives at the stream's frame, in blocks
  // counted from there, with the present mutes and stop: an exact seek forward plays on from here.
  bool from_start = true;
  Residency residency = Residency::Resident;
  // Audition (song_audition.h): the stage the notes played by hand sound on, made at the first
  // note or by prepare_session_audition; while paused, render gives the stage's sound alone.
  std::unique_ptr<AuditionStage> audition;
  bool paused = false;
};

// Copies `bytes`, fills the noise table, loads the song and makes its tables resident as
// `residency` says, ready to serve from its start: wrapping off, no channel muted, to the end.
// nullptr with the loader's reason in `error` when the bytes do not load.
std::unique_ptr<SongSession> open_song_session(std::span<const std::uint8_t> bytes, LoadError* error = nullptr,
                                               Residency residency = Residency::Resident);

// A fresh song from the session's bytes, exactly as after opening, served from the start of order
// position `order_index` (clamped to the order list); wrapping, mutes and the stop frame stay.
// A session that has rendered nothing since its song was loaded only moves to the position.
// The song is reset in its own memory (reset_song_from_bytes), allocating nothing; only where
// that cannot be done (a song that ran short of memory while loading) is it loaded again.
// False with the reason in `error` when that load fails (memory only can fail it): the session
// is then left as it was.
bool restart_session(SongSession& session, std::int32_t order_index = 0, LoadError* error = nullptr);

// Takes over `bytes` as the session's song and restarts there, as restart_session does. False
// with the reason in `error` when they do not load: the session then plays on with its song.
bool switch_session_song(SongSession& session, std::span<const std::uint8_t> bytes, std::int32_t order_index,
                         LoadError* error = nullptr);

// Writes up to `frames` interleaved stereo frames into `out` and returns how many: fewer only
// at the stop frame or the song's end, 0 from there on, unless wrapping is on, when the song goes
// on from its beginning. The same frames whatever the chunk sizes. Allocates, locks and prints nothing.
// With an audition stage its sound is added to those frames; paused, all `frames` frames are the
// stage's sound alone (song_audition.h).
std::size_t render_session(SongSession& session, std::int16_t* out, std::size_t frames);

// The same frames as floats, full scale 1, before their conversion to 16 bits (stream_song_float);
// a session serves either from one block to the next, the chunks following on from each other.
std::size_t render_session_float(SongSession& session, float* out, std::size_t frames);

// Renders and drops `frames` frames in blocks that end exactly there, and serves on from that
// frame in fresh blocks: what a start at that frame sounds like after the frames before it.
// `frames` lies within what is left of the song. Allocates nothing.
void skip_session_frames(SongSession& session, std::uint64_t frames);

// How a seek reaches its target frame.
//  Fast: a fresh song at the start of the target's order position (as restart_session gives it),
//    played on silently to the target in blocks counted from that start: at most one order
//    position's frames to render; the sound is that of playing from that position's start.
//  Exact: the bytes from the target are those a render from the song's start gives there. The song
//    plays on silently from its start (or from where the session is, when it got there by playing
//    from the start and the target lies ahead): up to the whole song to render.
enum class SeekKind : std::uint8_t { Fast, Exact };

// The frame that order position `order_index`, row `row` starts at.
std::uint64_t frame_of_position(const Song& song, std::int32_t order_index, std::int32_t row);

// Serves on from `frame`, counted from the song's start, reached as `kind` says; `frame` lies before
// the song's length. Wrapping, mutes and the stop frame stay; a target at or past the stop frame
// leaves the session ended there. False with the reason in `error` when the song does not load
// again (memory only can fail it): the session is then left as it was. Allocates only where
// restart_session does.
bool seek_session(SongSession& session, std::uint64_t frame, SeekKind kind, LoadError* error = nullptr);

// With wrap on, the song goes on from its beginning after its end instead of stopping.
void set_session_wrap(SongSession& session, bool wrap);

// Bit c set: channel c is silent (Song::muted_channels), from the next block rendered on.
void set_session_muted(SongSession& session, std::uint32_t channels);

// The channels that do not sound: the muted ones and, while any channel is soloed, every
// channel not soloed.
constexpr std::uint32_t silenced_channels(std::uint32_t muted, std::uint32_t soloed) {
  return soloed != 0 ? muted | ~soloed : muted;
}

// The stream stops at `frame`, counted from the song's start, when that comes before the song's
// end; UINT64_MAX: at the end. Wrapping happens only at the song's end. From the next block on.
void set_session_stop(SongSession& session, std::uint64_t frame);

// Where the next frame served lies, and the song's length.
StreamPosition session_position(const SongSession& session);

// No frame is left to serve: the stop frame or the song's end is reached and the song does not wrap.
bool session_ended(const SongSession& session);

// Bit c set: a pattern the order list plays strikes a note on channel c.
std::uint32_t channels_in_use(const Song& song);

// The song being played, for its facts and for meters; read between renders only.
const Song& session_song(const SongSession& session);

// The levels of the frames the last render_session call returned (song_meters.h); all 0 before
// the first and after one that returned nothing.
const ChunkLevels& session_levels(const SongSession& session);

// Makes the song's tables resident (make_song_resident) now, whatever the session's residency;
// returns the bytes resident. Not while the song is being rendered.
std::size_t make_session_resident(SongSession& session);

}  // namespace pellowin
