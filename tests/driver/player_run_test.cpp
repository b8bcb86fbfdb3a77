/*
 * Runs the whole player against a scripted fake audio device and checks its exit status, its two
 * output streams and what the device saw. Each test scripts the device first, then calls run(),
 * then reads the device log, which is shared state outside the tests. The good run is compared
 * byte for byte with a separate rendering of the same song; the faulty runs must print one error
 * line and leave nothing open.
 */
#include "driver/player_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "audio/fake_device.h"
#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

namespace pellowin {
namespace {

using test::fake_device_log;
using test::FakeDeviceScript;
using test::script_fake_device;

constexpr PlayerTiming kQuickTiming{.look_interval_ms = 10, .stall_margin_ms = 100};

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Both streams are captured around the call alone, so a test sees just what the player wrote.
RunResult run(std::span<const std::uint8_t> song_data) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_player(song_data, kQuickTiming);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  return {status, out, err};
}

// The banner as puts writes it: five lines, the last one empty.
const std::string kBannerLines = "\n Pellowin\n Darvek / Tollmire\n Quorvale 2010\n\n";

TEST(RunPlayer, PlaysTheSongAndSucceeds) {
  script_fake_device({});
  const RunResult r = run(embedded_song());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBannerLines);
  EXPECT_EQ(r.err, "");

  // The song is loaded a second time here, so the expected bytes come from the renderer directly
  // and not through the player.
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song);
  std::vector<std::uint8_t> expected;
  render_song(*song, song_length_frames(*song), [&](std::span<const std::int16_t> samples) {
    // The device log holds bytes, so the 16-bit samples are appended in their memory order.
    const auto* p = reinterpret_cast<const std::uint8_t*>(samples.data());
    expected.insert(expected.end(), p, p + samples.size_bytes());
    return true;
  });
  EXPECT_TRUE(fake_device_log().played == expected);
  EXPECT_EQ(fake_device_log().opens, 1);
  EXPECT_EQ(fake_device_log().closes, 1);
  EXPECT_EQ(fake_device_log().prepared, 0);
}

// One fault, either in the device's script or in the song data, with the traces it must leave.
struct FaultCase {
  const char* name;
  FakeDeviceScript device;
  bool bad_song;
  std::vector<const char*> error_words;  // each must appear in the one error line
  int opens;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RunPlayerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RunPlayerFault, ReportsOneLineAndFails) {
  const FaultCase& c = GetParam();
  script_fake_device(c.device);
  // Six bytes and then the end, too short to load. The span passed to run() only points at them,
  // so the vector must outlive the call.
  const std::vector<std::uint8_t> truncated = {'S', 'Y', 'N', 'P', 120, 0};
  const RunResult r = run(c.bad_song ? std::span<const std::uint8_t>(truncated) : embedded_song());

  EXPECT_EQ(r.status, 1);
  // The banner is expected in full for a fault too, even when the song does not load.
  EXPECT_EQ(r.out, kBannerLines);
  // Needed before the next check: on an empty string find gives npos and size() - 1 wraps round to
  // the same value, so that check would pass.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(r.err.rfind("pellowin: ", 0), 0u) << r.err;
  for (const char* word : c.error_words) EXPECT_NE(r.err.find(word), std::string::npos) << word << " in " << r.err;
  // Whatever was opened is closed again, with no header left prepared.
  EXPECT_EQ(fake_device_log().opens, c.opens);
  EXPECT_EQ(fake_device_log().closes, c.opens);
  EXPECT_EQ(fake_device_log().prepared, 0);
}

// An open that fails is not counted, and a song that does not load must leave the device
// untouched, hence the two cases with 0 opens. The names become test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, RunPlayerFault,
    ::testing::Values(
        FaultCase{"device_does_not_open", {.fail_open = true}, false,
                  {"cannot open the audio output device", "fake: no device here", "synp render"}, 0},
        FaultCase{"device_stalls_while_playing", {.finish_limit = 3}, false, {"stopped playing"}, 1},
        FaultCase{"device_stalls_on_the_last_block", {.finish_limit = 916}, false, {"stopped playing"}, 1},
        FaultCase{"song_does_not_load", {}, true, {"cannot load the song", "at byte"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellowin
