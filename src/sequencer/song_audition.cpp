// Audition: single notes played on a song's channels from outside its patterns, heard at once, playing or paused.
#include "sequencer/song_audition.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/envelope.h"
#include "dsp/noise_table.h"
#include "sequencer/channel_player.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_session.h"
#include "sequencer/voice_frame.h"
#include "song/song_residency.h"

namespace pellowin {

namespace {

// An order entry naming a pattern past the loadable ones plays the empty pattern.
constexpr std::uint32_t kNoPattern = kMaxPatterns;

bool out_of_memory(LoadError* error) {
  if (error != nullptr) *error = LoadError{LoadCode::OutOfMemory, "out of memory while preparing audition", 0};
  return false;
}

// The session's song afresh, with every order entry playing the empty pattern.
std::unique_ptr<AuditionStage> make_stage(const SongSession& session, LoadError* error) {
  // Failure reaches the caller as a null stage by either route: load_song returns null, while a
  // failed `new` throws and is turned into null by the handler below.
  try {
    std::unique_ptr<AuditionStage> stage(new AuditionStage);
    fill_noise_table();
    stage->song.reset(load_song(session.bytes, error));
    // Bytes that loaded once load again; only memory can fail here.
    if (!stage->song) return nullptr;
    silence_patterns(*stage->song);
    if (session.residency == Residency::Resident) make_song_resident(*stage->song);
    return stage;
  } catch (const std::bad_alloc&) {
    out_of_memory(error);
    return nullptr;
  }
}

// Adds in 32 bits so the clamp sees the true sum: 30000 + 10000 gives 40000 and is stored as
// 32767, where a plain 16-bit store would wrap to a negative sample.
std::int16_t saturated_sum(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(std::clamp(std::int32_t{a} + std::int32_t{b}, -32768, 32767));
}

}  // namespace

void silence_patterns(Song& song) {
  for (std::int32_t i = 0; i < song.order_length; ++i) song.order[i] = kNoPattern;
}

// The range tests must come first, since they guard the array index. An instrument in range whose
// first source is null is refused as well.
bool is_audition_instrument(const Song& song, std::int32_t instrument) {
  return instrument >= 0 && instrument < song.instrument_count && song.instruments[instrument].sources[0] != nullptr;
}

// An existing stage is kept with its sounding notes, so repeated calls cost nothing. After a
// failure the pointer stays null and the next call tries again.
bool prepare_session_audition(SongSession& session, LoadError* error) {
  if (session.audition) return true;
  session.audition = make_stage(session, error);
  return session.audition != nullptr;
}

bool audition_note_on(SongSession& session, std::int32_t channel, std::int32_t instrument, std::int32_t note,
                      LoadError* error) {
  if (!prepare_session_audition(session, error)) return false;
  // Neither `channel` nor `instrument` is checked here, so the caller must have them in range.
  strike_channel_event(*session.audition->song, channel, PatternEvent{note, instrument, kCommandNote, 0});
  return true;
}

void audition_note_off(SongSession& session, std::int32_t channel, std::int32_t note) {
  if (!session.audition) return;
  Song& song = *session.audition->song;
  const Channel& ch = song.channels[channel];
  for (std::int32_t v = 0; v < kVoicesPerChannel; ++v) {
    const Voice& voice = ch.voices[v];
    // Voices already in release are passed over. If the same note was struck twice and both voices
    // are held, one call releases both.
    const bool held = voice.amp_env.state != kEnvelopeRelease && voice.amp_env.state != kEnvelopeIdle;
    if (is_playing(voice) && voice.note == note && held) {
      release_channel_voice(song, channel, v);
    }
  }
}

void set_session_paused(SongSession& session, bool paused) { session.paused = paused; }

// The stage's buffers hold kBlockFrames frames, hence the split: 25000 frames render as 11028,
// 11028 and 2944. Zero frames render nothing.
void mix_audition(AuditionStage& stage, std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(frames, kBlockFrames));
    render_block(*stage.song, stage.block, n);
    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(n); ++i) out[i] = saturated_sum(out[i], stage.block[i]);
    out += 2 * static_cast<std::size_t>(n);
    frames -= static_cast<std::size_t>(n);
  }
}

void mix_audition(AuditionStage& stage, float* out, std::size_t frames) {
  while (frames > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(frames, kBlockFrames));
    // render_block always writes 16-bit samples, so `block` is passed only to receive them; the
    // sum uses the floats in `mix` and is not clamped.
    render_block(*stage.song, stage.block, n, ChannelEngine::Runs, nullptr, stage.mix);
    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(n); ++i) out[i] += stage.mix[i];
    out += 2 * static_cast<std::size_t>(n);
    frames -= static_cast<std::size_t>(n);
  }
}

void renew_session_audition(SongSession& session) {
  if (!session.audition) return;
  // The old stage must go first, because prepare_session_audition returns at once while one
  // exists. Notes still sounding on it end here.
  session.audition.reset();
  prepare_session_audition(session);
}

}  // namespace pellowin
