// The built-in song rendered whole: its sound is pinned by a hash, and its mix never reaches the master clip.
//
// A full render takes tens of seconds in an optimised build, so these tests skip under the
// sanitizers. When a change to the song or the synthesizer alters the sound on purpose,
// update kRenderSha256 in the same commit and say why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/noise_table.h"
#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "support/sha256.h"

namespace pellowin {
namespace {

// SHA-256 of the whole song as 16-bit little-endian stereo, as `synp render` writes it.
constexpr const char* kRenderSha256 = "95539af4af65025bbc4b7e293831915bb85a889c7b269a1d02f106ef98e31ce7";

TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    test::Sha256 sha;
    sha.add({reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()});
    EXPECT_EQ(sha.hex(), c.digest) << c.text;
  }
}

TEST(EmbeddedSongRender, SoundsAsRecordedAndStaysBelowTheMasterClip) {
#ifdef PELLOWIN_SANITIZED_BUILD
  GTEST_SKIP() << "a whole-song render is too slow under the sanitizers";
#endif
  fill_noise_table();
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song) << describe(error);
  test::Sha256 sha;
  float master_peak = 0;
  int output_peak = 0;
  const std::uint64_t frames = render_song(*song, song_length_frames(*song), [&](std::span<const std::int16_t> block) {
    // The sink runs right after each block, while the master input still holds that block's mix.
    const StereoFrame* master = song->buses[kMasterBus]->input;
    for (std::size_t i = 0; i < block.size() / 2; ++i) {
      master_peak = std::max({master_peak, std::fabs(master[i].left), std::fabs(master[i].right)});
    }
    for (std::int16_t s : block) {
      output_peak = std::max(output_peak, std::abs(static_cast<int>(s)));
      const std::uint8_t le[2] = {static_cast<std::uint8_t>(s & 0xFF), static_cast<std::uint8_t>((s >> 8) & 0xFF)};
      sha.add(le);
    }
    return true;
  });
  EXPECT_EQ(frames, 10110848u);
  // The master SoftClip is continuous only inside +-2/3; the song is mixed to stay there.
  EXPECT_LT(master_peak, 2.0f / 3.0f);
  EXPECT_LT(output_peak, 32767);
  EXPECT_EQ(sha.hex(), kRenderSha256);
  RecordProperty("master_peak", std::to_string(master_peak));
  RecordProperty("output_peak", std::to_string(output_peak));
}

}  // namespace
}  // namespace pellowin
