// `synp render`: the samples the player streams, into raw, WAV and FLAC files, whole or the first frames.
#include <gtest/gtest.h>

#if defined(PELLOWIN_HAVE_SNDFILE)
#include <sndfile.h>
#endif

#include "dsp/noise_table.h"
#include "song/embedded_song.h"
#include "synp/pcm_output.h"
#include "synp/progress_display.h"
#include "synp_tool.h"

namespace pellowin {
namespace {

using test::SynpTool;
using test::ToolRun;

// Runs the render command on songs written to files and compares what it writes, byte for byte,
// with test::rendered_bytes for the same song and frame limit. Raw output is checked first; WAV
// and FLAC files are then decoded back to the same little-endian bytes, in builds that have
// libsndfile. The last tests call the helpers for sample bytes, file formats and status text
// directly, without starting the tool.
class SynpRender : public SynpTool {
 protected:
  // The tool runs as a process of its own, so this fills only the test process's noise table,
  // before a test body asks for rendered bytes.
  void SetUp() override {
    SynpTool::SetUp();
    fill_noise_table();
  }
};

TEST_F(SynpRender, RawOutputIsWhatRenderSongStreams) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> song;
    // The whole length, as frames per row times 64 rows times positions: 36 * 64 is 2304 frames,
    // and the odd song's two positions of 1837-frame rows make 235136.
    std::uint64_t frames;
  } songs[] = {
      {"short", test::short_song(), 36u * 64u},
      {"three blocks", test::three_block_song(), 367u * 64u},
      {"odd", test::odd_song(), 1837u * 64u * 2u},
  };
  for (const auto& s : songs) {
    write_file(path("song.synp"), s.song);
    const ToolRun run = synp("render " + path("song.synp") + " -o " + path("out.raw"));
    ASSERT_EQ(run.status, 0) << s.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << s.name;
    const std::vector<std::uint8_t> out = read_file(path("out.raw"));
    // A frame is two 16-bit samples, so four bytes: 2304 frames make 9216 bytes. Checking the size
    // apart from the content tells a wrong length from wrong samples.
    EXPECT_EQ(out.size(), s.frames * 4) << s.name;
    EXPECT_TRUE(out == test::rendered_bytes(s.song, ~0ull)) << s.name;
  }
}

TEST_F(SynpRender, WithoutASongRendersTheBuiltInOne) {
  const ToolRun run = synp("render -o " + path("builtin.raw"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> expected = test::rendered_bytes(embedded_song(), ~0ull);
  // Two empty renders would compare equal, so the comparison below means something only once this
  // holds.
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(read_file(path("builtin.raw")) == expected);

  // "-": raw bytes on standard output, for a pipe into another program.
  const ToolRun piped = synp("render -o - --frames 30000");
  // The 30000 frames are 120000 bytes, which must be the start of the whole render made above.
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()) ==
              std::vector<std::uint8_t>(expected.begin(), expected.begin() + 30000 * 4));
}

TEST_F(SynpRender, FramesRendersTheFirstFramesInTheSameBlocks) {
  const std::vector<std::uint8_t> song = test::three_block_song();
  write_file(path("song.synp"), song);
  // Inside the first block, exactly one block, across a block boundary, beyond the end.
  for (const std::uint64_t frames : {1000ull, 11028ull, 11029ull, 20000ull, 99999ull}) {
    const ToolRun run =
        synp("render " + path("song.synp") + " --frames " + std::to_string(frames) + " -o " + path("out.raw"));
    ASSERT_EQ(run.status, 0) << run.err;
    // A limit beyond the end gives the whole song and no padding: 99999 becomes 23488, while 20000
    // stays as it is. The limit 11029 ends one frame into the second block.
    const std::uint64_t expected_frames = std::min<std::uint64_t>(frames, 367u * 64u);
    const std::vector<std::uint8_t> out = read_file(path("out.raw"));
    EXPECT_EQ(out.size(), expected_frames * 4) << frames;
    EXPECT_TRUE(out == test::rendered_bytes(song, frames)) << frames;
  }
}

TEST_F(SynpRender, FormatOptionOverridesTheExtension) {
  write_file(path("song.synp"), test::short_song());
  // The option wins over the name: out.wav holds bare samples here, with no header before them.
  ASSERT_EQ(synp("render " + path("song.synp") + " --format raw -o " + path("out.wav")).status, 0);
  EXPECT_TRUE(read_file(path("out.wav")) == test::rendered_bytes(test::short_song(), ~0ull));
  // The option's value is accepted in capitals too, and it supplies the format for an extension
  // that the format table further down doesn't list.
  ASSERT_EQ(synp("render " + path("song.synp") + " -f RAW -o " + path("out.data")).status, 0);
  EXPECT_EQ(read_file(path("out.data")).size(), 36u * 64u * 4u);
  ASSERT_EQ(synp("render " + path("song.synp") + " -o " + path("OUT.PCM")).status, 0);
  EXPECT_EQ(read_file(path("OUT.PCM")).size(), 36u * 64u * 4u);
}

#if defined(PELLOWIN_HAVE_SNDFILE)

struct SoundFileContents {
  SF_INFO info{};
  int major_format = 0;
  int subtype = 0;
  std::vector<std::uint8_t> samples;  // as little-endian bytes, left then right
};

// Decodes a file through libsndfile into the byte layout of a raw render, so that the two compare
// directly. A file that cannot be opened records a failure and returns the defaults, whose format
// of 0 then fails the caller's checks as well; ASSERT_NE cannot be used in a function that returns
// a value.
SoundFileContents read_sound_file(const std::string& p) {
  SoundFileContents c;
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &c.info);
  EXPECT_NE(f, nullptr) << p << ": " << sf_strerror(nullptr);
  if (f == nullptr) return c;
  // libsndfile packs the container and the sample encoding into one integer; the two masks
  // separate them.
  c.major_format = c.info.format & SF_FORMAT_TYPEMASK;
  c.subtype = c.info.format & SF_FORMAT_SUBMASK;
  // Room for two channels: sf_readf_short counts in frames but stores one short per channel for
  // each frame, so the file must not have more than two.
  std::vector<std::int16_t> shorts(static_cast<std::size_t>(c.info.frames) * 2);
  EXPECT_EQ(sf_readf_short(f, shorts.data(), c.info.frames), c.info.frames);
  sf_close(f);
  synp::append_pcm16_le(shorts, c.samples);
  return c;
}

TEST_F(SynpRender, WavAndFlacHoldTheRawSamplesAt44100HzStereo) {
  const std::vector<std::uint8_t> song = test::three_block_song();
  write_file(path("song.synp"), song);
  const std::vector<std::uint8_t> raw = test::rendered_bytes(song, ~0ull);
  // The third name checks that an extension in capitals selects the container too.
  const struct {
    const char* file;
    int major_format;
  } cases[] = {{"out.wav", SF_FORMAT_WAV}, {"out.flac", SF_FORMAT_FLAC}, {"Loud.WAV", SF_FORMAT_WAV}};
  for (const auto& c : cases) {
    const ToolRun run = synp("render " + path("song.synp") + " -o " + path(c.file));
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    const SoundFileContents read = read_sound_file(path(c.file));
    EXPECT_EQ(read.major_format, c.major_format) << c.file;
    EXPECT_EQ(read.subtype, SF_FORMAT_PCM_16) << c.file;
    EXPECT_EQ(read.info.samplerate, 44100) << c.file;
    EXPECT_EQ(read.info.channels, 2) << c.file;
    EXPECT_EQ(read.info.frames, 367 * 64) << c.file;
    // Equality can be demanded of FLAC as well because its compression is lossless.
    EXPECT_TRUE(read.samples == raw) << c.file;
  }
  // A WAV file is its 44-byte header and the raw bytes.
  const std::vector<std::uint8_t> wav = read_file(path("out.wav"));
  // 23488 frames make 93952 bytes, so the file has 93996. This must hold before the comparison
  // below, which reads raw.size() bytes from offset 44 on.
  ASSERT_EQ(wav.size(), 44 + raw.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + 44));
}

TEST_F(SynpRender, SoxReadsTheWavAndFlacFilesAlike) {
  if (std::system("command -v soxi > /dev/null 2>&1") != 0) GTEST_SKIP() << "soxi is not installed";
  write_file(path("song.synp"), test::three_block_song());
  for (const char* file : {"out.wav", "out.flac"}) {
    ASSERT_EQ(synp("render " + path("song.synp") + " -o " + path(file)).status, 0);
    // The four queries print one line each, in the order rate, channels, frames, bits. The shell
    // returns only the last one's status, so the text comparison is what covers the other three.
    const ToolRun info = shell("soxi -r " + path(file) + "; soxi -c " + path(file) + "; soxi -s " + path(file) +
                               "; soxi -b " + path(file));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "44100\n2\n23488\n16\n") << file;
  }
}

#endif

TEST_F(SynpRender, ProgressBarShowsOnATerminalOnly) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is missing";
  write_file(path("song.synp"), test::three_block_song());
  // Standard error on a pseudo-terminal; the output pipe is read only after 0.6 s,
  // so the render lasts longer than the bar's 0.3 s delay.
  const std::string render = std::string(PELLOWIN_SYNP_BINARY) + " render " + path("song.synp") + " -o -";
  // The render is 93952 bytes, more than a Linux pipe's usual 65536, so the tool blocks on writing
  // until the reader wakes up. A song that fitted into the pipe could finish before the bar is
  // due.
  const std::string slow_reader = " | (sleep 0.6; cat > /dev/null)";
  const ToolRun tty = shell("script -qec '" + render + slow_reader + "' /dev/null");
  ASSERT_EQ(tty.status, 0) << tty.err;
  EXPECT_NE(tty.out.find("\rrendering ["), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("100%"), std::string::npos) << tty.out;
  // The bar is cleared at the end: the last thing written is a carriage return.
  EXPECT_EQ(tty.out.find_last_not_of(" "), tty.out.rfind('\r')) << tty.out;

  // Here script again puts standard error on a terminal, so the empty output is due to --quiet
  // alone.
  const ToolRun quiet = shell("script -qec '" + render + " --quiet" + slow_reader + "' /dev/null");
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  // Not a terminal: nothing on standard error.
  const ToolRun pipe = shell(render + " 2> " + path("err.txt") + slow_reader);
  ASSERT_EQ(pipe.status, 0);
  EXPECT_EQ(read_text(path("err.txt")), "");
}

// The vector starts with a byte of its own, which must survive because the function appends.
// Negative samples are two's complement: -2 is 0xfffe and gives fe ff, -32768 is 0x8000 and gives
// 00 80.
TEST(PcmBytes, AreLittleEndianLeftThenRight) {
  const std::int16_t samples[] = {1, -2, 0x1234, -32768, 32767};
  std::vector<std::uint8_t> bytes{0xaa};
  synp::append_pcm16_le(samples, bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xaa, 0x01, 0x00, 0xfe, 0xff, 0x34, 0x12, 0x00, 0x80, 0xff, 0x7f}));
}

TEST(OutputFormat, FollowsTheExtensionInAnyCase) {
  using synp::OutputFormat;
  // Only the last extension of the file name itself counts: a dot in a directory name does not,
  // nor does a name that is nothing but ".wav".
  const struct {
    const char* path;
    std::optional<OutputFormat> format;
  } cases[] = {
      {"a.wav", OutputFormat::Wav},   {"dir.x/A.WAV", OutputFormat::Wav},
      {"a.flac", OutputFormat::Flac}, {"a.FLaC", OutputFormat::Flac},
      {"a.raw", OutputFormat::Raw},   {"a.pcm", OutputFormat::Raw},
      {"a.mp3", std::nullopt},        {"wav", std::nullopt},
      {"a.wav.txt", std::nullopt},    {"dir.wav/a", std::nullopt},
      {".wav", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(synp::output_format_for_path(c.path), c.format) << c.path;
}

// Times and percentages round down, so nothing is shown before it is reached: 44099 frames are
// still 0:00, and a tenth of a second needs all of its 4410 frames. With 99 of 200 done, 49.5%
// shows as 49% and 4.95 cells as 4. A total of zero counts as finished.
TEST(StatusText, ClockAndBar) {
  EXPECT_EQ(synp::format_clock(0), "0:00");
  EXPECT_EQ(synp::format_clock(44099), "0:00");
  EXPECT_EQ(synp::format_clock(44100 * 229 + 12345), "3:49");
  EXPECT_EQ(synp::format_clock(44100ull * 3725), "1:02:05");
  EXPECT_EQ(synp::format_clock_tenths(44100 * 61 + 4409), "1:01.0");
  EXPECT_EQ(synp::format_clock_tenths(44100 * 61 + 4410), "1:01.1");
  EXPECT_EQ(synp::format_progress_bar(0, 200, 10), "[..........]   0%");
  EXPECT_EQ(synp::format_progress_bar(99, 200, 10), "[####......]  49%");
  EXPECT_EQ(synp::format_progress_bar(200, 200, 10), "[##########] 100%");
  EXPECT_EQ(synp::format_progress_bar(0, 0, 4), "[####] 100%");
}

}  // namespace
}  // namespace pellowin
