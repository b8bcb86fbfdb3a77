// The reference's examples, the starting song and songs/examples build and sound: neither silent nor clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "songtext/song_source_examples.h"
#include "songtext/song_source_reference.h"
#include "songtext/song_source_starter.h"
#include "support/source_render.h"

namespace pellowin {
namespace {

struct Loudness {
  double peak = 0;  // largest |sample|, full scale 1
  double rms_db = -999;
};

Loudness measure(const std::vector<std::int16_t>& pcm) {
  Loudness l;
  double sum = 0;
  for (std::int16_t v : pcm) {
    l.peak = std::max(l.peak, std::abs(v / 32768.0));
    sum += (v / 32768.0) * (v / 32768.0);
  }
  if (!pcm.empty() && sum > 0) l.rms_db = 10 * std::log10(sum / static_cast<double>(pcm.size()));
  return l;
}

// Sounds: at least -40 dBFS on average, and no sample at the flat top of the master's soft clip (0.889 at
// drive 0.5) or above.
void expect_sounds(const std::string& source, std::size_t frames) {
  const std::vector<std::int16_t> pcm = test::render_source(source, frames);
  ASSERT_EQ(pcm.size(), 2 * frames);
  const Loudness l = measure(pcm);
  EXPECT_GT(l.rms_db, -40) << "silent";
  EXPECT_LT(l.peak, 0.85) << "clipping";
}

TEST(SourceExamples, EveryFamilyHasAnExampleThatSounds) {
  std::vector<std::string> families;
  for (const SourceExample& e : source_examples()) {
    SCOPED_TRACE(std::string(e.family));
    families.emplace_back(e.family);
    expect_sounds(example_song(e), 2 * 44100);
  }
  EXPECT_EQ(families, (std::vector<std::string>{"kick", "snare", "hat", "bass", "pluck", "pad", "lead", "delay",
                                                "reverb", "compressor"}));
}

// Four times its one pattern of 64 rows of 1378 frames.
TEST(SourceExamples, TheStartingSongBuildsAndSounds) { expect_sounds(starter_song_source(), 4 * 64 * 1378); }

TEST(SourceExamples, ExampleSongsBuildAndSound) {
  namespace fs = std::filesystem;
  int songs = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(PELLOWIN_SOURCE_DIR) / "songs/examples")) {
    if (entry.path().extension() != ".song") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path());
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_sounds(source, 10 * 44100);
    ++songs;
  }
  EXPECT_GE(songs, 2);
}

// docs/units.md is what `synp reference units` prints (the command adds the last line end).
TEST(SourceExamples, TheCheckedInReferenceIsTheGeneratedOne) {
  std::ifstream in(std::filesystem::path(PELLOWIN_SOURCE_DIR) / "docs/units.md");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(file == units_reference() + "\n") << "run: synp reference units > docs/units.md";
}

}  // namespace
}  // namespace pellowin
