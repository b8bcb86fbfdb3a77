// `synp play` on a real ALSA client path without sound hardware: the "default" device writes what it plays to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dsp/noise_table.h"
#include "song/embedded_song.h"
#include "synp_tool.h"

extern char** environ;

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

class SynpPlay : public SynpTool {
 protected:
  void SetUp() override {
    SynpTool::SetUp();
    fill_noise_table();
    // Only this file is read: nothing of the system's ALSA configuration takes part.
    // The null device takes frames as fast as they come, so a song plays in no time.
    write_text(path("capture.conf"), "pcm.!default { type file slave { pcm { type null } } file \"" +
                                         path("capture.raw") + "\" format \"raw\" }\n");
    write_text(path("none.conf"), "pcm.!default { type hw card 31 device 0 }\n");
  }
  std::string capture_env() const { return "ALSA_CONFIG_PATH=" + path("capture.conf"); }
};

TEST_F(SynpPlay, TheDeviceReceivesExactlyTheRender) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> song;
  } songs[] = {
      {"shorter than a block", test::short_song()},
      {"two full blocks and a short one", test::three_block_song()},
  };
  for (const auto& s : songs) {
    write_file(path("song.synp"), s.song);
    std::filesystem::remove(path("capture.raw"));
    const ToolRun run = synp("play " + path("song.synp"), capture_env());
    ASSERT_EQ(run.status, 0) << s.name << ": " << run.err;
    // Not on a terminal: no display at all.
    EXPECT_EQ(run.out + run.err, "") << s.name;
    EXPECT_TRUE(read_file(path("capture.raw")) == test::rendered_bytes(s.song, ~0ull)) << s.name;
  }

  const ToolRun builtin = synp("play", capture_env());
  ASSERT_EQ(builtin.status, 0) << builtin.err;
  EXPECT_TRUE(read_file(path("capture.raw")) == test::rendered_bytes(embedded_song(), ~0ull));
}

TEST_F(SynpPlay, WithoutADeviceOneLineAndStatusOne) {
  write_file(path("song.synp"), test::short_song());
  const ToolRun run = synp("play " + path("song.synp"), "ALSA_CONFIG_PATH=" + path("none.conf"));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::is_one_line(run.err)) << run.err;
  EXPECT_EQ(run.err.rfind("synp: cannot open the audio output device: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

TEST_F(SynpPlay, OnATerminalShowsTimeOrderAndRow) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is missing";
  write_file(path("song.synp"), test::three_block_song());
  const ToolRun run = shell(capture_env() + " script -qec '" + std::string(PELLOWIN_SYNP_BINARY) + " play " +
                            path("song.synp") + "' /dev/null");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.rfind("playing " + path("song.synp") + ": 0:00.5, 1 orders at 600 bpm, speed 2", 0), 0u) << run.out;
  // The last state drawn: the whole song played, order 0 of 0, its last row, over the lines drawn before.
  EXPECT_NE(run.out.find("\033[4A 0:00.5 / 0:00.5   order 0/0   pattern 0   row 63\033[K"), std::string::npos)
      << run.out;
  // The terminal gets its cursor back.
  EXPECT_NE(run.out.rfind("\033[?25h"), std::string::npos) << run.out;
  EXPECT_TRUE(read_file(path("capture.raw")) == test::rendered_bytes(test::three_block_song(), ~0ull));
  const ToolRun quiet = shell(capture_env() + " script -qec '" + std::string(PELLOWIN_SYNP_BINARY) + " play --quiet " +
                              path("song.synp") + "' /dev/null");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

// Starts synp with the environment plus `extra`, standard error into `err_path`.
pid_t spawn_synp(const std::vector<std::string>& args, const std::string& extra, const std::string& err_path) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(extra);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_strings{PELLOWIN_SYNP_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST_F(SynpPlay, InterruptStopsCleanlyWithStatus130) {
  // 128 order entries at 1 bpm: 110250 frames per row, over five hours. The capture
  // device takes blocks as fast as they come, and one voice renders far faster than real
  // time (the whole song in well under a minute), so the interrupt must follow the first
  // blocks at once: the capture is watched by its size, not by reading it.
  test::SongBytes s;
  std::vector<std::uint8_t> bytes = test::minimal_song([](test::SongBytes& t) { t.oscillator(5, 0); },
                                                       [](test::SongBytes& t) {
                                                         t.u8s({0, 1, 0, 0});
                                                       },
                                                       1, 1);
  bytes.erase(bytes.end() - 8, bytes.end());
  s.append(bytes).i32(128);
  for (int i = 0; i < 128; ++i) s.u32(0);
  write_file(path("long.synp"), s.bytes());

  const pid_t pid = spawn_synp({"play", path("long.synp")}, capture_env(), path("err.txt"));
  ASSERT_GT(pid, 0);
  // Let it play a few blocks, then interrupt as Ctrl-C would.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto captured_bytes = [&] {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(path("capture.raw"), missing);
    return missing ? std::uintmax_t{0} : size;
  };
  while (captured_bytes() < 4u * 11028u * 3u && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_EQ(read_text(path("err.txt")), "");

  // What reached the device is the start of the song.
  const std::vector<std::uint8_t> captured = read_file(path("capture.raw"));
  ASSERT_GE(captured.size(), 4u * 11028u * 3u);
  ASSERT_EQ(captured.size() % 4u, 0u);
  const std::uint64_t frames = captured.size() / 4;
  ASSERT_LT(frames, 110250ull * 64 * 128);
  EXPECT_TRUE(captured == test::rendered_bytes(s.bytes(), frames));
}

}  // namespace
}  // namespace pellowin
