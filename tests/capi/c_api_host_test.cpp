// The C interface as a real-time host uses it: restart codes and settings, the song file probe, float output, residency.
#include "pellowin/pellowin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/noise_table.h"
#include "sequencer/pcm16.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "song/song_residency.h"
#include "support/all_types_song.h"

namespace pellowin {
namespace {

struct SongFree {
  void operator()(pellowin_song* s) const { pellowin_song_free(s); }
};
using CSong = std::unique_ptr<pellowin_song, SongFree>;

CSong load_c(const std::vector<std::uint8_t>& bytes) {
  pellowin_status status;
  CSong song(pellowin_song_load(bytes.data(), bytes.size(), &status));
  EXPECT_TRUE(song) << status.message;
  return song;
}

// The all-types song at 2400 bpm: two order entries, 11648 frames, ending inside its second block.
std::vector<std::uint8_t> short_song_bytes() {
  std::vector<std::uint8_t> bytes = test::all_types_song_bytes(2);
  const std::int32_t bpm = 2400;
  std::memcpy(bytes.data() + 4, &bpm, 4);
  return bytes;
}
constexpr std::uint64_t kShortSongFrames = 91 * 64 * 2;

std::vector<std::int16_t> render16(pellowin_song* song, std::size_t frames, std::size_t chunk) {
  std::vector<std::int16_t> out(2 * frames);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = pellowin_song_render(song, out.data() + 2 * done, std::min(chunk, frames - done));
    if (n == 0) break;
    done += n;
  }
  out.resize(2 * done);
  return out;
}

// Float chunks converted as the 16-bit render converts the mix.
std::vector<std::int16_t> render_float_converted(pellowin_song* song, std::size_t frames, std::size_t chunk) {
  std::vector<float> mix(2 * frames);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = pellowin_song_render_float(song, mix.data() + 2 * done, std::min(chunk, frames - done));
    if (n == 0) break;
    done += n;
  }
  std::vector<std::int16_t> out(2 * done);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pcm16_from_mix(mix[i]);
  return out;
}

TEST(CApiHostRestart, RestartReportsItsCodeAndKeepsWrapMutesAndSolos) {
  const std::vector<std::uint8_t> bytes = short_song_bytes();
  EXPECT_EQ(pellowin_song_restart(nullptr), PELLOWIN_ERROR_ARGUMENT);

  // What a fresh load renders with the same settings made before its first frame.
  CSong fresh = load_c(bytes);
  pellowin_song_set_wrap(fresh.get(), 1);
  ASSERT_EQ(pellowin_song_set_channel_mute(fresh.get(), 2, 1), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_set_channel_solo(fresh.get(), 4, 1), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_set_channel_solo(fresh.get(), 2, 1), PELLOWIN_OK);
  const std::vector<std::int16_t> expected = render16(fresh.get(), kShortSongFrames + 3000, 4096);

  CSong song = load_c(bytes);
  pellowin_song_set_wrap(song.get(), 1);
  ASSERT_EQ(pellowin_song_set_channel_mute(song.get(), 2, 1), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_set_channel_solo(song.get(), 4, 1), PELLOWIN_OK);
  ASSERT_EQ(pellowin_song_set_channel_solo(song.get(), 2, 1), PELLOWIN_OK);
  render16(song.get(), kShortSongFrames + 5000, 3000);  // past a wrap: the first pass's tails ring on
  const std::uint32_t silent = pellowin_song_silent_channels(song.get());
  ASSERT_EQ(pellowin_song_restart(song.get()), PELLOWIN_OK);
  EXPECT_EQ(pellowin_song_frame(song.get()), 0u);
  EXPECT_EQ(pellowin_song_silent_channels(song.get()), silent);
  // Still wrapping: the render goes on past the song's end.
  EXPECT_EQ(render16(song.get(), kShortSongFrames + 3000, 1000), expected);
}

TEST(CApiHostProbe, ASongFileIsRecognisedByItsTag) {
  std::vector<std::uint8_t> builtin(embedded_song().begin(), embedded_song().end());
  const std::vector<std::uint8_t> short_song = short_song_bytes();
  const std::string header = std::string("SYNP") + std::string(8, '\0');
  const std::string riff = "RIFF\x24\x00\x00\x00WAVEfmt ";
  const std::string text = "song bpm=120 speed=2\n";
  std::vector<std::uint8_t> retagged = short_song;
  std::memcpy(retagged.data(), "SYNQ", 4);
  struct Probe {
    const char* name;
    const void* data;
    std::size_t size;
    int expected;
  };
  const Probe probes[] = {
      {"the built-in song", builtin.data(), builtin.size(), 1},
      {"a compiled song", short_song.data(), short_song.size(), 1},
      {"the tag and a header", header.data(), header.size(), 1},
      {"the tag without a whole header", header.data(), header.size() - 1, 0},
      {"the tag alone", "SYNP", 4, 0},
      {"a WAV file", riff.data(), riff.size(), 0},
      {"song source text", text.data(), text.size(), 0},
      {"another first tag (which still loads)", retagged.data(), retagged.size(), 0},
      {"no bytes", builtin.data(), 0, 0},
      {"a null pointer", nullptr, 100, 0},
  };
  for (const Probe& p : probes) EXPECT_EQ(pellowin_probe_song(p.data, p.size), p.expected) << p.name;
  // The probe recognises; the loader alone decides: the retagged song loads all the same.
  EXPECT_TRUE(load_c(retagged));
}

// The floats converted as the 16-bit render converts them are exactly the 16-bit render, whatever the
// chunks and however a session goes from one kind of render to the other.
TEST(CApiHostFloat, FloatOutputConvertsToTheSixteenBitOutput) {
  for (const bool builtin : {true, false}) {
    SCOPED_TRACE(builtin ? "built-in" : "short song, wrapping");
    const std::vector<std::uint8_t> bytes =
        builtin ? std::vector<std::uint8_t>(embedded_song().begin(), embedded_song().end()) : short_song_bytes();
    const std::size_t frames = builtin ? 3 * PELLOWIN_BLOCK_FRAMES + 500 : kShortSongFrames + 6000;
    CSong plain = load_c(bytes);
    CSong floats = load_c(bytes);
    CSong mixed = load_c(bytes);
    for (pellowin_song* s : {plain.get(), floats.get(), mixed.get()}) pellowin_song_set_wrap(s, builtin ? 0 : 1);
    const std::vector<std::int16_t> expected = render16(plain.get(), frames, 4096);
    ASSERT_EQ(expected.size(), 2 * frames);
    EXPECT_EQ(render_float_converted(floats.get(), frames, 1000), expected);

    // Alternating kinds in odd chunks: each call goes on where the other stopped.
    std::vector<std::int16_t> alternated;
    for (std::size_t done = 0, i = 0; done < frames; ++i) {
      const std::size_t n = std::min<std::size_t>(i % 2 == 0 ? 3001 : 777, frames - done);
      const std::vector<std::int16_t> part =
          i % 2 == 0 ? render_float_converted(mixed.get(), n, n) : render16(mixed.get(), n, n);
      ASSERT_EQ(part.size(), 2 * n);
      alternated.insert(alternated.end(), part.begin(), part.end());
      done += n;
    }
    EXPECT_EQ(alternated, expected);
  }

  // At the end: fewer frames, then none, as the 16-bit render.
  CSong song = load_c(short_song_bytes());
  std::vector<float> mix(2 * (kShortSongFrames + 10));
  EXPECT_EQ(pellowin_song_render_float(song.get(), mix.data(), kShortSongFrames + 10), kShortSongFrames);
  EXPECT_EQ(pellowin_song_render_float(song.get(), mix.data(), 10), 0u);
  EXPECT_EQ(pellowin_song_render_float(nullptr, mix.data(), 10), 0u);
  EXPECT_EQ(pellowin_song_render_float(song.get(), nullptr, 10), 0u);
}

TEST(CApiHostResidency, MakeResidentTouchesWhatThePlayersTouch) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(2);
  fill_noise_table();
  SongHandle cpp(load_song(bytes));
  ASSERT_TRUE(cpp);
  const std::size_t resident = make_song_resident(*cpp);
  ASSERT_GT(resident, 0u);  // the song's filters keep tables by the frame of the note
  CSong song = load_c(bytes);
  render16(song.get(), 5000, 5000);
  EXPECT_EQ(pellowin_song_make_resident(song.get()), resident);
  EXPECT_EQ(pellowin_song_make_resident(nullptr), 0u);
  // The song plays on as if nothing happened.
  CSong control = load_c(bytes);
  render16(control.get(), 5000, 5000);
  EXPECT_EQ(render16(song.get(), 20000, 4096), render16(control.get(), 20000, 4096));
}

}  // namespace
}  // namespace pellowin
