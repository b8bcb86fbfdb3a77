// One song being played: its bytes, the song loaded from them, the block stream, restart, wrap, mutes and position.
#include "sequencer/song_session.h"

#include <algorithm>
#include <new>

#include "dsp/noise_table.h"
#include "sequencer/channel_player.h"
#include "sequencer/render_cycle.h"
#include "song/song_residency.h"

namespace pellowin {

namespace {

bool out_of_memory(LoadError* error) {
  if (error != nullptr) *error = LoadError{LoadCode::OutOfMemory, "out of memory while loading the song", 0};
  return false;
}

// The song loaded from `bytes`, its tables made resident as `residency` says, or nullptr with the
// reason in `error`.
SongHandle load(std::span<const std::uint8_t> bytes, Residency residency, LoadError* error) {
  try {
    // The noise oscillator reads the table from the first sample on; it is filled once, the same
    // for every song, before any song is loaded or rendered.
    fill_noise_table();
    SongHandle song(load_song(bytes, error));
    // Pages the song's tables would otherwise take from the kernel in the middle of a block.
    if (song && residency == Residency::Resident) make_song_resident(*song);
    return song;
  } catch (const std::bad_alloc&) {
    out_of_memory(error);
    return nullptr;
  }
}

bool copy_bytes(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& copy, LoadError* error) {
  try {
    copy.assign(bytes.begin(), bytes.end());
    return true;
  } catch (const std::bad_alloc&) {
    return out_of_memory(error);
  }
}

// Serves the session's song from its position, with the session's settings.
void serve(SongSession& s) {
  s.song->muted_channels = s.muted_channels;
  start_song_stream(s.stream, *s.song);
  s.stream.wrap = s.wrap;
  s.stream.end = std::min(s.stop_frame, s.stream.length);
}

void start_at(SongSession& s, std::int32_t order_index) {
  s.song->position = SongPosition{std::clamp(order_index, 0, s.song->order_length - 1), 0, 0};
  serve(s);
}

}  // namespace

std::unique_ptr<SongSession> open_song_session(std::span<const std::uint8_t> bytes, LoadError* error,
                                               Residency residency) {
  std::unique_ptr<SongSession> session(new (std::nothrow) SongSession);
  if (session == nullptr) {
    out_of_memory(error);
    return nullptr;
  }
  session->residency = residency;
  if (!copy_bytes(bytes, session->bytes, error)) return nullptr;
  session->song = load(session->bytes, residency, error);
  if (!session->song) return nullptr;
  start_at(*session, 0);
  return session;
}

bool restart_session(SongSession& session, std::int32_t order_index, LoadError* error) {
  if (!session.fresh) {
    // Loading is the one place that sets every unit's, effect's and channel's starting state
    // (effects keep state in their params, which the bytes give): a fresh load is exactly it.
    SongHandle song = load(session.bytes, session.residency, error);
    if (!song) return false;
    session.song = std::move(song);
    session.fresh = true;
  }
  start_at(session, order_index);
  return true;
}

bool switch_session_song(SongSession& session, std::span<const std::uint8_t> bytes, std::int32_t order_index,
                         LoadError* error) {
  std::vector<std::uint8_t> copy;
  if (!copy_bytes(bytes, copy, error)) return false;
  SongHandle song = load(copy, session.residency, error);
  if (!song) return false;
  session.bytes.swap(copy);
  session.song = std::move(song);
  session.fresh = true;
  start_at(session, order_index);
  return true;
}

std::size_t render_session(SongSession& session, std::int16_t* out, std::size_t frames) {
  const std::size_t written = stream_song(session.stream, out, frames);
  if (written > 0) session.fresh = false;
  return written;
}

void skip_session_frames(SongSession& session, std::uint64_t frames) {
  if (frames == 0) return;
  // The stream's block is free to render into: serving starts afresh at the new frame.
  while (frames > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, frames));
    render_block(*session.song, session.stream.block, n);
    frames -= static_cast<std::uint64_t>(n);
  }
  session.fresh = false;
  serve(session);
}

void set_session_wrap(SongSession& session, bool wrap) {
  session.wrap = wrap;
  session.stream.wrap = wrap;
}

void set_session_muted(SongSession& session, std::uint32_t channels) {
  session.muted_channels = channels;
  session.song->muted_channels = channels;
}

void set_session_stop(SongSession& session, std::uint64_t frame) {
  session.stop_frame = frame;
  session.stream.end = std::min(frame, session.stream.length);
}

std::uint32_t channels_in_use(const Song& song) {
  std::uint32_t in_use = 0;
  for (std::int32_t i = 0; i < song.order_length; ++i) {
    const Pattern& pattern = pattern_at(song, song.order[i]);
    for (std::int32_t c = 0; c < kChannelCount; ++c) {
      for (const PatternEvent& e : pattern.events[c]) {
        if (e.command == kCommandNote && e.note >= 0) in_use |= 1u << c;
      }
    }
  }
  return in_use;
}

StreamPosition session_position(const SongSession& session) { return stream_position(session.stream); }

bool session_ended(const SongSession& session) {
  const SongStream& s = session.stream;
  const bool wraps = s.wrap && s.end == s.length && s.length > 0;
  return s.block_served == s.block_frames && s.frame >= s.end && !wraps;
}

const Song& session_song(const SongSession& session) { return *session.song; }

}  // namespace pellowin
