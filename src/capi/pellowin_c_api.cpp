// The library's C interface: songs loaded from memory, streamed in any chunk size, source text compiled.
#include "pellowin/pellowin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/song_stream.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "songtext/song_source.h"

// The handle behind pellowin_song. Restarting loads the same bytes again: loading
// is the one place that sets every unit's, effect's and channel's starting state
// (effects keep state in their params, which the song data gives), so a fresh
// load is exactly the state after loading.
struct pellowin_song {
  std::vector<std::uint8_t> bytes;  // the caller's copy; empty for the built-in song
  std::span<const std::uint8_t> data;
  pellowin::Song* song = nullptr;  // nullptr only if a restart ran out of memory
  bool wrap = false;
  // What the position queries report while `song` is missing.
  std::int32_t bpm = 0, speed = 0, samples_per_row = 0;
  std::int32_t instrument_count = 0, pattern_count = 0, order_length = 0;
  std::uint64_t length = 0;
  pellowin::SongStream stream;
};

namespace {

constexpr char kVersionString[] = PELLOWIN_VERSION_STRING;

void set_status(pellowin_status* status, int code, const char* message) {
  if (status == nullptr) return;
  status->code = code;
  std::snprintf(status->message, sizeof status->message, "%s", message);
}

void set_ok(pellowin_status* status) { set_status(status, PELLOWIN_OK, ""); }

// Loads h->data into h->song; on failure returns the code and leaves the message in `message`.
int load_into(pellowin_song& h, std::string& message) {
  pellowin::fill_noise_table();
  pellowin::LoadError error;
  pellowin::Song* song = pellowin::load_song(h.data, &error);
  if (song == nullptr) {
    message = pellowin::describe(error);
    return error.message.rfind("out of memory", 0) == 0 ? PELLOWIN_ERROR_MEMORY : PELLOWIN_ERROR_SONG;
  }
  pellowin::free_song(h.song);
  h.song = song;
  pellowin::start_song_stream(h.stream, *song);
  h.stream.wrap = h.wrap;
  return PELLOWIN_OK;
}

pellowin_song* load(std::span<const std::uint8_t> data, bool copy, pellowin_status* status) {
  try {
    auto* h = new pellowin_song;
    if (copy) {
      h->bytes.assign(data.begin(), data.end());
      h->data = h->bytes;
    } else {
      h->data = data;
    }
    std::string message;
    const int code = load_into(*h, message);
    if (code != PELLOWIN_OK) {
      delete h;
      set_status(status, code, message.c_str());
      return nullptr;
    }
    const pellowin::Song& s = *h->song;
    h->bpm = s.bpm;
    h->speed = s.speed;
    h->samples_per_row = s.samples_per_row;
    h->instrument_count = s.instrument_count;
    h->pattern_count = s.pattern_count;
    h->order_length = s.order_length;
    h->length = h->stream.length;
    set_ok(status);
    return h;
  } catch (const std::bad_alloc&) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "out of memory while loading the song");
  } catch (...) {
    set_status(status, PELLOWIN_ERROR_MEMORY, "unexpected failure while loading the song");
  }
  return nullptr;
}

}  // namespace

extern "C" {

uint32_t pellowin_version(void) { return PELLOWIN_VERSION; }

const char* pellowin_version_string(void) { return kVersionString; }

pellowin_song* pellowin_song_load(const void* data, size_t size, pellowin_status* status) {
  if (data == nullptr) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no song data (null pointer)");
    return nullptr;
  }
  if (size == 0) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no song data (zero length)");
    return nullptr;
  }
  return load(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size), true, status);
}

pellowin_song* pellowin_song_load_builtin(pellowin_status* status) {
  return load(pellowin::embedded_song(), false, status);
}

void pellowin_song_free(pellowin_song* song) {
  if (song == nullptr) return;
  pellowin::free_song(song->song);
  delete song;
}

int pellowin_compile_source(const char* text, size_t length, uint8_t** bytes, size_t* size,
                            pellowin_status* status) {
  if (bytes != nullptr) *bytes = nullptr;
  if (size != nullptr) *size = 0;
  if (bytes == nullptr || size == nullptr) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no place for the result (null pointer)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  if (text == nullptr && length > 0) {
    set_status(status, PELLOWIN_ERROR_ARGUMENT, "no source text (null pointer)");
    return PELLOWIN_ERROR_ARGUMENT;
  }
  try {
    std::vector<std::uint8_t> out;
    pellowin::SourceError error;
    if (!pellowin::build_song_source(std::string_view(text != nullptr ? text : "", length), out, &error)) {
      set_status(status, PELLOWIN_ERROR_SOURCE, pellowin::describe(error).c_str());
      return PELLOWIN_ERROR_SOURCE;
    }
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

void pellowin_free_bytes(uint8_t* bytes) { std::free(bytes); }

size_t pellowin_song_render(pellowin_song* song, int16_t* out, size_t frames) {
  if (song == nullptr || song->song == nullptr || out == nullptr) return 0;
  return pellowin::stream_song(song->stream, out, frames);
}

void pellowin_song_set_wrap(pellowin_song* song, int wrap) {
  if (song == nullptr) return;
  song->wrap = wrap != 0;
  song->stream.wrap = song->wrap;
}

void pellowin_song_restart(pellowin_song* song) {
  if (song == nullptr) return;
  try {
    std::string message;
    if (load_into(*song, message) == PELLOWIN_OK) return;
  } catch (...) {
  }
  // Only memory can fail a second load of bytes that loaded once: the song then
  // stays at its end and renders nothing.
  pellowin::free_song(song->song);
  song->song = nullptr;
}

int pellowin_song_order_index(const pellowin_song* song) {
  return song != nullptr && song->song != nullptr ? pellowin::stream_position(song->stream).order_index : 0;
}

int pellowin_song_pattern(const pellowin_song* song) {
  return song != nullptr && song->song != nullptr ? pellowin::stream_position(song->stream).pattern : 0;
}

int pellowin_song_row(const pellowin_song* song) {
  return song != nullptr && song->song != nullptr ? pellowin::stream_position(song->stream).row : 0;
}

uint64_t pellowin_song_frame(const pellowin_song* song) {
  if (song == nullptr) return 0;
  return song->song != nullptr ? song->stream.frame : song->length;
}

uint64_t pellowin_song_length_frames(const pellowin_song* song) { return song != nullptr ? song->length : 0; }

double pellowin_song_length_seconds(const pellowin_song* song) {
  // Song lengths are far below 2^63 frames; a signed conversion needs no x87 code on 32-bit x86.
  return song != nullptr ? static_cast<double>(static_cast<std::int64_t>(song->length)) / PELLOWIN_SAMPLE_RATE : 0.0;
}

int pellowin_song_instrument_count(const pellowin_song* song) {
  return song != nullptr ? song->instrument_count : 0;
}

int pellowin_song_pattern_count(const pellowin_song* song) { return song != nullptr ? song->pattern_count : 0; }

int pellowin_song_order_length(const pellowin_song* song) { return song != nullptr ? song->order_length : 0; }

int pellowin_song_bpm(const pellowin_song* song) { return song != nullptr ? song->bpm : 0; }

int pellowin_song_speed(const pellowin_song* song) { return song != nullptr ? song->speed : 0; }

int pellowin_song_frames_per_row(const pellowin_song* song) {
  return song != nullptr ? song->samples_per_row : 0;
}

}  // extern "C"
