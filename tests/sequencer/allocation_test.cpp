// The render cycle allocates nothing: every operator new while a block renders is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "pellowin/pellowin.h"
#include "sequencer/render_cycle.h"
#include "sequencer/sequencer_fixture.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

// The replaced forms pair malloc with free; GCC cannot see that both sides are replaced.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
int g_allocations = 0;
bool g_counting = false;
}  // namespace

namespace {
void* counted_allocation(std::size_t size) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size != 0 ? size : 1);
}
}  // namespace

// Every plain, array and nothrow form is replaced, so that each pairs with its own release.
void* operator new(std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace pellowin {
namespace {

int allocations_while_rendering(Song& song, std::int32_t frames, int blocks) {
  std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(frames));
  g_allocations = 0;
  g_counting = true;
  for (int b = 0; b < blocks; ++b) render_block(song, pcm.data(), frames);
  g_counting = false;
  return g_allocations;
}

TEST(RenderAllocation, CountingSeesAnAllocation) {
  g_allocations = 0;
  g_counting = true;
  auto* p = new std::vector<int>(3);
  g_counting = false;
  delete p;
  EXPECT_GE(g_allocations, 1);
}

TEST(RenderAllocation, TheBuiltInSongRendersWithoutAllocating) {
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(allocations_while_rendering(*song, 11028, 4), 0);
}

TEST(RenderAllocation, NotesSlidesAndSendsRenderWithoutAllocating) {
  SongHandle song = test::make_song(300);
  test::add_pass_through(*song, 0);
  song->send_bus_count = 1;
  for (int c = 0; c < 4; ++c) {
    song->channels[c].volume = 0.1f;
    song->channels[c].send_level = 0.1f;
    song->channels[c].send_bus = 0;
    for (int row = 0; row < 64; row += 2) test::set_event(*song, 0, c, row, kCommandNote, row % 12);
    test::set_event(*song, 0, c, 1, kCommandPitchUp, -1, 0, test::slide_parameter(3, 3));
    test::set_event(*song, 0, c, 3, kCommandPanTo, -1, 0, test::slide_parameter(2, 3));
    test::set_event(*song, 0, c, 5, kCommandVolumeTo, -1, 0, test::slide_parameter(2, 9));
  }
  EXPECT_EQ(allocations_while_rendering(*song, 11028, 2), 0);
}

TEST(RenderAllocation, TheCInterfaceServesChunksWithoutAllocating) {
  pellowin_song* song = pellowin_song_load_builtin(nullptr);
  ASSERT_NE(song, nullptr);
  std::vector<std::int16_t> pcm(2 * 11029);
  g_allocations = 0;
  g_counting = true;
  std::size_t frames = 0;
  for (const std::size_t n : {1, 7, 11029, 128, 11028, 3000}) frames += pellowin_song_render(song, pcm.data(), n);
  g_counting = false;
  pellowin_song_free(song);
  EXPECT_EQ(frames, 25193u);
  EXPECT_EQ(g_allocations, 0);
}

}  // namespace
}  // namespace pellowin
