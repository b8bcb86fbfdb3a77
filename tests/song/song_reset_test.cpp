// A song reset in place from its bytes plays exactly as a fresh load of them, or is refused untouched.
#include "song/song_reset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequencer/render_cycle.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "support/all_types_song.h"
#include "support/retrigger_song.h"
#include "support/source_render.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(std::string(PELLOWIN_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compiled_file(const std::string& path) {
  const std::vector<std::uint8_t> text = file_bytes(path);
  return test::compile_source(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

SongHandle loaded(std::span<const std::uint8_t> bytes) {
  LoadError error;
  SongHandle song(load_song(bytes, &error));
  EXPECT_TRUE(song) << describe(error);
  return song;
}

// `blocks` whole blocks from where the song stands, as the stream renders them.
std::vector<std::int16_t> render_blocks(Song& song, int blocks) {
  std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(blocks));
  for (int b = 0; b < blocks; ++b) render_block(song, pcm.data() + 2 * kBlockFrames * b, kBlockFrames);
  return pcm;
}

struct SongCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

// Every song the repository holds, and the generated ones that reach every unit and effect type.
std::vector<SongCase> every_song() {
  return {
      {"built-in", std::vector<std::uint8_t>(embedded_song().begin(), embedded_song().end())},
      {"songs/pellowin.synp", file_bytes("songs/pellowin.synp")},
      {"songs/pellowin.song", compiled_file("songs/pellowin.song")},
      {"songs/examples/ambient.song", compiled_file("songs/examples/ambient.song")},
      {"songs/examples/techno.song", compiled_file("songs/examples/techno.song")},
      {"tests/web/songs/short.song", compiled_file("tests/web/songs/short.song")},
      {"all types", test::all_types_song_bytes(4)},
      {"retriggers", test::retrigger_song(1)},
  };
}

// Played from order positions across the song (its tails, voices, envelopes, effect rings and
// design tables left as they are there), reset, then played from the start: the bytes of a fresh
// load played from the start.
TEST(SongReset, EverySongPlaysAsAFreshLoadAfterAResetFromAnywhere) {
  constexpr int kBlocks = 3;
  for (const SongCase& c : every_song()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    SongHandle fresh = loaded(c.bytes);
    ASSERT_TRUE(fresh);
    const std::vector<std::int16_t> expected = render_blocks(*fresh, kBlocks);
    const std::int32_t last = fresh->order_length - 1;
    for (const std::int32_t order_index : {0, last / 2, last}) {
      SCOPED_TRACE(order_index);
      SongHandle song = loaded(c.bytes);
      song->position = SongPosition{order_index, 0, 0};
      song->muted_channels = 0x5u;
      render_blocks(*song, kBlocks);
      ASSERT_TRUE(reset_song_from_bytes(*song, c.bytes));
      EXPECT_EQ(song->muted_channels, 0u);
      EXPECT_TRUE(render_blocks(*song, kBlocks) == expected);
    }
  }
}

// Deeper into the built-in song, where long notes and echoes overlap, and twice over.
TEST(SongReset, TheBuiltInSongResetsAtPositionsThroughItAndAgain) {
  const std::span<const std::uint8_t> bytes = embedded_song();
  SongHandle fresh = loaded(bytes);
  ASSERT_TRUE(fresh);
  const std::vector<std::int16_t> expected = render_blocks(*fresh, 2);
  SongHandle song = loaded(bytes);
  for (const std::int32_t order_index : {3, 17, 40, 61, 85}) {
    SCOPED_TRACE(order_index);
    song->position = SongPosition{order_index, 7, 100};
    render_blocks(*song, 4);
    ASSERT_TRUE(reset_song_from_bytes(*song, bytes));
    EXPECT_TRUE(render_blocks(*song, 2) == expected);
  }
}

// Refused: the song stays exactly where it was and plays on as one never asked.
TEST(SongReset, WhatCannotBeDoneInPlaceIsRefusedLeavingTheSongAlone) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(4);
  const std::vector<std::uint8_t> other = test::retrigger_song(1);
  struct Refusal {
    const char* why;
    bool drop_design_table;
    const std::vector<std::uint8_t>* with;
  };
  for (const Refusal& r : {Refusal{"another song's bytes", false, &other},
                           Refusal{"a filter without its design table", true, &bytes}}) {
    SCOPED_TRACE(r.why);
    SongHandle control = loaded(bytes);
    SongHandle song = loaded(bytes);
    ASSERT_TRUE(control && song);
    render_blocks(*control, 2);
    render_blocks(*song, 2);
    if (r.drop_design_table) {
      // What a load leaves when the table's memory ran out: the song plays the same without it.
      Unit* filter = nullptr;
      for (std::int32_t i = 0; i < song->instrument_count; ++i) {
        for (Unit* u = song->instruments[i].sources[0]; u != nullptr; u = u->next) {
          if (filter == nullptr && u->designs != nullptr) filter = u;
        }
      }
      ASSERT_NE(filter, nullptr);
      filter->designs.reset();
    }
    EXPECT_FALSE(reset_song_from_bytes(*song, *r.with));
    EXPECT_TRUE(render_blocks(*song, 2) == render_blocks(*control, 2));
  }
}

}  // namespace
}  // namespace pellowin
