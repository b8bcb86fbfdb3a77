// synp play at a terminal, driven through tmux: keys, the display, --watch, and what reaches an ALSA file capture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "sequencer/song_update.h"
#include "songtext/song_source.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using Clock = std::chrono::steady_clock;
using test::SynpTool;
using test::ToolRun;

constexpr std::size_t kBlockBytes = 11028 * 4;
// 1470 frames a row, 94080 a position (2.1 s); 16 positions. Channel 0 holds one
// note through every position, channel 1 plays a saw riff, channel 2 a bell of its own.
constexpr std::size_t kPositionBytes = 94080 * 4;
constexpr const char* kSong = R"(song bpm=150 speed=2
instrument 0 "pad"
  amp    attack=0.001 decay=0.0001 release=0.001 peak=1 sustain=0.7
  Sine octave=3
instrument 1 "riff"
  amp    attack=0.01 decay=0.0005 release=0.002 peak=1 sustain=0.3
  LowPass p0=0.3 p1=0.5 p2=0.5 p4=1
    first: Saw octave=4
instrument 2 "bell"
  amp    attack=0.05 decay=0.0002 release=0.0005 peak=1 sustain=0.2
  Sine octave=3
channel 0 volume=0.5 pan=0.5
channel 1 volume=0.4 pan=0.3
channel 2 volume=0.4 pan=0.7 send_level=0.3 send_bus=0
bus 0
  Reverb p0=0.8 p1=0.5 p2=0.5 p3=1 p4=1
bus 8
  SoftClip pan=0.546875
pattern 0 channels=3
00  | A-4 00 | C-5 01 | E-6 02
08  | ...    | E-5 01 | ...
16  | ...    | G-5 01 | B-6 02
24  | ...    | E-5 01 | ...
32  | ...    | A-5 01 | C-7 02
40  | ...    | off    | ...
48  | ...    | D-5 01 | G-6 02
pattern 1 channels=3
00  | F-5 00 | F-5 01 | A-6 02
12  | ...    | C-6 01 | ...
24  | ...    | A-5 01 | F-6 02
36  | ...    | off    | ...
order 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1
)";

// The ALSA "default" device writes what it plays into a FIFO, which a reader thread
// drains at twice real time: the player is paced like a sound card, a little faster.
class PacedCapture {
 public:
  void start(const std::string& fifo) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd_, 0);
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  ~PacedCapture() { stop(); }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return bytes_.size();
  }
  std::vector<std::uint8_t> bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  void run() {
    std::vector<std::uint8_t> chunk(17640);
    auto next = Clock::now();
    while (true) {
      const ssize_t got = read(fd_, chunk.data(), chunk.size());
      if (got > 0) {
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + got);
      } else if (stopping_) {
        return;
      }
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
      if (Clock::now() > next + std::chrono::milliseconds(200)) next = Clock::now();
    }
  }
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
};

class SynpLive : public SynpTool {
 protected:
  void SetUp() override {
    SynpTool::SetUp();
    if (std::system("command -v tmux > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "SKIPPED: tmux is missing (scripts/install-deps installs it); the terminal tests did not run";
    }
    socket_ = "synp_live_" + std::to_string(getpid()) + "_" + dir_.filename().string();
    write_text(path("asound.conf"), "pcm.!default { type file slave { pcm { type null } } file \"" + path("fifo") +
                                        "\" format \"raw\" }\n");
    write_text(path("song.song"), kSong);
  }
  void TearDown() override {
    if (!socket_.empty()) {
    std::system(("tmux -L " + socket_ + " kill-server > /dev/null 2>&1").c_str());
  }
    capture_.stop();
    SynpTool::TearDown();
  }

  // Starts `synp play ARGS` in a tmux pane of 80 columns, with the terminal's settings
  // noted before and after and the exit status written down.
  void start(const std::string& args) {
    capture_.start(path("fifo"));
    // The pane's shell outlives a Ctrl-C to write down the status.
    const std::string inner = "trap : INT; stty -g > " + path("before.txt") + "; ALSA_CONFIG_PATH=" + path("asound.conf") + " " +
                              PELLOWIN_SYNP_BINARY + " play " + args + "; echo $? > " + path("status.tmp") +
                              "; stty -g > " + path("after.txt") + "; mv " + path("status.tmp") + " " +
                              path("status.txt") + "; sleep 600";
    write_text(path("pane.sh"), inner + "\n");
    ASSERT_EQ(std::system(("tmux -L " + socket_ + " new-session -d -s live -x 80 -y 40 'sh " + path("pane.sh") + "'")
                              .c_str()),
              0);
  }

  void keys(const std::string& tmux_keys) {
    std::system(("tmux -L " + socket_ + " send-keys -t live " + tmux_keys).c_str());
  }

  std::string screen() {
    const ToolRun run = shell("tmux -L " + socket_ + " capture-pane -p -t live");
    return run.out;
  }

  // Waits up to `seconds` for the condition; false when it never held.
  static bool wait_until(const std::function<bool()>& condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool captured_at_least(std::size_t bytes, double seconds = 20) {
    return wait_until([&] { return capture_.size() >= bytes; }, seconds);
  }
  bool screen_shows(const std::string& text, double seconds = 10) {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, seconds);
  }
  static void pause_for(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  }

  // The exit status once the player has ended, -1 when it did not within 20 s.
  int exit_status() {
    if (!wait_until([&] { return std::filesystem::exists(path("status.txt")); }, 20)) return -1;
    return std::stoi(read_text(path("status.txt")));
  }
  bool terminal_restored() { return read_text(path("before.txt")) == read_text(path("after.txt")); }

  // The whole song rendered with ARGS.
  std::vector<std::uint8_t> render(const std::string& song, const std::string& args = "") {
    const ToolRun run = synp("render " + song + " -q -o " + path("ref.raw") + " " + args);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file(path("ref.raw"));
  }

  // Where `a` and `b` first differ, or the shorter length.
  static std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }

  // `bytes` bytes of the song `text` played from its start in blocks, taking in the songs of
  // `updates` at their byte offsets (block starts) as the watching player does.
  static std::vector<std::uint8_t> play_with_updates(const std::string& text,
                                                     const std::vector<std::pair<std::size_t, std::string>>& updates,
                                                     std::size_t bytes) {
    const auto compiled = [](const std::string& source) {
      std::vector<std::uint8_t> out;
      SourceError error;
      EXPECT_TRUE(build_song_source(source, out, &error)) << describe(error);
      return out;
    };
    std::unique_ptr<SongSession> session = open_song_session(compiled(text), nullptr, Residency::OnDemand);
    std::vector<std::uint8_t> out;
    std::vector<std::int16_t> block(2 * 11028);
    std::size_t next_update = 0;
    while (session && out.size() < bytes) {
      if (next_update < updates.size() && updates[next_update].first == out.size()) {
        EXPECT_TRUE(update_session(*session, compiled(updates[next_update].second)));
        ++next_update;
      }
      const std::size_t got = render_session(*session, block.data(), 11028);
      if (got == 0) break;
      const auto* pcm = reinterpret_cast<const std::uint8_t*>(block.data());
      out.insert(out.end(), pcm, pcm + 4 * got);
    }
    return out;
  }

  std::string socket_;
  PacedCapture capture_;
};

TEST_F(SynpLive, PauseHoldsTheOutputAndQuitRestoresTheTerminal) {
  start(path("song.song"));
  ASSERT_TRUE(captured_at_least(4 * kBlockBytes));
  ASSERT_TRUE(screen_shows("order 0/15"));
  keys("Space");
  ASSERT_TRUE(screen_shows("PAUSED"));
  pause_for(1.5);  // what was queued before the key plays out
  const std::size_t held = capture_.size();
  pause_for(1.5);
  EXPECT_EQ(capture_.size(), held) << "the output went on while paused";
  keys("Space");
  EXPECT_TRUE(captured_at_least(held + 2 * kBlockBytes, 5)) << "playing did not resume";
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  EXPECT_TRUE(terminal_restored());
  capture_.stop();
  // A pause changes nothing of what is played.
  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::vector<std::uint8_t> whole = render(path("song.song"));
  ASSERT_LE(got.size(), whole.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

TEST_F(SynpLive, CtrlCRestoresTheTerminal) {
  start(path("song.song") + " --pattern");
  ASSERT_TRUE(captured_at_least(2 * kBlockBytes));
  // The pattern as the source writes it, under the meters.
  EXPECT_TRUE(screen_shows("#   | ch0    | ch1    | ch2")) << screen();
  // Rows 48 of pattern 0 and 24 of pattern 1 come round in every pass of the song.
  EXPECT_TRUE(screen_shows("48  | ...    | D-5 01 | G-6 02", 10) || screen_shows("24  | ...    | A-5 01 | F-6 02", 10))
      << screen();
  // The pattern takes the pane's height: 40 lines leave 32 rows (blank beyond row 63) under the meters.
  const std::string shown = screen();
  const std::size_t head = shown.find("#   | ch0");
  const std::size_t status = shown.find(" ? keys   q quit");
  ASSERT_LT(head, status) << shown;
  const auto rows = std::count(shown.begin() + static_cast<std::ptrdiff_t>(head),
                               shown.begin() + static_cast<std::ptrdiff_t>(status), '\n') - 1;
  EXPECT_EQ(rows, 32) << shown;
  keys("C-c");
  EXPECT_EQ(exit_status(), 130);
  EXPECT_TRUE(terminal_restored());
}

TEST_F(SynpLive, AMuteKeyRemovesTheChannelFromTheNextBlockOn) {
  start(path("song.song"));
  ASSERT_TRUE(captured_at_least(3 * kBlockBytes));
  keys("2");  // channel 1
  ASSERT_TRUE(screen_shows(" 1 2 M"));
  const std::size_t at_key = capture_.size();
  ASSERT_TRUE(captured_at_least(at_key + 6 * kBlockBytes));
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  capture_.stop();

  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::vector<std::uint8_t> plain = render(path("song.song"));
  const std::vector<std::uint8_t> muted = render(path("song.song"), "--mute 1");
  ASSERT_LE(got.size(), plain.size());
  // Up to a block's start the song as it is, from there the render with --mute 1:
  // the muted channel's voices played on all the while.
  const std::size_t split = first_difference(got.data(), plain.data(), got.size()) / kBlockBytes * kBlockBytes;
  ASSERT_LT(split, got.size()) << "the mute was never heard";
  EXPECT_TRUE(std::equal(got.begin() + split, got.end(), muted.begin() + split))
      << "differs from the render with --mute 1 after byte " << split;
}

TEST_F(SynpLive, TheLoopKeyRepeatsThePositionFromItsStart) {
  start(path("song.song") + " --from 2");
  ASSERT_TRUE(captured_at_least(2 * kBlockBytes));
  keys("l");
  ASSERT_TRUE(screen_shows("loop 2-2"));
  ASSERT_TRUE(captured_at_least(3 * kPositionBytes + kBlockBytes, 30));
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  capture_.stop();
  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::vector<std::uint8_t> once = render(path("song.song"), "--from 2 --to 2");
  ASSERT_EQ(once.size(), kPositionBytes);
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(std::equal(once.begin(), once.end(), got.begin() + pass * kPositionBytes)) << "pass " << pass;
  }
}

TEST_F(SynpLive, WatchTakesInSavesAndKeepsPlayingThroughABrokenOne) {
  const std::string song = path("song.song");
  const auto save = [&](const std::string& text) {
    write_text(path("saving.tmp"), text);
    std::filesystem::rename(path("saving.tmp"), song);
  };
  const std::string second = std::regex_replace(std::string(kSong), std::regex("channel 0 volume=0.5"),
                                                "channel 0 volume=0.25");
  const std::string third = std::regex_replace(std::string(kSong), std::regex("channel 0 volume=0.5"),
                                               "channel 0 volume=0.1");
  start("--watch " + song);
  ASSERT_TRUE(captured_at_least(3 * kBlockBytes));
  save(std::string(kSong) + "# only a comment more\n");  // the same bytes: nothing changes
  ASSERT_TRUE(screen_shows("saved: the song is the same"));
  save(second);
  ASSERT_TRUE(screen_shows("took in the saved song at order"));
  pause_for(1);
  save(std::regex_replace(second, std::regex("octave=4"), "octave=banana"));
  ASSERT_TRUE(screen_shows("the last good version plays on")) << screen();
  EXPECT_NE(screen().find(" 8:23: octave"), std::string::npos) << screen();  // LINE:COLUMN: what is wrong
  pause_for(1);
  const std::size_t before_fix = capture_.size();
  save(third);
  ASSERT_TRUE(screen_shows("took in the saved song at order"));
  ASSERT_TRUE(captured_at_least(capture_.size() + 4 * kBlockBytes));
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  capture_.stop();

  // The capture in three runs: the first song, then from a block's start the second one taken in
  // where the first played (its notes sounding on), then from a later block's start the third.
  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::string versions[] = {kSong, second, third};
  std::vector<std::pair<std::size_t, std::string>> updates;  // from which byte, what song
  for (int v = 1; v <= 3; ++v) {
    const std::vector<std::uint8_t> expected = play_with_updates(kSong, updates, got.size());
    const std::size_t n = std::min(got.size(), expected.size());
    const std::size_t same = first_difference(got.data(), expected.data(), n);
    if (v == 3) {
      EXPECT_EQ(same, n) << "the third version differs from the capture after byte " << same;
      break;
    }
    ASSERT_LT(same, n) << "version " << v - 1 << " never gave way";
    const std::size_t next = same / kBlockBytes * kBlockBytes;
    ASSERT_GT(next, updates.empty() ? 0 : updates.back().first) << "version " << v - 1 << " did not play";
    if (v == 2) {
      EXPECT_GT(next, before_fix) << "the broken save stopped the second version";
    }
    updates.emplace_back(next, versions[v]);
  }
}

}  // namespace
}  // namespace pellowin

namespace pellowin {
namespace {

TEST_F(SynpLive, WatchPlaysTheSectionAgainAtItsEnd) {
  start("--watch --from 15 " + path("song.song"));
  ASSERT_TRUE(captured_at_least(2 * kPositionBytes + kBlockBytes, 30));
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  capture_.stop();
  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::vector<std::uint8_t> once = render(path("song.song"), "--from 15");
  ASSERT_EQ(once.size(), kPositionBytes);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(std::equal(once.begin(), once.end(), got.begin() + pass * kPositionBytes)) << "pass " << pass;
  }
}

TEST_F(SynpLive, WatchStartedOnABrokenFileWaitsForAGoodSave) {
  const std::string song = path("song.song");
  write_text(song, std::regex_replace(std::string(kSong), std::regex("octave=4"), "octave=banana"));
  start("--watch " + song);
  // The whole message, which the terminal wraps at its width: read with the wrapped lines joined.
  ASSERT_TRUE(wait_until(
      [&] {
        return shell("tmux -L " + socket_ + " capture-pane -p -J -t live")
                   .out.find("synp: " + song + ": 8:23: octave: expected a number, found 'banana'\n") != std::string::npos;
      },
      10))
      << screen();
  ASSERT_TRUE(screen_shows("waiting for a save that compiles (q quits)")) << screen();
  pause_for(1);
  EXPECT_EQ(capture_.size(), 0u) << "a broken song played";
  write_text(path("saving.tmp"), kSong);
  std::filesystem::rename(path("saving.tmp"), song);
  ASSERT_TRUE(screen_shows("order 0/15")) << screen();
  ASSERT_TRUE(captured_at_least(3 * kBlockBytes));
  keys("q");
  EXPECT_EQ(exit_status(), 0);
  EXPECT_TRUE(terminal_restored());
  capture_.stop();
  const std::vector<std::uint8_t> got = capture_.bytes();
  const std::vector<std::uint8_t> whole = render(song);
  ASSERT_LE(got.size(), whole.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

}  // namespace
}  // namespace pellowin
