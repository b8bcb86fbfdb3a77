// End to end: the built synp tool renders SYNP files exactly as render_song does, and fails cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequencer/song_render.h"
#include "song/song_loader.h"
#include "support/song_bytes.h"
#include "synp/song_file.h"

namespace pellowin {
namespace {

namespace fs = std::filesystem;

// A one-instrument song of one order entry at a fast tempo: 6615000 / (3000 * 60) = 36
// frames per row, 2304 frames in all. Channel 0 plays two notes, a note off and a retrigger.
std::vector<std::uint8_t> fixture_song() {
  return test::minimal_song(
      [](test::SongBytes& s) { s.oscillator(5, 0); },
      [](test::SongBytes& s) {
        s.u8s({0, 1, 0, 0}).u8s({8, 1, 7, 0}).u8s({16, 2}).u8s({24, 1, 255, 0});
      },
      3000, 1);
}

struct ToolRun {
  int status = -1;
  std::string err;
};

class SynpRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "synp_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static void write_file(const std::string& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<std::uint8_t> read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs synp with the arguments (paths here contain no shell metacharacters).
  ToolRun synp(const std::string& args) const {
    const std::string err_path = path("stderr.txt");
    const std::string command = std::string(PELLOWIN_SYNP_BINARY) + " " + args + " 2> " + err_path;
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<std::uint8_t> err = read_file(err_path);
    run.err.assign(err.begin(), err.end());
    return run;
  }

  // What render_song produces for the song, as little-endian bytes, left then right.
  static std::vector<std::uint8_t> expected_bytes(const std::vector<std::uint8_t>& song_bytes, std::uint64_t frames) {
    LoadError error;
    SongHandle song(load_song(song_bytes, &error));
    EXPECT_TRUE(song) << describe(error);
    std::vector<std::uint8_t> bytes;
    if (!song) return bytes;
    render_song(*song, frames, [&](std::span<const std::int16_t> samples) {
      for (const std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
      }
      return true;
    });
    return bytes;
  }

  fs::path dir_;
};

TEST_F(SynpRender, WritesTheWholeSongAsRenderSongDoes) {
  const std::vector<std::uint8_t> song = fixture_song();
  write_file(path("song.synp"), song);
  const ToolRun run = synp("render " + path("song.synp") + " -o " + path("out.raw"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::uint8_t> out = read_file(path("out.raw"));
  EXPECT_EQ(out.size(), 36u * 64u * 1u * 4u);
  EXPECT_EQ(out, expected_bytes(song, ~0ull));
}

TEST_F(SynpRender, FramesOptionRendersTheFirstFrames) {
  const std::vector<std::uint8_t> song = fixture_song();
  write_file(path("song.synp"), song);
  const ToolRun run = synp("render " + path("song.synp") + " --frames 1000 -o " + path("out.raw"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> out = read_file(path("out.raw"));
  EXPECT_EQ(out.size(), 4000u);
  EXPECT_EQ(out, expected_bytes(song, 1000));

  // More frames than the song has: the song once through.
  ASSERT_EQ(synp("render " + path("song.synp") + " --frames 99999 -o " + path("long.raw")).status, 0);
  EXPECT_EQ(read_file(path("long.raw")).size(), 36u * 64u * 4u);
}

TEST(PcmBytes, AreLittleEndianLeftThenRight) {
  const std::int16_t samples[] = {1, -2, 0x1234, -32768, 32767};
  std::vector<std::uint8_t> bytes{0xaa};
  synp::append_pcm16_le(samples, bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xaa, 0x01, 0x00, 0xfe, 0xff, 0x34, 0x12, 0x00, 0x80, 0xff, 0x7f}));
}

TEST_F(SynpRender, ABadSongFailsWithTheLoadersMessage) {
  std::vector<std::uint8_t> song = fixture_song();
  song.erase(song.end() - 3, song.end());  // the last order entry is cut short
  write_file(path("bad.synp"), song);
  LoadError error;
  ASSERT_EQ(load_song(song, &error), nullptr);

  const ToolRun run = synp("render " + path("bad.synp") + " -o " + path("out.raw"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "synp: " + path("bad.synp") + ": " + describe(error) + "\n");
  EXPECT_FALSE(fs::exists(path("out.raw")));
}

TEST_F(SynpRender, UnreadableInputAndUnwritableOutputFailWithOneLine) {
  write_file(path("song.synp"), fixture_song());
  const struct {
    std::string args;
    std::string names;
  } cases[] = {
      {"render " + path("missing.synp") + " -o " + path("out.raw"), path("missing.synp")},
      {"render " + path("song.synp") + " -o " + path("no/such/dir/out.raw"), path("no/such/dir/out.raw")},
  };
  for (const auto& c : cases) {
    const ToolRun run = synp(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.rfind("synp: " + c.names + ": ", 0), 0u) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST_F(SynpRender, UsageErrorsExitWithTwo) {
  EXPECT_EQ(synp("render").status, 2);
  EXPECT_EQ(synp("render " + path("song.synp")).status, 2);  // no -o
  EXPECT_EQ(synp("render x -o y --frames -5").status, 2);
  EXPECT_EQ(synp("render x -o y --frames 0x10").status, 2);
  EXPECT_EQ(synp("render x -o y --frames 18446744073709551616").status, 2);
}

}  // namespace
}  // namespace pellowin
