// Whole renders of a song that plays every unit and effect type, pinned by their SHA-256 digests.
//
// The renderer keeps precomputed and cached values in several places (filter coefficients,
// note frequencies, ...) that must never change a single bit of the sound. This test guards
// them: a render of every unit type and every effect type, with envelopes in every stage,
// voice slots shared between channels, slides, retriggers and send returns, must give
// exactly the digests recorded from the straightforward code. A change that is meant to
// change the sound updates the digests here (and says so in its commit). The digests also
// catch a build that drops a rounding the code asks for, as auto-vectorization did to the
// Flanger's read before the build turned it off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dsp/noise_table.h"
#include "effects/effect.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_render.h"
#include "song/song_loader.h"
#include "support/all_types_song.h"
#include "support/sha256.h"
#include "units/unit.h"

namespace pellowin {
namespace {

struct Digests {
  std::string pcm;      // the 16-bit frames as streamed
  std::string buffers;  // every bus's first input and every effect's output, block by block
};

Digests render_digests(std::span<const std::uint8_t> bytes) {
  fill_noise_table();
  LoadError error;
  SongHandle song(load_song(bytes, &error));
  EXPECT_TRUE(song) << describe(error);
  if (!song) return {};
  test::Sha256 pcm;
  test::Sha256 buffers;
  std::vector<std::int16_t> block(2 * static_cast<std::size_t>(kBlockFrames));
  const std::uint64_t total = song_length_frames(*song);
  for (std::uint64_t done = 0; done < total;) {
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(kBlockFrames, total - done));
    render_block(*song, block.data(), n);
    pcm.add(block.data(), sizeof(std::int16_t) * 2 * static_cast<std::size_t>(n));
    for (const Effect* first : song->buses) {
      if (first != nullptr) buffers.add(first->input, sizeof(StereoFrame) * static_cast<std::size_t>(n));
      for (const Effect* e = first; e != nullptr; e = e->next) {
        buffers.add(e->output, sizeof(StereoFrame) * static_cast<std::size_t>(n));
      }
    }
    done += static_cast<std::uint64_t>(n);
  }
  return {pcm.hex(), buffers.hex()};
}

// The fixture really evaluates every unit type 1..37 in some instrument chain and runs
// every effect type on some bus.
TEST(RenderDigest, SongPlaysEveryUnitAndEffectType) {
  LoadError error;
  SongHandle song(load_song(test::all_types_song_bytes(1), &error));
  ASSERT_TRUE(song) << describe(error);
  std::vector<bool> units(kUnitTypeCount, false);
  for (const Instrument& inst : song->instruments) {
    for (const Unit* u = inst.sources[0]; u != nullptr; u = u->next) units[static_cast<int>(u->type)] = true;
  }
  for (int t = 1; t < kUnitTypeCount; ++t) EXPECT_TRUE(units[t]) << unit_type_name(static_cast<UnitType>(t));
  std::vector<bool> effects(kEffectTypeCount, false);
  for (int b = 0; b < kBusCount; ++b) {
    if (b < song->send_bus_count || b == kMasterBus) {
      for (const Effect* e = song->buses[b]; e != nullptr; e = e->next) {
        if (e->level > 0.0f) effects[static_cast<int>(e->type)] = true;
      }
    }
  }
  for (int t = 0; t < kEffectTypeCount; ++t) EXPECT_TRUE(effects[t]) << effect_type_name(static_cast<EffectType>(t));
}

TEST(RenderDigest, EveryUnitAndEffectTypeRendersAsRecorded) {
  // Two order entries, 235136 frames (about 5.3 s) in 22 blocks.
  const Digests d = render_digests(test::all_types_song_bytes(2));
  EXPECT_EQ(d.pcm, "6dae493b344f835ad35e4d9f468b1f73080c0d04ce004af141367bc4c7127533");
  EXPECT_EQ(d.buffers, "82aed735a730f6fc75d77e0c2ca539eee7075ff45135372a3021a39704b03b0a");
}

}  // namespace
}  // namespace pellowin
