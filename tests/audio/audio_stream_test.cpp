#include "audio/audio_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "audio/allocation_counter.h"
#include "audio/fake_device.h"
#include "sequencer/song_render.h"
#include "sequencer/song_session.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::fake_device_log;
using test::FakeDeviceScript;
using test::script_fake_device;

// One sine instrument, one note at row 0, one pattern in the order list.
std::vector<std::uint8_t> one_note_song(std::int32_t bpm, std::int32_t speed) {
  return test::minimal_song([](test::SongBytes& s) { s.oscillator(1, 0); },
                            [](test::SongBytes& s) { s.u8s({0, 1, 48, 0}); }, bpm, speed);
}

std::unique_ptr<SongSession> open_session(std::span<const std::uint8_t> data) {
  LoadError error;
  std::unique_ptr<SongSession> session = open_song_session(data, &error);
  EXPECT_TRUE(session) << describe(error);
  return session;
}

// The song as the offline render produces it, as bytes.
std::vector<std::uint8_t> offline_render(std::span<const std::uint8_t> data) {
  LoadError error;
  SongHandle song(load_song(data, &error));
  EXPECT_TRUE(song) << describe(error);
  std::vector<std::uint8_t> bytes;
  render_song(*song, song_length_frames(*song), [&](std::span<const std::int16_t> samples) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data());
    bytes.insert(bytes.end(), p, p + samples.size_bytes());
    return true;
  });
  return bytes;
}

// Opens a stream on the scripted fake device; closes it at the end of the test.
class StreamTest : public ::testing::Test {
 protected:
  void open(const FakeDeviceScript& script) {
    script_fake_device(script);
    clear_stream(stream_);
    DeviceError error{};
    ASSERT_EQ(open_stream(stream_, &error), 0) << error.text;
  }
  void TearDown() override { close_stream(stream_); }

  AudioStream stream_;
};

struct SongCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::vector<std::uint32_t> block_lengths;
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

std::vector<SongCase> song_cases() {
  // 86 order positions of 64 rows of 1837 frames: 916 full blocks and 9200 frames.
  std::vector<std::uint32_t> built_in(916, kBlockBytes);
  built_in.push_back((1837 * 86 * 64 - 916 * kBlockFrames) * 4);
  const auto built_in_data = embedded_song();
  return {
      {"built_in_song", {built_in_data.begin(), built_in_data.end()}, built_in},
      // 1300 / 2 beats at speed 2: 169 frames a row, 10816 frames in all, under one block.
      {"shorter_than_one_block", one_note_song(1300, 2), {169 * 64 * 4}},
      // 40 / 2: 5512 frames a row, 352768 in all: 31 full blocks and 10900 frames.
      {"long_rows", one_note_song(40, 2), [] {
         std::vector<std::uint32_t> v(31, kBlockBytes);
         v.push_back(10900 * 4);
         return v;
       }()},
  };
}

class PlaySongTest : public StreamTest, public ::testing::WithParamInterface<SongCase> {};

TEST_P(PlaySongTest, QueuesTheSongOnceInFullBlocksAndAShorterLastOne) {
  const SongCase& c = GetParam();
  std::unique_ptr<SongSession> session = open_session(c.data);
  ASSERT_TRUE(session);
  open({});

  EXPECT_EQ(play_session(stream_, *session), PlayOutcome::Finished);
  EXPECT_TRUE(wait_until_played(stream_, 1, 2000));
  EXPECT_EQ(count_done_blocks(stream_), 2);

  const test::FakeDeviceLog& log = fake_device_log();
  EXPECT_EQ(log.block_lengths, c.block_lengths);
  EXPECT_LE(log.most_queued, 2);
  // The device heard exactly the offline render, no frame more.
  EXPECT_TRUE(log.played == offline_render(c.data)) << "played " << log.played.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Songs, PlaySongTest, ::testing::ValuesIn(song_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, PlayingAllocatesNothing) {
  std::unique_ptr<SongSession> session = open_session(embedded_song());
  ASSERT_TRUE(session);
  open({});
  test::start_counting_allocations();
  const PlayOutcome outcome = play_session(stream_, *session);
  const bool played = wait_until_played(stream_, 1, 2000);
  const long allocations = test::stop_counting_allocations();
  EXPECT_EQ(outcome, PlayOutcome::Finished);
  EXPECT_TRUE(played);
  EXPECT_EQ(allocations, 0);
}

struct StallCase {
  const char* name;
  int finish_limit;
  PlayOutcome outcome;  // of play_session; the end wait fails in every case
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public StreamTest, public ::testing::WithParamInterface<StallCase> {};

// The built-in song has 917 blocks; play_session's last wait needs block 916 finished.
TEST_P(StallTest, WaitsGiveUpOnceTheQueuedAudioIsLongOverdue) {
  const StallCase& c = GetParam();
  std::unique_ptr<SongSession> session = open_session(embedded_song());
  ASSERT_TRUE(session);
  open({.finish_limit = c.finish_limit});
  PlayOptions options;
  options.stall_margin_ms = 100;
  // Rendering the blocks before the stall takes its own time; the waits start after the last one is queued.
  auto last_queued = std::chrono::steady_clock::now();
  options.context = &last_queued;
  options.block_queued = [](void* context, const BlockReport&) {
    *static_cast<std::chrono::steady_clock::time_point*>(context) = std::chrono::steady_clock::now();
    return true;
  };

  EXPECT_EQ(play_session(stream_, *session, options), c.outcome);
  EXPECT_FALSE(wait_until_played(stream_, 10, 100));
  const auto waited = std::chrono::steady_clock::now() - last_queued;

  // Each wait lasts the queued audio (at most two blocks, 500 ms) plus the margin.
  EXPECT_LT(waited, std::chrono::milliseconds(2 * (500 + 100) + 500));
  EXPECT_LT(count_done_blocks(stream_), 2);
  close_stream(stream_);
  // The blocks still queued went back to the stream before the device closed.
  EXPECT_EQ(fake_device_log().resets, 1);
  EXPECT_EQ(fake_device_log().prepared, 0);
  EXPECT_EQ(fake_device_log().closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Devices, StallTest,
                         ::testing::Values(StallCase{"never_finishes", 0, PlayOutcome::Stalled},
                                           StallCase{"stalls_mid_song", 5, PlayOutcome::Stalled},
                                           StallCase{"stalls_on_the_last_block", 916, PlayOutcome::Finished}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, StoppingEarlyLeavesTheQueuedBlocksToPlayOrBeReset) {
  std::unique_ptr<SongSession> session = open_session(embedded_song());
  ASSERT_TRUE(session);
  open({.play_ms = 50});
  int blocks = 0;
  PlayOptions options;
  options.context = &blocks;
  options.block_queued = [](void* context, const BlockReport& report) {
    EXPECT_EQ(report.bytes_total, 1837u * 86 * 64 * 4);
    EXPECT_GE(report.render_microseconds, 0);
    return ++*static_cast<int*>(context) < 3;
  };

  EXPECT_EQ(play_session(stream_, *session, options), PlayOutcome::Stopped);
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(fake_device_log().block_lengths.size(), 3u);
  close_stream(stream_);
  EXPECT_EQ(fake_device_log().resets, 1);
  EXPECT_EQ(fake_device_log().closes, 1);
}

TEST_F(StreamTest, CallbackReleasesTheSemaphoreOnlyForFinishedBlocks) {
  open({.finish_limit = 0});
  const auto instance = reinterpret_cast<DeviceParam>(&stream_);
  // The initial count lets one wait pass.
  ASSERT_TRUE(wait_semaphore(stream_.semaphore, 0));
  on_block_done(stream_.device, kDeviceOpened, instance, 0, 0);
  on_block_done(stream_.device, kDeviceClosed, instance, 0, 0);
  EXPECT_FALSE(wait_semaphore(stream_.semaphore, 0));
  on_block_done(stream_.device, kBlockDone, instance, 0, 0);
  on_block_done(stream_.device, kBlockDone, instance, 0, 0);
  EXPECT_TRUE(wait_semaphore(stream_.semaphore, 0));
  EXPECT_TRUE(wait_semaphore(stream_.semaphore, 0));
  EXPECT_FALSE(wait_semaphore(stream_.semaphore, 0));
}

TEST_F(StreamTest, FreshHeadersCountAsPlayed) {
  open({});
  EXPECT_EQ(count_done_blocks(stream_), 2);
  EXPECT_EQ(queued_milliseconds(stream_), 0u);
  EXPECT_TRUE(wait_until_played(stream_, 1000, 0));
}

TEST(StreamOpen, FailedOpeningReportsTheDeviceAndClosesCleanly) {
  script_fake_device({.fail_open = true});
  AudioStream stream;
  clear_stream(stream);
  DeviceError error{};
  EXPECT_EQ(open_stream(stream, &error), 1);
  EXPECT_STREQ(error.text, "fake: no device here");
  close_stream(stream);
  EXPECT_EQ(stream.device, nullptr);
  EXPECT_EQ(stream.semaphore, nullptr);
  EXPECT_EQ(stream.buffer, nullptr);
  EXPECT_EQ(fake_device_log().opens, 0);
  EXPECT_EQ(fake_device_log().closes, 0);
}

}  // namespace
}  // namespace pellowin
