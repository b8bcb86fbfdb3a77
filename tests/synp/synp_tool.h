// Runs the built synp tool in a scratch folder for end-to-end tests, and the songs those tests feed it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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

namespace pellowin::test {

// A one-instrument song of one order entry at a fast tempo: 6615000 / (3000 * 60) = 36
// frames per row, 2304 frames in all. Channel 0 plays two notes, a note off and a retrigger.
inline std::vector<std::uint8_t> short_song() {
  return minimal_song([](SongBytes& s) { s.oscillator(5, 0); },
                      [](SongBytes& s) {
                        s.u8s({0, 1, 0, 0}).u8s({8, 1, 7, 0}).u8s({16, 2}).u8s({24, 1, 255, 0});
                      },
                      3000, 1);
}

// Three blocks at 600 bpm, speed 2 (367 frames per row, 23488 frames): two full
// blocks of 11028 frames and a last one of 1432. A phase-modulated sine under a
// LowPass on channel 0 and an LFO-driven saw on channel 1, which sends to a reverb;
// a volume slide and a pitch slide.
inline std::vector<std::uint8_t> three_block_song() {
  SongBytes s;
  s.tag("SYNP").i32(600).i32(2).tag("INST").i32(2);
  s.instrument_header();
  s.processor(26, 1, {0.4f, 0.3f, 0.5f, 0.0f, 1.0f});  // LowPass over
  s.oscillator(5, 2, 3);                               //   a Sine whose second input is
  s.oscillator(5, 0, 2, 7);                            //     another Sine
  s.instrument_header();
  s.arithmetic(19, 3);                 // Multiply of
  s.oscillator(2, 0, 2, 0, 10, 0.5f);  //   a Saw and
  s.lfo(13, 0, 0.5f, 4, 100.25f);      //   a unipolar LfoSine
  s.tag("CHAN");
  s.f32(0.7f).f32(0.25f).f32(0.0f).i32(-1);
  s.f32(0.5f).f32(0.75f).f32(0.5f).i32(0);
  for (int c = 2; c < 32; ++c) s.f32(0.0f).f32(0.5f).f32(0.0f).i32(-1);
  s.tag("SFX ").i32(1);
  s.effect(7, 1.0f, 0.5f, {0.6f, 0.5f, 0.3f}).end_chain();
  for (int b = 1; b < 8; ++b) s.end_chain();
  s.effect(5, 1.0f, 0.546875f).end_chain();
  s.tag("PAT ").i32(1).i32(2);
  s.u8s({0, 1, 3, 0}).u8s({20, 4}).u32(975).u8s({40, 2}).u8(255);           // note, slide, off
  s.u8s({0, 1, 12, 1}).u8s({32, 3}).u32(195).u8s({48, 1, 255, 1}).u8(255);  // note, slide, retrigger
  s.tag("PORD").i32(1).u32(0);
  return s.bytes();
}

// An odd but loadable file: other bytes in every tag but the instrument list's end,
// an instrument list cut short by "CHAN", and bytes after the order list.
inline std::vector<std::uint8_t> odd_song() {
  SongBytes s;
  s.tag("snyp").i32(240).i32(4).tag("inst").i32(3);
  s.tag("amp_").envelope(-1, 1.0f, 0.01f, 0.001f, 0.0005f, 0.9f, 0.4f);
  s.tag("filt").envelope(-1, 0.0f, 0.002f, 0.001f, 0.0002f, 0.0f, 0.0f).tag("dag_");
  s.oscillator(3, 0, 4, 0, 0, 1, 12345.0f);  // a frequency that loading recomputes
  s.tag("AMP ").envelope(-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f);
  s.tag("FILT").envelope(-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 0.0f, 0.0f).tag("CHAN");
  s.channels(0.5f);
  s.tag("sfx_").i32(0);
  for (int b = 0; b < 8; ++b) s.tag("FILT").u8(255);
  s.tag("fx__").u8(6).f32(1.0f).f32(0.5f).zeros(64).tag("end_").u8(255);
  s.tag("pat_").i32(1).i32(1).u8s({5, 1, 20, 0, 5, 1, 22, 0, 2, 2}).u8(255);  // row 5 twice, then row 2
  s.tag("pord").i32(2).u32(0).u32(0);
  s.u8s({0x0a, 0xff, 0x00});
  return s.bytes();
}

// What render_song produces for the song, as little-endian bytes, left then right.
inline std::vector<std::uint8_t> rendered_bytes(std::span<const std::uint8_t> song_bytes, std::uint64_t frames) {
  LoadError error;
  SongHandle song(load_song(song_bytes, &error));
  EXPECT_TRUE(song) << describe(error);
  std::vector<std::uint8_t> bytes;
  if (!song) return bytes;
  render_song(*song, frames, [&](std::span<const std::int16_t> samples) {
    synp::append_pcm16_le(samples, bytes);
    return true;
  });
  return bytes;
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch folder for one test and the tool run inside it.
class SynpTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "synp_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void write_file(const std::string& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void write_text(const std::string& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  static std::vector<std::uint8_t> read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string read_text(const std::string& p) {
    const std::vector<std::uint8_t> bytes = read_file(p);
    return std::string(bytes.begin(), bytes.end());
  }

  // Runs `synp ARGS` through the shell (paths here hold no shell metacharacters),
  // with `env` (NAME=value words) in front and standard input from /dev/null.
  ToolRun synp(const std::string& args, const std::string& env = "") const {
    return shell(env + " " + std::string(PELLOWIN_SYNP_BINARY) + " " + args + " < /dev/null");
  }

  // Runs a shell command line with its standard output and error captured.
  ToolRun shell(const std::string& command_line) const {
    const std::string out_path = path("stdout.txt");
    const std::string err_path = path("stderr.txt");
    const std::string command = "( " + command_line + " ) > " + out_path + " 2> " + err_path;
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_text(out_path);
    run.err = read_text(err_path);
    return run;
  }

  std::filesystem::path dir_;
};

// One line of text: non-empty, a single line end, at the end.
inline bool is_one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

}  // namespace pellowin::test
