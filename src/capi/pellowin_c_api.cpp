// The library's C interface: songs loaded from memory, streamed in any chunk size, source text compiled.
#include "pellowin/pellowin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <memory>
#include <vector>

#include "sequencer/song_session.h"
#include "sequencer/song_update.h"
#include "song/embedded_song.h"
#include "songtext/song_source.h"

// The handle behind pellowin_song: the session that plays the song, and nothing else.
struct pellowin_song {
  // Never null in a handle that load returns, so the functions below check only the handle before
  // dereferencing it.
  std::unique_ptr<pellowin::SongSession> session;
  // Bit c stands for channel c. The two masks are kept apart so that clearing a solo leaves the
  // mutes as they were set; the session receives only their combination.
  std::uint32_t muted = 0;   // by pellowin_song_set_channel_mute
  std::uint32_t soloed = 0;  // by pellowin_song_set_channel_solo
};

// The public header states the output format as plain numbers for C; they are the engine's.
static_assert(PELLOWIN_SAMPLE_RATE == pellowin::kSampleRate);
static_assert(PELLOWIN_BLOCK_FRAMES == pellowin::kBlockFrames);
// in_channel_range and the meter copy use the public constant as the bound for the engine's
// channels, so the two must agree.
static_assert(PELLOWIN_TRACKER_CHANNELS == pellowin::kChannelCount);
// The note functions check against the public limit before passing a note to the engine.
static_assert(PELLOWIN_MAX_AUDITION_NOTE == pellowin::kMaxAuditionNote);

static_assert(PELLOWIN_METER_SLICE_FRAMES == pellowin::kMeterSliceFrames);

namespace {

constexpr char kVersionString[] = PELLOWIN_VERSION_STRING;

// Callers may pass no status, in which case nothing is reported. A message longer than the field
// is cut off and still ends in a zero.
void set_status(pellowin_status* status, pellowin_code code, const char* message) {
  if (status == nullptr) return;
  status->code = code;
  std::snprintf(status->message, sizeof status->message, "%s", message);
}

void set_ok(pellowin_status* status) { set_status(status, PELLOWIN_OK, ""); }

// Everything except running out of memory is reported as a fault of the song data.
pellowin_code code_of(const pellowin::LoadError& error) {
  return error.code == pellowin::LoadCode::OutOfMemory ? PELLOWIN_ERROR_MEMORY : PELLOWIN_ERROR_SONG;
}

// Shared by both load functions. Exceptions end here, since none may pass through the C interface;
// each failure becomes a status and a null handle.
pellowin_song* load(std::span<const std::uint8_t> data, pellowin_status* status) {
  try {
    pellowin::LoadError error;
    std::unique_ptr<pellowin::SongSession> session = pellowin::open_song_session(data, &error);
    if (!session) {
      set_status(status, code_of(error), pellowin::describe(error).c_str());
      return nullptr;
    }
    // If this allocation throws, the unique_ptr still frees the opened session.
    auto* song = new pellowin_song{std::move(session)};
    set_ok(status);
    return song;
  } catch (const std::bad_alloc&) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "out of memory while loading the song");
  } catch (...) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "unexpected failure while loading the song");
  }
  return nullptr;
}

bool in_channel_range(int channel) { return channel >= 0 && channel < PELLOWIN_TRACKER_CHANNELS; }

// The bit must be in 0 to 31. Turning bit 3 on changes mask 1 to 9, turning it off again gives 1,
// and repeating either call changes nothing.
void set_bit(std::uint32_t& mask, int bit, bool on) {
  const std::uint32_t b = 1u << bit;
  mask = on ? mask | b : mask & ~b;
}

// The song's facts, 0 for no song.
template <typename T>
T fact(const pellowin_song* song, T pellowin::Song::*member) {
  // The member pointer selects the field, so each getter below shares this one null check. T{} is
  // 0 for the number types used here.
  return song != nullptr ? pellowin::session_song(*song->session).*member : T{};
}

}  // namespace

extern "C" {

uint32_t pellowin_version(void) { return PELLOWIN_VERSION; }

// The string has static storage: it stays valid for the whole run and must not be freed by the
// caller.
const char* pellowin_version_string(void) { return kVersionString; }

// Null and zero length are refused here with messages of their own, before a span is formed over
// the data.
pellowin_song* pellowin_song_load(const void* data, size_t size, pellowin_status* status) {
  if (data == nullptr) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no song data (null pointer)");
    return nullptr;
  }
  if (size == 0) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no song data (zero length)");
    return nullptr;
  }
  return load(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size), status);
}

pellowin_song* pellowin_song_load_builtin(pellowin_status* status) { return load(pellowin::embedded_song(), status); }

// Frees the session along with the handle. Passing null does nothing.
void pellowin_song_free(pellowin_song* song) { delete song; }

pellowin_code pellowin_compile_source(const char* text, size_t length, uint8_t** bytes, size_t* size,
                                      pellowin_status* status) {
  // Cleared before any check, so that every failure leaves a null pointer and size 0 in whichever
  // places were given.
  if (bytes != nullptr) *bytes = nullptr;
  if (size != nullptr) *size = 0;
  if (bytes == nullptr || size == nullptr) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no place for the result (null pointer)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  if (text == nullptr) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no source text (null pointer)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  if (length == 0) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no source text (zero length)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  try {
    std::vector<std::uint8_t> out;
    pellowin::SourceError error;
    // The view carries its length, so the source text needs no terminating zero.
    if (!pellowin::build_song_source(std::string_view(text, length), out, &error)) {
      set_status(status, PELLOWIN_ERROR_SOURCE, pellowin::describe(error).c_str());
      return PELLOWIN_ERROR_SOURCE;
    }
    // The vector frees its own memory on return, so the caller gets a copy. It comes from malloc
    // because pellowin_free_bytes hands it to free.
    auto* copy = static_cast<uint8_t*>(std::malloc(out.size()));
    if (copy == nullptr) {
      set_status(status, PELLOWIN_ERROR_MEMORY, "out of memory for the compiled song");
      return PELLOWIN_ERROR_MEMORY;
    }
    std::memcpy(copy, out.data(), out.size());
    *bytes = copy;
    *size = out.size();
    set_ok(status);
    return PELLOWIN_OK;
  } catch (const std::bad_alloc&) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "out of memory while compiling the source");
  } catch (...) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "unexpected failure while compiling the source");
  }
  return PELLOWIN_ERROR_MEMORY;
}

// Only for memory from pellowin_compile_source, which the caller owns. Null is accepted and does
// nothing.
void pellowin_free_bytes(uint8_t* bytes) { std::free(bytes); }

// The buffer needs room for two samples per frame, left then right. No song or no buffer gives 0
// frames, so a host must not take 0 alone as the end of the song.
size_t pellowin_song_render(pellowin_song* song, int16_t* out, size_t frames) {
  if (song == nullptr || out == nullptr) return 0;
  return pellowin::render_session(*song->session, out, frames);
}

void pellowin_song_set_wrap(pellowin_song* song, int wrap) {
  if (song != nullptr) pellowin::set_session_wrap(*song->session, wrap != 0);
}

pellowin_code pellowin_song_restart(pellowin_song* song) {
  if (song == nullptr) return PELLOWIN_ERROR_ARGUMENT;
  // Only memory can fail a second load of bytes that loaded once; the song then plays on.
  try {
    pellowin::LoadError error;
    // There is no status parameter, so the returned code is the only report of a failure.
    return pellowin::restart_session(*song->session, 0, &error) ? PELLOWIN_OK : code_of(error);
  } catch (...) {
    // Reporting a failed load takes a little memory too; the session is as it was either way.
    return PELLOWIN_ERROR_MEMORY;
  }
}

pellowin_code pellowin_song_seek_frame(pellowin_song* song, uint64_t frame, pellowin_seek_kind kind) {
  // The null check comes first because the length is read through the song. The length itself is
  // already out of range: in a song of 1000 frames, 999 is accepted and 1000 refused.
  if (song == nullptr || frame >= pellowin::session_position(*song->session).length) return PELLOWIN_ERROR_ARGUMENT;
  // A C caller can pass any integer as the kind. Without this check the next line would treat an
  // unknown value as Fast.
  if (kind != PELLOWIN_SEEK_FAST && kind != PELLOWIN_SEEK_EXACT) return PELLOWIN_ERROR_ARGUMENT;
  const pellowin::SeekKind how = kind == PELLOWIN_SEEK_EXACT ? pellowin::SeekKind::Exact : pellowin::SeekKind::Fast;
  // Only memory can fail a fresh load of bytes that loaded once; the song then plays on where it was.
  try {
    pellowin::LoadError error;
    return pellowin::seek_session(*song->session, frame, how, &error) ? PELLOWIN_OK : code_of(error);
  } catch (...) {
    return PELLOWIN_ERROR_MEMORY;
  }
}

pellowin_code pellowin_song_seek_position(pellowin_song* song, int order_index, int row, pellowin_seek_kind kind) {
  if (song == nullptr) return PELLOWIN_ERROR_ARGUMENT;
  const pellowin::Song& s = pellowin::session_song(*song->session);
  // Checked before the conversion, so that frame_of_position only receives a position inside the
  // song. With an order length of 4, indices 0 to 3 pass.
  if (order_index < 0 || order_index >= s.order_length || row < 0 || row >= pellowin::kRowsPerPattern) {
    return PELLOWIN_ERROR_ARGUMENT;
  }
  // The frame seek checks the kind and maps failures to codes, so neither is repeated here.
  return pellowin_song_seek_frame(song, pellowin::frame_of_position(s, order_index, row), kind);
}

int pellowin_song_ended(const pellowin_song* song) {
  // No song gives 0, the same answer as a song that has not ended.
  return song != nullptr && pellowin::session_ended(*song->session) ? 1 : 0;
}

pellowin_code pellowin_song_set_channel_mute(pellowin_song* song, int channel, int muted) {
  if (song == nullptr || !in_channel_range(channel)) return PELLOWIN_ERROR_ARGUMENT;
  set_bit(song->muted, channel, muted != 0);
  // Recomputed from both masks at every change, here and in the solo function, so the result does
  // not depend on the order in which mutes and solos were set.
  pellowin::set_session_muted(*song->session, pellowin::silenced_channels(song->muted, song->soloed));
  return PELLOWIN_OK;
}

pellowin_code pellowin_song_set_channel_solo(pellowin_song* song, int channel, int soloed) {
  if (song == nullptr || !in_channel_range(channel)) return PELLOWIN_ERROR_ARGUMENT;
  set_bit(song->soloed, channel, soloed != 0);
  pellowin::set_session_muted(*song->session, pellowin::silenced_channels(song->muted, song->soloed));
  return PELLOWIN_OK;
}

uint32_t pellowin_song_silent_channels(const pellowin_song* song) {
  // Reads the mask held by the session, not the handle's separate mute and solo masks.
  return song != nullptr ? song->session->muted_channels : 0;
}

int pellowin_song_order_index(const pellowin_song* song) {
  // No song also gives 0, which a caller cannot tell from the first order entry. The pattern, row
  // and frame getters do the same.
  return song != nullptr ? pellowin::session_position(*song->session).order_index : 0;
}

int pellowin_song_pattern(const pellowin_song* song) {
  return song != nullptr ? pellowin::session_position(*song->session).pattern : 0;
}

int pellowin_song_row(const pellowin_song* song) {
  return song != nullptr ? pellowin::session_position(*song->session).row : 0;
}

uint64_t pellowin_song_frame(const pellowin_song* song) {
  return song != nullptr ? pellowin::session_position(*song->session).frame : 0;
}

uint64_t pellowin_song_length_frames(const pellowin_song* song) {
  return song != nullptr ? pellowin::session_position(*song->session).length : 0;
}

double pellowin_song_length_seconds(const pellowin_song* song) {
  // Song lengths are far below 2^63 frames; a signed conversion needs no x87 code on 32-bit x86.
  return static_cast<double>(static_cast<std::int64_t>(pellowin_song_length_frames(song))) / PELLOWIN_SAMPLE_RATE;
}

int pellowin_song_instrument_count(const pellowin_song* song) { return fact(song, &pellowin::Song::instrument_count); }

int pellowin_song_pattern_count(const pellowin_song* song) { return fact(song, &pellowin::Song::pattern_count); }

int pellowin_song_order_length(const pellowin_song* song) { return fact(song, &pellowin::Song::order_length); }

int pellowin_song_bpm(const pellowin_song* song) { return fact(song, &pellowin::Song::bpm); }

int pellowin_song_speed(const pellowin_song* song) { return fact(song, &pellowin::Song::speed); }

int pellowin_song_frames_per_row(const pellowin_song* song) { return fact(song, &pellowin::Song::frames_per_row); }

double pellowin_song_rows_per_second(const pellowin_song* song) {
  const int frames = pellowin_song_frames_per_row(song);
  // The test covers a missing song, whose row length is 0, and avoids dividing by it. A row
  // lasting a tenth of PELLOWIN_SAMPLE_RATE frames gives 10.0.
  return frames > 0 ? static_cast<double>(PELLOWIN_SAMPLE_RATE) / frames : 0.0;
}

uint32_t pellowin_song_channels_in_use(const pellowin_song* song) {
  return song != nullptr ? pellowin::channels_in_use(pellowin::session_song(*song->session)) : 0;
}

// Audition: notes played by hand on the session's stage (sequencer/song_audition.h).

pellowin_code pellowin_song_prepare_audition(pellowin_song* song) {
  if (song == nullptr) return PELLOWIN_ERROR_ARGUMENT;
  // A false result carries no reason, so it is always reported as a lack of memory.
  return pellowin::prepare_session_audition(*song->session) ? PELLOWIN_OK : PELLOWIN_ERROR_MEMORY;
}

pellowin_code pellowin_song_note_on(pellowin_song* song, int channel, int instrument, int note) {
  if (song == nullptr || !in_channel_range(channel) || note < 0 || note > PELLOWIN_MAX_AUDITION_NOTE) {
    return PELLOWIN_ERROR_ARGUMENT;
  }
  // Needs the loaded song, so it follows the null check. With the arguments checked by this point,
  // a false result from audition_note_on is reported as a memory error.
  if (!pellowin::is_audition_instrument(pellowin::session_song(*song->session), instrument)) {
    return PELLOWIN_ERROR_ARGUMENT;
  }
  return pellowin::audition_note_on(*song->session, channel, instrument, note) ? PELLOWIN_OK : PELLOWIN_ERROR_MEMORY;
}

// Takes no instrument: the release is addressed by channel and note alone. It has no failure to
// report once the arguments are in range.
pellowin_code pellowin_song_note_off(pellowin_song* song, int channel, int note) {
  if (song == nullptr || !in_channel_range(channel) || note < 0 || note > PELLOWIN_MAX_AUDITION_NOTE) {
    return PELLOWIN_ERROR_ARGUMENT;
  }
  pellowin::audition_note_off(*song->session, channel, note);
  return PELLOWIN_OK;
}

pellowin_code pellowin_song_set_paused(pellowin_song* song, int paused) {
  if (song == nullptr) return PELLOWIN_ERROR_ARGUMENT;
  pellowin::set_session_paused(*song->session, paused != 0);
  return PELLOWIN_OK;
}

int pellowin_song_paused(const pellowin_song* song) { return song != nullptr && song->session->paused ? 1 : 0; }


// Live edits: the session takes the new data where it plays (update_session).
pellowin_code pellowin_song_update(pellowin_song* song, const void* data, size_t size, pellowin_status* status) {
  if (song == nullptr || data == nullptr) {
    // One check covers both pointers, so the message is chosen by which is missing; a missing song
    // is named first when both are.
    set_status(status, PELLOWIN_ERROR_ARGUMENT, song == nullptr ? "no song (null pointer)" : "no song data (null pointer)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  if (size == 0) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no song data (zero length)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  try {
    pellowin::LoadError error;
    if (!pellowin::update_session(*song->session, std::span(static_cast<const std::uint8_t*>(data), size), &error)) {
      // The code is taken from the error before describe builds its text. If building that text
      // throws, the handler below reports a memory error instead.
      const pellowin_code code = code_of(error);
      set_status(status, code, pellowin::describe(error).c_str());
      return code;
    }
    set_ok(status);
    return PELLOWIN_OK;
  } catch (...) {
    // Running out of memory arrives here too, so this one message covers every exception.
    set_status(status, PELLOWIN_ERROR_MEMORY, "unexpected failure while updating the song");
    return PELLOWIN_ERROR_MEMORY;
  }
}


// Copies the levels into the caller's struct, which later rendering therefore cannot change. When
// an argument is missing, out is left untouched.
pellowin_code pellowin_song_meters(const pellowin_song* song, pellowin_meters* out) {
  if (song == nullptr || out == nullptr) return PELLOWIN_ERROR_ARGUMENT;
  const pellowin::ChunkLevels& levels = pellowin::session_levels(*song->session);
  out->frames = levels.frames;
  // Index 0 is left and 1 is right, following the order of samples in a frame.
  for (int side = 0; side < 2; ++side) {
    out->master_peak[side] = levels.master_peak[side];
    out->master_rms[side] = levels.master_rms[side];
  }
  for (int c = 0; c < PELLOWIN_TRACKER_CHANNELS; ++c) {
    out->channel_peak[c] = levels.channel_peak[c];
    out->channel_rms[c] = levels.channel_rms[c];
  }
  out->channels_playing = levels.channels_playing;
  return PELLOWIN_OK;
}

// ---- Real-time hosts: recognising song files, floating-point output, residency ----

int pellowin_probe_song(const void* data, size_t size) {
  // The tag and the tempo after it (bpm, speed): the header every song file starts with.
  constexpr std::size_t kHeaderBytes = 12;
  // Data shorter than the header is refused even if the tag matches: 11 bytes give 0. The check
  // also keeps the comparison below inside the data.
  if (data == nullptr || size < kHeaderBytes) return 0;
  // Compares only the four tag bytes, so 1 means that the data looks like a song file, not that
  // loading it will succeed.
  return std::memcmp(data, "SYNP", 4) == 0 ? 1 : 0;
}

size_t pellowin_song_render_float(pellowin_song* song, float* out, size_t frames) {
  // The same rule as in pellowin_song_render: no song or no buffer renders nothing and gives 0.
  if (song == nullptr || out == nullptr) return 0;
  return pellowin::render_session_float(*song->session, out, frames);
}

size_t pellowin_song_make_resident(pellowin_song* song) {
  return song != nullptr ? pellowin::make_session_resident(*song->session) : 0;
}

}  // extern "C"
