// Audition: single notes played on a song's channels from outside its patterns, heard at once, playing or paused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/song.h"
#include "song/song_loader.h"

namespace pellowin {

struct SongSession;

// The notes played by hand sound on a stage of their own: a second song loaded from the
// session's bytes whose order list names only the empty pattern, so that no pattern event ever
// strikes there. A note strikes on the stage's channel exactly as a pattern event at a row start
// would, and the stage renders each chunk the host asks for in calls of that chunk's length: the
// note is heard in the very next chunk instead of at the song's next block. Its 16-bit output is
// added to the song's. The song itself never sees the stage, so its bytes are those it gives
// without one.
struct AuditionStage {
  SongHandle song;
  std::int16_t block[2 * kBlockFrames];  // the stage's frames before they are added to the song's
  float mix[2 * kBlockFrames];           // the same before their conversion, for float output
};

// The highest note a note start can hold (a pattern event stores notes 0..254).
constexpr std::int32_t kMaxAuditionNote = 254;

// Points every order entry of `song` at the empty pattern: a stage's song, where no pattern event strikes.
void silence_patterns(Song& song);

// Whether `instrument` is one of the song's instruments, which a note can play.
bool is_audition_instrument(const Song& song, std::int32_t instrument);

// Makes the session's stage when it has none: loads the session's bytes again (allocates, so never
// while rendering). False with the reason in `error` when memory runs out.
bool prepare_session_audition(SongSession& session, LoadError* error = nullptr);

// Strikes `note` (0..kMaxAuditionNote) of `instrument` (is_audition_instrument) on `channel`
// (0..31) of the stage, through that channel's volume, pan and send, and the bus and master
// chains; it sounds from the next frame rendered. Makes the stage first when there is none (see
// prepare_session_audition; false only then, when memory runs out). Allocates nothing once the
// stage is there.
bool audition_note_on(SongSession& session, std::int32_t channel, std::int32_t instrument, std::int32_t note,
                      LoadError* error = nullptr);

// Releases the stage's voices on `channel` that play `note` and are not yet released, as a key-off
// event releases a voice. Nothing without a stage. Allocates nothing.
void audition_note_off(SongSession& session, std::int32_t channel, std::int32_t note);

// Paused: render_session gives whole chunks holding only the stage's sound (silence without a
// stage) and the song stays where it is; unpaused, the song goes on from there.
void set_session_paused(SongSession& session, bool paused);

// Renders `frames` frames of the stage in calls of min(frames, kBlockFrames) and adds them into
// `out` (interleaved stereo), saturating at full scale. Allocates nothing.
void mix_audition(AuditionStage& stage, std::int16_t* out, std::size_t frames);
// The same for float output: the stage's mix is added to the song's before any conversion.
void mix_audition(AuditionStage& stage, float* out, std::size_t frames);

// Replaces the session's stage by one loaded from its present bytes, when it has a stage: after the
// session switched songs. A stage that cannot be made is dropped (the next note makes one).
void renew_session_audition(SongSession& session);

}  // namespace pellowin
