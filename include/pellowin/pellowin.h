/* libpellowin: the Pellowin synthesizer behind a small C interface.
 *
 * Load a song (SYNP bytes from memory, or the built-in song), pull its audio as
 * interleaved 16-bit (or float) stereo at 44100 Hz in chunks of any size, read the playing
 * position, restart, seek, free. What a real-time host may call on its audio thread is listed
 * near the end. Song source text compiles to SYNP bytes through the
 * same compiler as `synp build`.
 *
 * Threads: one pellowin_song must not be used from two threads at once;
 * independent songs may be used from different threads at the same time.
 * Nothing global is mutable after the library's one-time, thread-safe set-up.
 *
 * Errors: functions that can fail take an optional pellowin_status*; on failure
 * it receives a nonzero code and a one-line message (for a song, the loader's
 * reason and its byte offset; for source text, LINE:COLUMN). No function aborts,
 * throws or prints.
 *
 * Example:
 *   pellowin_status status;
 *   pellowin_song* song = pellowin_song_load(bytes, size, &status);
 *   if (!song) { fprintf(stderr, "%s\n", status.message); return 1; }
 *   int16_t pcm[2 * 4096];
 *   size_t n;
 *   while ((n = pellowin_song_render(song, pcm, 4096)) > 0)
 *     fwrite(pcm, 4, n, stdout);
 *   pellowin_song_free(song);
 */
#ifndef PELLOWIN_PELLOWIN_H
#define PELLOWIN_PELLOWIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(PELLOWIN_SHARED_BUILD)
#define PELLOWIN_API __declspec(dllexport)
#elif defined(__GNUC__)
#define PELLOWIN_API __attribute__((visibility("default")))
#else
#define PELLOWIN_API
#endif

#define PELLOWIN_VERSION_MAJOR 1
#define PELLOWIN_VERSION_MINOR 3
#define PELLOWIN_VERSION_PATCH 0
#define PELLOWIN_VERSION_STRING "1.3.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, as pellowin_version() returns it. */
#define PELLOWIN_VERSION (PELLOWIN_VERSION_MAJOR * 10000 + PELLOWIN_VERSION_MINOR * 100 + PELLOWIN_VERSION_PATCH)

/* The output format, fixed for every song. */
#define PELLOWIN_SAMPLE_RATE 44100
#define PELLOWIN_CHANNELS 2
/* The song is rendered in blocks of this many frames, whatever the chunk size asked for. */
#define PELLOWIN_BLOCK_FRAMES 11028
/* The song's tracker channels, each playing one column of the patterns. */
#define PELLOWIN_TRACKER_CHANNELS 32

/* The library's version as a number (see PELLOWIN_VERSION) and as text. */
PELLOWIN_API uint32_t pellowin_version(void);
PELLOWIN_API const char* pellowin_version_string(void);

typedef enum pellowin_code {
  PELLOWIN_OK = 0,
  PELLOWIN_ERROR_ARGUMENT = 1, /* a null pointer or zero length where data is needed, a value out of range */
  PELLOWIN_ERROR_SONG = 2,     /* the SYNP data cannot be loaded */
  PELLOWIN_ERROR_SOURCE = 3,   /* the song source text does not compile */
  PELLOWIN_ERROR_MEMORY = 4    /* memory ran out */
} pellowin_code;

typedef struct pellowin_status {
  pellowin_code code;
  char message[256]; /* "" on success; always NUL-terminated */
} pellowin_status;

typedef struct pellowin_song pellowin_song;

/* Loads SYNP bytes, which are copied: the caller may free them at once.
 * Returns NULL on failure, with the loader's reason and byte offset in *status. */
PELLOWIN_API pellowin_song* pellowin_song_load(const void* data, size_t size, pellowin_status* status);
/* Loads the song built into the library. */
PELLOWIN_API pellowin_song* pellowin_song_load_builtin(pellowin_status* status);
/* Releases the song. Accepts NULL. */
PELLOWIN_API void pellowin_song_free(pellowin_song* song);

/* Compiles song source text (length bytes, no NUL needed) to SYNP bytes.
 * On success returns PELLOWIN_OK and a buffer in *bytes / *size that the caller
 * releases with pellowin_free_bytes; on failure returns the code, sets *bytes to
 * NULL and *size to 0, and puts "LINE:COLUMN: reason" in *status. */
PELLOWIN_API pellowin_code pellowin_compile_source(const char* text, size_t length, uint8_t** bytes, size_t* size,
                                         pellowin_status* status);
PELLOWIN_API void pellowin_free_bytes(uint8_t* bytes);

/* Writes up to `frames` interleaved stereo frames (left, right) into `out` and
 * returns how many it wrote: fewer only at the end of the song, 0 once it has
 * ended (unless wrapping is on). The bytes are those the player streams,
 * whatever the chunk sizes. Allocates, locks and prints nothing. */
PELLOWIN_API size_t pellowin_song_render(pellowin_song* song, int16_t* out, size_t frames);
/* With wrap nonzero, the song goes on from its beginning after its end, as its
 * position wraps, instead of stopping there. Off after loading. */
PELLOWIN_API void pellowin_song_set_wrap(pellowin_song* song, int wrap);
/* Back to the beginning. The song's state is exactly as after loading: every note, echo and
 * effect tail gone, the first frames the very ones a freshly loaded song renders with the same
 * settings. The settings made through this interface (wrap, mutes, solos) are not part of that
 * state: they stay as they are, where a fresh load would have them off.
 * The song is reset in the memory it has, from the bytes it was loaded from: nothing is allocated.
 * Only a song that ran short of memory while loading (and plays the same without what it could
 * not have) is loaded afresh instead, which allocates and may fail.
 * Returns PELLOWIN_OK; PELLOWIN_ERROR_ARGUMENT for no song; PELLOWIN_ERROR_MEMORY when a fresh
 * load ran out of memory: the song then plays on exactly as before the call. */
PELLOWIN_API pellowin_code pellowin_song_restart(pellowin_song* song);
/* Nonzero once the song has ended: pellowin_song_render returns 0 from here on. */
PELLOWIN_API int pellowin_song_ended(const pellowin_song* song);

/* How a seek reaches its target.
 * PELLOWIN_SEEK_FAST: a fresh song at the start of the target's order position (as `synp play --from`
 *   starts there), played on silently to the target: at most one order position to render, for
 *   clicks and keys. What sounds on from earlier positions (echoes, long notes) is not heard.
 * PELLOWIN_SEEK_EXACT: from the target on, the very bytes a render from the song's start gives there.
 *   The song plays on silently from its start, or from where it is when the target lies ahead and
 *   it got there by playing from its start (since loading, a restart or an exact seek, with no fast
 *   seek, no mute or solo changed and no wrap since): up to the whole song to render, a few
 *   seconds for a song of several minutes. */
typedef enum pellowin_seek_kind { PELLOWIN_SEEK_FAST = 0, PELLOWIN_SEEK_EXACT = 1 } pellowin_seek_kind;
/* Moves the playing position to `frame`, counted from the song's start, which must come before the
 * song's length; an ended song plays again from there. Wrap, mutes and solos stay; the position
 * functions report the target. Returns PELLOWIN_ERROR_ARGUMENT for no song, a frame at or past the
 * length or an unknown kind, PELLOWIN_ERROR_MEMORY when the song cannot be made afresh (it then
 * plays on where it was). A seek makes the song afresh as pellowin_song_restart does, in its own
 * memory, unless an exact seek plays on: it allocates only where a restart would. */
PELLOWIN_API pellowin_code pellowin_song_seek_frame(pellowin_song* song, uint64_t frame, pellowin_seek_kind kind);
/* The same to the start of row `row` (0 to 63) of order position `order_index` (0 to the order
 * length - 1); PELLOWIN_ERROR_ARGUMENT outside them. */
PELLOWIN_API pellowin_code pellowin_song_seek_position(pellowin_song* song, int order_index, int row,
                                                       pellowin_seek_kind kind);

/* Channels are numbered 0 to PELLOWIN_TRACKER_CHANNELS - 1. A muted channel is silent; while
 * any channel is soloed, every channel not soloed is silent too. A channel keeps playing its
 * notes while silent, so that it comes back in time. A change is heard from the next block of
 * PELLOWIN_BLOCK_FRAMES that the song renders. PELLOWIN_ERROR_ARGUMENT for no song or a
 * channel out of range. None after loading. */
PELLOWIN_API pellowin_code pellowin_song_set_channel_mute(pellowin_song* song, int channel, int muted);
PELLOWIN_API pellowin_code pellowin_song_set_channel_solo(pellowin_song* song, int channel, int soloed);
/* Bit c set: channel c is silent now, by its mute or by another channel's solo. */
PELLOWIN_API uint32_t pellowin_song_silent_channels(const pellowin_song* song);

/* The position of the next frame pellowin_song_render returns; once the song has ended, the
 * frame is its length and the order index, pattern and row are those of its last row. */
PELLOWIN_API int pellowin_song_order_index(const pellowin_song* song);
PELLOWIN_API int pellowin_song_pattern(const pellowin_song* song);
PELLOWIN_API int pellowin_song_row(const pellowin_song* song);
PELLOWIN_API uint64_t pellowin_song_frame(const pellowin_song* song);

/* The song once through its order list. */
PELLOWIN_API uint64_t pellowin_song_length_frames(const pellowin_song* song);
PELLOWIN_API double pellowin_song_length_seconds(const pellowin_song* song);
PELLOWIN_API int pellowin_song_instrument_count(const pellowin_song* song);
PELLOWIN_API int pellowin_song_pattern_count(const pellowin_song* song);
PELLOWIN_API int pellowin_song_order_length(const pellowin_song* song);
/* The tempo as the song stores it (bpm, speed) and the frames per row derived from it. */
PELLOWIN_API int pellowin_song_bpm(const pellowin_song* song);
PELLOWIN_API int pellowin_song_speed(const pellowin_song* song);
PELLOWIN_API int pellowin_song_frames_per_row(const pellowin_song* song);
/* The tempo as it plays: rows a second (PELLOWIN_SAMPLE_RATE / frames per row). */
PELLOWIN_API double pellowin_song_rows_per_second(const pellowin_song* song);
/* Bit c set: some pattern in the order list strikes a note on channel c. */
PELLOWIN_API uint32_t pellowin_song_channels_in_use(const pellowin_song* song);

/* Audition: single notes played by hand on the song's channels, heard with the song or alone.
 * A note sounds through channel `channel`'s volume, pan and send as the song sets them, and the
 * bus and master effects, on a stage of its own: a second copy of the song whose patterns are
 * silent, rendered in each chunk pellowin_song_render is asked for, in calls of that chunk's
 * length, and added to the song's frames (saturating at full scale). So a note is heard from the
 * next chunk rendered, whatever the block, and the song's own frames are those it gives without
 * audition. A channel plays up to 8 notes, as in the patterns: a ninth takes over the oldest voice.
 * Notes are semitones from A-4 (0 = 440 Hz) up to PELLOWIN_MAX_AUDITION_NOTE, as the patterns hold
 * them; instruments 0 to pellowin_song_instrument_count - 1.
 *
 * Audio thread: pellowin_song_note_on allocates the stage (a second load of the song) the first time
 * unless pellowin_song_prepare_audition made it before; after that, note on, note off and
 * set_paused allocate, lock and print nothing and may be called between renders on the thread that
 * renders. Restart and seek keep the stage, its sounding notes and the pause. Once the song has
 * ended (wrap off), render returns no frames unless paused: pause to audition after the end. */
#define PELLOWIN_MAX_AUDITION_NOTE 254
/* Makes the audition stage now, off the audio thread. PELLOWIN_ERROR_ARGUMENT for no song,
 * PELLOWIN_ERROR_MEMORY when memory runs out. */
PELLOWIN_API pellowin_code pellowin_song_prepare_audition(pellowin_song* song);
/* Starts `note` of `instrument` on `channel` (0 to PELLOWIN_TRACKER_CHANNELS - 1), as a pattern's
 * note at a row start would: the channel's previous note is released. PELLOWIN_ERROR_ARGUMENT for
 * no song or a channel, instrument or note out of range; PELLOWIN_ERROR_MEMORY when the stage cannot
 * be made. */
PELLOWIN_API pellowin_code pellowin_song_note_on(pellowin_song* song, int channel, int instrument, int note);
/* Releases the notes `note` playing on `channel`, as a pattern's key-off releases a note; nothing
 * when none plays. PELLOWIN_ERROR_ARGUMENT for no song or a channel or note out of range. */
PELLOWIN_API pellowin_code pellowin_song_note_off(pellowin_song* song, int channel, int note);
/* With paused nonzero, pellowin_song_render returns every frame asked for, holding only the notes
 * played by hand (silence when none sounds), and the song's position does not move; unpaused, the
 * song goes on exactly where it was. Off after loading; kept by restart and seek.
 * PELLOWIN_ERROR_ARGUMENT for no song. */
PELLOWIN_API pellowin_code pellowin_song_set_paused(pellowin_song* song, int paused);
/* Nonzero while paused. */
PELLOWIN_API int pellowin_song_paused(const pellowin_song* song);

/* Live edits. pellowin_song_update replaces the playing song's data with new SYNP bytes (copied)
 * without stopping it: the voices, effects and position play on, and what the new data changes is
 * heard from the next block rendered (at most PELLOWIN_BLOCK_FRAMES frames on). Changed settings
 * (units, envelopes, channels, effects) keep every voice's and effect's state; pattern and order
 * edits reach the rows not yet played (the position stays, clamped to a shorter order list); an
 * instrument whose unit tree changed shape starts its notes' unit state afresh, a bus whose effect
 * chain changed shape starts afresh. Identical bytes change nothing. A restart afterwards plays the
 * new data from its start. Loads and allocates: call it between renders, not from the audio
 * callback. On failure (PELLOWIN_ERROR_SONG with the loader's reason and byte offset in *status,
 * PELLOWIN_ERROR_ARGUMENT, PELLOWIN_ERROR_MEMORY) the song plays on untouched. */
PELLOWIN_API pellowin_code pellowin_song_update(pellowin_song* song, const void* data, size_t size,
                                                pellowin_status* status);

/* The levels of the frames the last pellowin_song_render call returned; 1.0 is full scale.
 * master_peak, master_rms: left and right, from the 16-bit samples returned, over 32767
 *   (the conversion's full scale); a peak of 1 means a sample reached full scale or saturated.
 * channel_peak, channel_rms: each channel's own signal, what it adds to the master bus's input
 *   (its notes after volume and pan, before any effect; what it sends to a send bus does not
 *   count), left and right together. The song is rendered in blocks ahead of the chunks served,
 *   so these are kept per slice of PELLOWIN_METER_SLICE_FRAMES frames of a block and cover the
 *   slices the chunk overlaps: up to one slice more than the chunk on each side. A muted or
 *   silenced channel reads 0.
 * channels_playing: bit c set when channel c had a voice playing (its note or its release) in
 *   those slices, whether heard or silenced by a mute or solo.
 * All 0 before the first render and after one that returned nothing. Reading them changes
 * nothing that is rendered. */
#define PELLOWIN_METER_SLICE_FRAMES 128
typedef struct pellowin_meters {
  uint32_t frames; /* the frames the last render returned */
  float master_peak[2];
  float master_rms[2];
  float channel_peak[PELLOWIN_TRACKER_CHANNELS];
  float channel_rms[PELLOWIN_TRACKER_CHANNELS];
  uint32_t channels_playing;
} pellowin_meters;
/* Fills *out; PELLOWIN_ERROR_ARGUMENT for no song or no out. */
PELLOWIN_API pellowin_code pellowin_song_meters(const pellowin_song* song, pellowin_meters* out);

/* ---- Real-time hosts: recognising song files, floating-point output, residency, threads ----
 *
 * Which calls may run on a real-time audio thread (they allocate, lock, wait and print nothing):
 *   pellowin_song_render, pellowin_song_render_float, pellowin_song_set_wrap,
 *   pellowin_song_set_channel_mute, pellowin_song_set_channel_solo, pellowin_song_silent_channels,
 *   pellowin_song_ended, the position reads (order index, pattern, row, frame) and the song facts
 *   (length, counts, tempo, channels in use), pellowin_probe_song, pellowin_version*.
 *   pellowin_song_restart and a seek are safe there as long as they do not load afresh: for a song
 *   that loaded with all its memory they never do. They take time, though: a restart clears every
 *   effect's buffers (a few megabytes for long echoes), and a seek renders silently up to its
 *   target (up to one order position for a fast seek, up to the whole song for an exact one).
 * Which may not (they allocate or touch much memory): pellowin_song_load,
 *   pellowin_song_load_builtin, pellowin_song_free, pellowin_compile_source, pellowin_free_bytes,
 *   pellowin_song_make_resident; a restart or seek that may load afresh. */

/* Whether the bytes look like a song file: 1 when they start with the tag "SYNP" and are long
 * enough for the header after it (tempo, 12 bytes in all); 0 otherwise and for NULL. A check of
 * the tag only, to tell a song file from other files quickly: a 1 does not mean the song loads
 * (only pellowin_song_load can say), and since the loader itself does not check tags, a song
 * whose source replaced its first tag (`tag SYNP "...."`) loads although it is not recognised. */
PELLOWIN_API int pellowin_probe_song(const void* data, size_t size);

/* pellowin_song_render, as floats: the mix at full scale 1.0, before its conversion to 16 bits
 * (the 16-bit sample is the float times 32767, cut to -32768..32767 and rounded toward zero;
 * a NaN becomes 0). The floats may lie beyond -1..1 where the 16-bit output clips. The same
 * song, chunk semantics and return value: a song renders either from one call to the next, each
 * call going on where the other stopped. Allocates, locks and prints nothing. */
PELLOWIN_API size_t pellowin_song_render_float(pellowin_song* song, float* out, size_t frames);

/* Touches the memory the song fills as its notes play (its filters' design tables, up to 64 MB),
 * keeping what it holds, so that the pages are not taken from the system in the middle of a
 * render. Loading already does it, and a restart or seek keeps it; a host may call it again before
 * playing when the system may have reclaimed the pages. Returns the bytes resident, 0 for no song.
 * Not on an audio thread and not while the song renders. */
PELLOWIN_API size_t pellowin_song_make_resident(pellowin_song* song);

#ifdef __cplusplus
}
#endif

#endif /* PELLOWIN_PELLOWIN_H */
