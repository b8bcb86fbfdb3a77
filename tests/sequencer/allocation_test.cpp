// The render cycle, restarts and seeks allocate nothing: every operator new is counted, and can be made to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "pellowin/pellowin.h"
#include "sequencer/render_cycle.h"
#include "sequencer/sequencer_fixture.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "support/all_types_song.h"
#include "units/unit.h"

// The replaced forms pair malloc with free; GCC cannot see that both sides are replaced.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
int g_allocations = 0;
bool g_counting = false;
}  // namespace

// Test seams for running out of memory: allocations of one size fail, or those from a size on
// (as when only little memory is left).
namespace {
std::size_t g_failing_size = 0;
std::size_t g_failing_from = 0;
}  // namespace

namespace {
void* counted_allocation(std::size_t size) noexcept {
  if (g_counting) ++g_allocations;
  if ((g_failing_size != 0 && size == g_failing_size) || (g_failing_from != 0 && size >= g_failing_from)) {
    return nullptr;
  }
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

// ---- Restarts and seeks: the song's own memory, and memory running out ----

std::vector<std::int16_t> render_c(pellowin_song* song, std::size_t frames) {
  std::vector<std::int16_t> pcm(2 * frames);
  pcm.resize(2 * pellowin_song_render(song, pcm.data(), frames));
  return pcm;
}

// A restart, a fast seek and an exact seek back make the played song afresh in its own memory.
TEST(RestartAllocation, RestartsAndSeeksOfAPlayedSongAllocateNothing) {
  pellowin_song* song = pellowin_song_load_builtin(nullptr);
  pellowin_song* fresh = pellowin_song_load_builtin(nullptr);
  ASSERT_NE(song, nullptr);
  ASSERT_NE(fresh, nullptr);
  const std::vector<std::int16_t> start = render_c(fresh, 30000);
  render_c(song, 50000);
  g_allocations = 0;
  g_counting = true;
  const pellowin_code restarted = pellowin_song_restart(song);
  g_counting = false;
  EXPECT_EQ(restarted, PELLOWIN_OK);
  EXPECT_EQ(g_allocations, 0);
  EXPECT_EQ(render_c(song, 30000), start);
  for (const pellowin_seek_kind kind : {PELLOWIN_SEEK_FAST, PELLOWIN_SEEK_EXACT}) {
    render_c(song, 40000);
    g_allocations = 0;
    g_counting = true;
    const pellowin_code sought = pellowin_song_seek_frame(song, 1000, kind);
    g_counting = false;
    EXPECT_EQ(sought, PELLOWIN_OK);
    EXPECT_EQ(g_allocations, 0) << kind;
  }
  pellowin_song_free(song);
  pellowin_song_free(fresh);
}

// A song that loaded without its filters' design tables (memory ran short; it plays the same)
// cannot be reset in place: a restart or seek loads it afresh, and with no memory they fail and
// say so, the song playing on exactly as it was.
TEST(RestartAllocation, OutOfMemoryIsReportedAndTheSongPlaysOnAsItWas) {
  const std::vector<std::uint8_t> bytes = test::all_types_song_bytes(2);
  g_failing_size = sizeof(FilterDesignTable);
  pellowin_status status;
  pellowin_song* song = pellowin_song_load(bytes.data(), bytes.size(), &status);
  g_failing_size = 0;
  ASSERT_NE(song, nullptr) << status.message;
  pellowin_song* control = pellowin_song_load(bytes.data(), bytes.size(), nullptr);
  pellowin_song* fresh = pellowin_song_load(bytes.data(), bytes.size(), nullptr);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(fresh, nullptr);
  const std::vector<std::int16_t> start = render_c(fresh, 20000);
  EXPECT_EQ(render_c(song, 20000), render_c(control, 20000));

  // Too little memory left for a song record.
  g_failing_from = sizeof(Song);
  const pellowin_code restarted = pellowin_song_restart(song);
  const pellowin_code fast = pellowin_song_seek_frame(song, 100, PELLOWIN_SEEK_FAST);
  const pellowin_code exact = pellowin_song_seek_frame(song, 100, PELLOWIN_SEEK_EXACT);
  g_failing_from = 0;
  EXPECT_EQ(restarted, PELLOWIN_ERROR_MEMORY);
  EXPECT_EQ(fast, PELLOWIN_ERROR_MEMORY);
  EXPECT_EQ(exact, PELLOWIN_ERROR_MEMORY);
  EXPECT_EQ(pellowin_song_frame(song), 20000u);
  EXPECT_EQ(render_c(song, 20000), render_c(control, 20000));

  // With memory again, the restart loads afresh.
  EXPECT_EQ(pellowin_song_restart(song), PELLOWIN_OK);
  EXPECT_EQ(render_c(song, 20000), start);
  pellowin_song_free(song);
  pellowin_song_free(control);
  pellowin_song_free(fresh);
}

}  // namespace
}  // namespace pellowin
