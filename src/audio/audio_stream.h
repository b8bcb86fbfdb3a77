// The double-buffered output stream: render one block while the device plays the other.
#pragma once

#include <cstdint>

#include "audio/audio_device.h"
#include "audio/block_semaphore.h"
#include "sequencer/song_render.h"
#include "sequencer/song_session.h"

namespace pellowin {

// One block of kBlockFrames (11028) frames lasts just over a quarter of a second.
constexpr std::uint32_t kBlockBytes = kBlockFrames * kBytesPerFrame;

// A wait for the device gives up once the audio it has queued should have been
// played and this much longer has passed.
constexpr std::uint32_t kStallMarginMilliseconds = 3000;

struct AudioStream {
  DeviceHandle device;
  SemaphoreHandle semaphore;
  std::int16_t* buffer;  // two halves of kBlockFrames frames
  DeviceHeader headers[2];
  std::int32_t current;  // the header that the next block goes into
};

// Every handle none, both headers zeroed, the current header the first.
void clear_stream(AudioStream& stream);

// Opens the default output device. 0 on success; 1 on failure, with the reason
// in `error` and whatever was obtained left for close_stream.
int open_stream(AudioStream& stream, DeviceError* error);

// What one queued block took.
struct BlockReport {
  std::uint32_t bytes_done;    // the song's bytes rendered and queued so far
  std::uint32_t bytes_total;   // the song's length in bytes
  std::int64_t render_microseconds;  // render_block's time for this block
};

struct PlayOptions {
  std::uint32_t stall_margin_ms = kStallMarginMilliseconds;
  // Called after each block has been queued, before waiting for the device;
  // returning false stops playing (the queued blocks still play out).
  bool (*block_queued)(void* context, const BlockReport& report) = nullptr;
  void* context = nullptr;
};

enum class PlayOutcome {
  Finished,  // the last block is queued and the one before it has played
  Stalled,   // the device stopped finishing blocks
  Stopped,   // block_queued asked to stop
};

// Queues the session's frames block by block until the session has ended (session_ended):
// the song once through from its start, as opened. Waits for the device before each block after
// the first. Allocates nothing.
PlayOutcome play_session(AudioStream& stream, SongSession& session, const PlayOptions& options = {});

// The header that the next block goes into is free: the device has played what it held.
bool next_block_free(const AudioStream& stream);

// Where the next block's samples go: room for kBlockFrames frames.
std::int16_t* next_block_samples(AudioStream& stream);

// Queues the next block, its first `frames` frames, and moves on to the other header.
void queue_next_block(AudioStream& stream, std::uint32_t frames);

// Frames queued on the device and not yet played.
std::uint64_t queued_frames(const AudioStream& stream);

// How many of the two headers carry the device's done mark.
int count_done_blocks(const AudioStream& stream);

// How long the device still needs for the headers that are not done, rounded up.
std::uint32_t queued_milliseconds(const AudioStream& stream);

// Waits until both headers are done, looking every `look_interval_ms`, and gives
// up once the queued audio plus `stall_margin_ms` has passed. True when both are done.
bool wait_until_played(const AudioStream& stream, std::uint32_t look_interval_ms,
                       std::uint32_t stall_margin_ms = kStallMarginMilliseconds);

// Releases whatever the stream holds; safe on a stream opened only in part.
void close_stream(AudioStream& stream);

// The device's completion callback: releases the semaphore once per finished
// block and ignores every other message.
void PELLOWIN_DEVICE_CALLBACK on_block_done(DeviceHandle device, unsigned message, DeviceParam instance,
                                            DeviceParam param1, DeviceParam param2);

}  // namespace pellowin
