#include "song/song_loader.h"

#include <gtest/gtest.h>

#include "song/embedded_song.h"
#include "support/song_bytes.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

using test::SongBytes;

TEST(LoadSong, BuiltInSongLoadsCompletely) {
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(song->bpm, 120);
  EXPECT_EQ(song->speed, 2);
  EXPECT_EQ(song->samples_per_row, 1837);
  ASSERT_NE(song->buses[kMasterBus], nullptr);
  EXPECT_EQ(song->buses[kMasterBus]->type, EffectType::SoftClip);
  EXPECT_EQ(song->buses[kMasterBus]->pan, 0.546875f);
  EXPECT_GE(song->order_length, 1);
}

}  // namespace
}  // namespace pellowin
