// The double-buffered output stream: render one block while the device plays the other.
#include "audio/audio_stream.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>


namespace pellowin {

namespace {

// Rounds up, so a remainder still counts as a whole millisecond: 0 bytes give 0, 1 byte gives 1,
// and kBytesPerSecond + 1 bytes give 1001. The multiplication is done in 64 bits.
std::uint32_t milliseconds_of(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes * 1000 + kBytesPerSecond - 1) / kBytesPerSecond);
}

void set_error(DeviceError* error, const char* text) {
  if (error != nullptr) std::snprintf(error->text, sizeof error->text, "%s", text);
}

}  // namespace

// Overwrites the handles without releasing them, so the stream must hold nothing when this is
// called.
void clear_stream(AudioStream& stream) {
  stream.device = nullptr;
  stream.semaphore = nullptr;
  stream.buffer = nullptr;
  for (DeviceHeader& h : stream.headers) clear_header(h);
  stream.current = 0;
}

int open_stream(AudioStream& stream, DeviceError* error) {
  stream.device = nullptr;
  stream.semaphore = nullptr;
  stream.buffer = nullptr;
  // Marked before anything can fail, so that close_stream skips headers this call never reached.
  for (DeviceHeader& h : stream.headers) set_prepared_marker(h, kNotPrepared);

  // The device keeps the stream's address for its callback, so the stream must not move while
  // open. The semaphore is still null here, which is enough: nothing is queued, and on_block_done
  // ignores the opening message.
  if (open_device(&stream.device, on_block_done, reinterpret_cast<DeviceParam>(&stream), error) != 0) return 1;
  stream.semaphore = create_semaphore();
  if (stream.semaphore == nullptr) {
    set_error(error, "cannot create the block semaphore");
    return 1;
  }
  stream.buffer = new (std::nothrow) std::int16_t[2 * kOutputChannels * kBlockFrames];
  if (stream.buffer == nullptr) {
    set_error(error, "out of memory for the output buffers");
    return 1;
  }
  for (int i = 0; i < 2; ++i) {
    DeviceHeader& h = stream.headers[i];
    clear_header(h);  // a zero marker: prepared
    // Header 0 starts at sample 0, header 1 at sample 2 * 11028 = 22056, the second half of the
    // buffer.
    set_header_buffer(h, stream.buffer + kOutputChannels * kBlockFrames * i, kBlockBytes);
    // A header that has never been queued counts as played.
    set_done_mark(h);
    if (prepare_header(stream.device, &h, error) != 0) return 1;
  }
  stream.current = 0;
  return 0;
}

PlayOutcome play_session(AudioStream& stream, SongSession& session, const PlayOptions& options) {
  // At most the song once through its order list: 110250 frames per row, 128 entries and 64
  // rows of 4-byte frames, which still fits 32 bits.
  const auto total = static_cast<std::uint32_t>((session.stream.end - session.stream.frame) * kBytesPerFrame);
  std::uint32_t done = 0;
  while (!session_ended(session)) {
    const auto started = std::chrono::steady_clock::now();
    const std::size_t frames = render_session(session, next_block_samples(stream), kBlockFrames);
    const auto rendered = std::chrono::steady_clock::now();
    // Counted in bytes, like total, so that a BlockReport compares the two directly.
    done += static_cast<std::uint32_t>(frames) * kBytesPerFrame;
    queue_next_block(stream, static_cast<std::uint32_t>(frames));
    if (options.block_queued != nullptr) {
      const BlockReport report{done, total,
                               std::chrono::duration_cast<std::chrono::microseconds>(rendered - started).count()};
      if (!options.block_queued(options.context, report)) return PlayOutcome::Stopped;
    }
    // Passes at once the first time; afterwards when the block before this one has played.
    if (!wait_semaphore(stream.semaphore, queued_milliseconds(stream) + options.stall_margin_ms)) {
      return PlayOutcome::Stalled;
    }
  }
  return PlayOutcome::Finished;
}

bool next_block_free(const AudioStream& stream) { return has_done_mark(stream.headers[stream.current]); }

std::int16_t* next_block_samples(AudioStream& stream) { return header_samples(stream.headers[stream.current]); }

// The samples must already be in place, as the device may start reading once the header is queued.
// The length is set first for the same reason: a short last block of 1000 frames plays 4000 bytes,
// not the whole half.
void queue_next_block(AudioStream& stream, std::uint32_t frames) {
  DeviceHeader& h = stream.headers[stream.current];
  set_header_length(h, frames * kBytesPerFrame);
  queue_header(stream.device, &h);
  stream.current = 1 - stream.current;
}

// A block counts in full until its done mark appears, even when partly played, so the result is an
// upper bound. With one full block unfinished and the other done it is 11028.
std::uint64_t queued_frames(const AudioStream& stream) {
  std::uint64_t bytes = 0;
  for (const DeviceHeader& h : stream.headers) {
    if (!has_done_mark(h)) bytes += header_length(h);
  }
  return bytes / kBytesPerFrame;
}

// A freshly opened stream gives 2, because open_stream marks both headers done.
int count_done_blocks(const AudioStream& stream) {
  int count = 0;
  for (const DeviceHeader& h : stream.headers) count += has_done_mark(h) ? 1 : 0;
  return count;
}

std::uint32_t queued_milliseconds(const AudioStream& stream) {
  return milliseconds_of(queued_frames(stream) * kBytesPerFrame);
}

// Polls the done marks and leaves the semaphore's count alone.
bool wait_until_played(const AudioStream& stream, std::uint32_t look_interval_ms, std::uint32_t stall_margin_ms) {
  // Taken once, before the loop, so the limit stays fixed while blocks finish. With 500 ms queued,
  // a margin of 3000 and looks every 100 ms, it gives up after 35 sleeps.
  const std::uint64_t limit = static_cast<std::uint64_t>(queued_milliseconds(stream)) + stall_margin_ms;
  std::uint64_t waited = 0;
  while (count_done_blocks(stream) < 2) {
    if (waited >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(look_interval_ms));
    waited += look_interval_ms;
  }
  return true;
}

void close_stream(AudioStream& stream) {
  if (stream.device != nullptr) {
    // Headers still queued (a stalled device, or playing stopped early) go back first.
    bool queued = false;
    for (const DeviceHeader& h : stream.headers) {
      if (prepared_marker(h) != kNotPrepared && !has_done_mark(h)) queued = true;
    }
    // Resetting gives every queued header its done mark, so none is still queued when it is
    // unprepared below.
    if (queued) reset_device(stream.device);
  }
  if (stream.device != nullptr) {
    for (DeviceHeader& h : stream.headers) {
      if (prepared_marker(h) != kNotPrepared) {
        unprepare_header(stream.device, &h);
        set_prepared_marker(h, kNotPrepared);
      }
    }
    close_device(stream.device);
    // Cleared like the markers and the other handles, so a second close_stream finds nothing to
    // release.
    stream.device = nullptr;
  }
  // Only after the device: no completion may reach a closed semaphore.
  if (stream.semaphore != nullptr) {
    close_semaphore(stream.semaphore);
    stream.semaphore = nullptr;
  }
  delete[] stream.buffer;
  stream.buffer = nullptr;
}

void PELLOWIN_DEVICE_CALLBACK on_block_done(DeviceHandle, unsigned message, DeviceParam instance, DeviceParam,
                                            DeviceParam) {
  // Runs on the device's thread. The instance is the stream address given to open_device, and the
  // semaphore exists by now because open_stream creates it before any block can be queued.
  if (message == kBlockDone) release_semaphore(reinterpret_cast<AudioStream*>(instance)->semaphore);
}

}  // namespace pellowin
