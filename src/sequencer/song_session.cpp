// One song being played: its bytes, the song loaded from them, the block stream, restart, wrap, mutes and position.
#include "sequencer/song_session.h"

#include <algorithm>
#include <new>

#include "dsp/noise_table.h"
#include "sequencer/channel_player.h"
#include "sequencer/render_cycle.h"
#include "song/song_reset.h"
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
  s.from_start = s.song->position.order_index == 0;
  serve(s);
}

// Something has been rendered since the song's start, so a setting changed now differs from one
// that held from the start.
bool played(const SongSession& s) { return s.stream.frame > 0 || s.stream.block_frames > 0; }

// From a stream between blocks, renders silently on to `frame` in the blocks the stream would
// render from where it stands, and serves the block that holds `frame` from there; a target at or
// past the stop frame is reached by a last block that ends on it, leaving nothing to serve.
void play_silently_to(SongSession& s, std::uint64_t frame) {
  SongStream& st = s.stream;
  if (frame == st.frame) return;
  s.fresh = false;
  const bool served = frame < st.end;
  while (frame - st.frame >= static_cast<std::uint64_t>(kBlockFrames)) {
    render_block(*s.song, st.block, kBlockFrames, st.engine);
    st.frame += kBlockFrames;
  }
  if (frame == st.frame) return;
  if (!served) {
    render_block(*s.song, st.block, static_cast<std::int32_t>(frame - st.frame), st.engine);
    st.frame = frame;
    s.from_start = false;
    return;
  }
  const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, st.end - st.frame));
  // The rest of this block is served: its channel levels are read from here.
  render_block(*s.song, st.block, n, st.engine, &st.meters.block, st.mix_block);
  st.block_frames = n;
  st.block_served = static_cast<std::int32_t>(frame - st.frame);
  st.frame = frame;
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
  if (!session.fresh && reset_song_from_bytes(*session.song, session.bytes)) {
    // The song's own memory, set from its bytes as a fresh load sets it (effects keep state in
    // their params, which the bytes give): nothing allocated, nothing to fail, and the tables
    // it has made resident stay resident.
    session.fresh = true;
  } else if (!session.fresh) {
    // A fresh load is the way back when the song cannot be reset in place. The tables the
    // playing song has made resident serve the fresh one: touching them anew for every restart
    // or seek would cost more than the rendering a fast seek does.
    const bool resident = session.residency == Residency::Resident;
    SongHandle song = load(session.bytes, resident ? Residency::OnDemand : session.residency, error);
    if (!song) return false;
    if (resident) {
      take_resident_tables(*song, *session.song);
      make_song_resident(*song);
    }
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
  renew_session_audition(session);
  return true;
}

namespace {

// Serves through `stream` (stream_song or stream_song_float) and keeps the session's account of
// where its song's state comes from.
template <typename Sample>
std::size_t render_through(SongSession& session, Sample* out, std::size_t frames,
                           std::size_t (*stream)(SongStream&, Sample*, std::size_t)) {
  if (session.paused) {
    std::fill(out, out + 2 * frames, Sample{0});
    if (session.audition) mix_audition(*session.audition, out, frames);
    return frames;
  }
  const std::uint64_t before = session.stream.frame;
  const std::size_t written = stream(session.stream, out, frames);
  if (written > 0) session.fresh = false;
  // A second pass holds the first pass's tails: no render from the start gives it.
  if (session.stream.frame != before + written) session.from_start = false;
  if (session.audition) mix_audition(*session.audition, out, written);
  return written;
}

}  // namespace

std::size_t render_session(SongSession& session, std::int16_t* out, std::size_t frames) {
  return render_through(session, out, frames, stream_song);
}

std::size_t render_session_float(SongSession& session, float* out, std::size_t frames) {
  return render_through(session, out, frames, stream_song_float);
}

std::uint64_t frame_of_position(const Song& song, std::int32_t order_index, std::int32_t row) {
  const auto row_frames = static_cast<std::uint64_t>(song.frames_per_row);
  return (static_cast<std::uint64_t>(order_index) * kRowsPerPattern + static_cast<std::uint64_t>(row)) * row_frames;
}

bool seek_session(SongSession& session, std::uint64_t frame, SeekKind kind, LoadError* error) {
  SongStream& st = session.stream;
  if (kind == SeekKind::Exact && session.from_start && frame >= st.frame) {
    // On the course a render from the start takes, and the target lies ahead: play on to it.
    if (st.block_served < st.block_frames) {
      const std::uint64_t block_end = st.frame + static_cast<std::uint64_t>(st.block_frames - st.block_served);
      if (frame < block_end) {
        st.block_served += static_cast<std::int32_t>(frame - st.frame);
        st.frame = frame;
        return true;
      }
      st.frame = block_end;
      st.block_served = st.block_frames = 0;
    }
  } else {
    const std::uint64_t entry_frames = frame_of_position(*session.song, 1, 0);
    const auto order_index = kind == SeekKind::Exact ? 0 : static_cast<std::int32_t>(frame / entry_frames);
    if (!restart_session(session, order_index, error)) return false;
  }
  play_silently_to(session, frame);
  return true;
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
  // The blocks end at the frame rather than where a render from the start ends them.
  session.from_start = false;
  serve(session);
}

void set_session_wrap(SongSession& session, bool wrap) {
  session.wrap = wrap;
  session.stream.wrap = wrap;
}

void set_session_muted(SongSession& session, std::uint32_t channels) {
  if (channels != session.muted_channels && played(session)) session.from_start = false;
  session.muted_channels = channels;
  session.song->muted_channels = channels;
}

void set_session_stop(SongSession& session, std::uint64_t frame) {
  if (frame != session.stop_frame && played(session)) session.from_start = false;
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

const ChunkLevels& session_levels(const SongSession& session) { return session.stream.meters.last; }

std::size_t make_session_resident(SongSession& session) { return make_song_resident(*session.song); }

}  // namespace pellowin
