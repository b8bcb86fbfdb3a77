/*
 * Checks how make_song_resident spends a byte budget on the per-note-frame filter tables of a
 * song, and that doing so leaves the sound alone. The fixture loads a song with three such tables,
 * two large and one small, and collects pointers to them. The tests then compare the number of
 * resident entries in each table with what the budget should buy, call again with other budgets,
 * and play a treated song beside an untouched one. On Linux a last test asks the kernel whether
 * the pages are really in memory.
 */
#include "song/song_residency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "sequencer/render_cycle.h"
#include "song/song_loader.h"
#include "support/song_bytes.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

using test::SongBytes;

// The first two are input masks, with bit 0 for the first input and bit 1 for the second, so 3
// means both. The others are unit type codes.
constexpr std::uint8_t kFirst = 1, kBoth = 3, kSine = 5, kSaw = 2, kLfoSine = 11, kLowPass = 26;

// Three instruments, a note each on channels 0 to 2 at rows 0 and 16: two low-passes swept by LFOs
// (tables of the full size) and one swept by a filter envelope that climbs for 512 frames and
// falls for 512 (a table of about a thousand frames).
std::vector<std::uint8_t> three_filters_song() {
  SongBytes s;
  s.tag("SYNP").i32(120).i32(2).tag("INST").i32(3);
  for (int i = 0; i < 3; ++i) {
    s.tag("AMP ").envelope(-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f);
    // The filter envelope climbs from 0 to 1 by 1/512 a frame, 512 frames, then falls to 0.5 by
    // 1/1024 a frame, 512 more. That makes the 1024 or so entries expected of the small table.
    s.tag("FILT").envelope(-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f).tag("DAG ");
    if (i < 2) {
      // A unit is written before its inputs: the low-pass first, then the saw and the LFO that
      // feed it. The LFO rates differ, 3 and 4, so the two instruments do not share one sweep.
      s.processor(kLowPass, kBoth, {0.3f, 0.6f, 0.5f, 0, 1}).oscillator(kSaw, 0, 3, static_cast<float>(i));
      s.lfo(kLfoSine, 0, 0.4f, 3.0f + static_cast<float>(i));
    } else {
      // With no second input the cutoff follows the filter envelope, which settles, so this table
      // can be short.
      s.processor(kLowPass, kFirst, {0.2f, 0.7f, 0.5f, 0, 1}).oscillator(kSine, 0);
    }
  }
  s.tag("CHAN").channels(0.5f).plain_buses();
  s.tag("PAT ").i32(1).i32(3);
  for (int c = 0; c < 3; ++c) {
    // Gives notes 24, 29 and 34, one for each instrument.
    const auto note = static_cast<std::uint8_t>(24 + 5 * c);
    const auto instrument = static_cast<std::uint8_t>(c);
    s.u8(0).u8(1).u8(note).u8(instrument).u8(16).u8(1).u8(note).u8(instrument).u8(255);
  }
  s.tag("PORD").i32(1).u32(0);
  return s.bytes();
}

class SongResidency : public ::testing::Test {
 protected:
  // A fatal ASSERT cannot be used in a constructor, so a failed load returns with tables_ empty.
  // Each test therefore asserts three tables before it touches song_.
  SongResidency() {
    LoadError error;
    song_.reset(load_song(bytes_, &error));
    EXPECT_NE(song_, nullptr) << describe(error);
    if (song_ == nullptr) return;
    for (int i = 0; i < 3; ++i) {
      // Walks every unit of the instrument; just the filters have a table, one to an instrument.
      for (Unit* u = song_->instruments[i].sources[0]; u != nullptr; u = u->next) {
        if (u->by_note_frame != nullptr) tables_.push_back(u->by_note_frame.get());
      }
    }
  }

  std::vector<std::uint8_t> bytes_ = three_filters_song();
  SongHandle song_;
  // Borrowed from the units of song_, so valid only while that song lives.
  std::vector<NoteFrameDesigns*> tables_;  // in instrument order
};

// The tables fill level by level, an entry in each at a time, until one is whole; the budget then
// goes on to the others. A remainder too small for one more entry in each unfinished table stays
// unspent: 902 entries over three tables give 300 each and leave 2.
TEST_F(SongResidency, EveryTableGetsTheSameEntriesFromItsStartWithinTheBudget) {
  ASSERT_EQ(tables_.size(), 3u);
  ASSERT_EQ(tables_[0]->size, kNoteFrameDesignsMax);
  ASSERT_EQ(tables_[1]->size, kNoteFrameDesignsMax);
  const std::uint32_t small = tables_[2]->size;
  ASSERT_GT(small, 900u);
  ASSERT_LT(small, 1200u);

  struct Case {
    const char* name;
    std::size_t budget;
    std::uint32_t lfo_level;    // entries of each LFO table made resident
    std::uint32_t small_level;  // of the envelope's table
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0},
      {"less than one entry each", 3 * kNoteFrameDesignBytes - 1, 0, 0},
      {"300 each", 3 * 300 * kNoteFrameDesignBytes, 300, 300},
      {"300 each and not quite one more", (3 * 300 + 2) * kNoteFrameDesignBytes, 300, 300},
      {"the small table whole, 5000 of the others",
       (small + 2 * 5000) * kNoteFrameDesignBytes + kNoteFrameDesignBytes, 5000, small},
      {"the default: all whole", kResidentBudgetBytes, kNoteFrameDesignsMax, small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new song, because residency gained under one budget would remain for the
    // next.
    SongHandle fresh(load_song(bytes_, nullptr));
    ASSERT_NE(fresh, nullptr);
    std::vector<NoteFrameDesigns*> tables;
    for (int i = 0; i < 3; ++i) {
      for (Unit* u = fresh->instruments[i].sources[0]; u != nullptr; u = u->next) {
        if (u->by_note_frame != nullptr) tables.push_back(u->by_note_frame.get());
      }
    }
    const std::size_t made = make_song_resident(*fresh, c.budget);
    EXPECT_LE(made, c.budget);
    EXPECT_EQ(made, (2 * std::size_t{c.lfo_level} + c.small_level) * kNoteFrameDesignBytes);
    EXPECT_EQ(tables[0]->resident, c.lfo_level);
    EXPECT_EQ(tables[1]->resident, c.lfo_level);
    EXPECT_EQ(tables[2]->resident, c.small_level);
  }
}

TEST_F(SongResidency, ALargerBudgetLaterTouchesOnlyTheRestAndASmallerOneKeepsWhatIsResident) {
  ASSERT_EQ(tables_.size(), 3u);
  const std::uint32_t small = tables_[2]->size;
  make_song_resident(*song_, 3 * 100 * kNoteFrameDesignBytes);
  EXPECT_EQ(tables_[0]->resident, 100u);
  // The result is the total now resident, not what this call added: a budget of 0 still reports
  // the 300 entries made before.
  EXPECT_EQ(make_song_resident(*song_, 0), 3 * 100 * kNoteFrameDesignBytes);
  EXPECT_EQ(tables_[0]->resident, 100u);
  // Enough for the small table whole and 2000 entries in each of the others, counting the 100 that
  // each already has.
  EXPECT_EQ(make_song_resident(*song_, (small + 2 * 2000) * kNoteFrameDesignBytes),
            (small + 2 * 2000) * kNoteFrameDesignBytes);
  EXPECT_EQ(tables_[0]->resident, 2000u);
  EXPECT_EQ(tables_[2]->resident, small);
}

TEST_F(SongResidency, DesignsAlreadyMadeStayAndTheSongPlaysTheSame) {
  ASSERT_EQ(tables_.size(), 3u);
  SongHandle untouched(load_song(bytes_, nullptr));
  ASSERT_NE(untouched, nullptr);
  constexpr std::int32_t kFrames = 4000;
  std::vector<std::int16_t> played(2 * kFrames), expected(2 * kFrames);
  // Fill the first 4000 entries of each table (the envelope's whole), then keep a copy.
  render_block(*song_, played.data(), kFrames);
  render_block(*untouched, expected.data(), kFrames);
  struct Copy {
    std::vector<WideCoefficients> design;
    std::vector<NoteFrameDesigns::Key> key;
  };
  std::vector<Copy> before;
  for (const NoteFrameDesigns* r : tables_) {
    // Entries are numbered by frame since the note began, so 4000 frames fill entries 0 to 3999,
    // or the whole of a shorter table.
    const std::uint32_t n = std::min<std::uint32_t>(r->size, kFrames);
    for (std::uint32_t k = 0; k < n; ++k) ASSERT_TRUE(r->holds(k)) << "entry " << k << " was not filled";
    before.push_back({std::vector<WideCoefficients>(r->design.get(), r->design.get() + n),
                      std::vector<NoteFrameDesigns::Key>(r->key.get(), r->key.get() + n)});
  }

  make_song_resident(*song_);

  for (std::size_t t = 0; t < tables_.size(); ++t) {
    const NoteFrameDesigns& r = *tables_[t];
    EXPECT_EQ(r.resident, r.size);
    const std::size_t design_bytes = before[t].design.size() * sizeof(WideCoefficients);
    const std::size_t key_bytes = before[t].key.size() * sizeof(NoteFrameDesigns::Key);
    // Comparing bytes rather than numbers also catches a changed sign of zero or a changed NaN.
    EXPECT_EQ(std::memcmp(before[t].design.data(), r.design.get(), design_bytes), 0) << "table " << t;
    EXPECT_EQ(std::memcmp(before[t].key.data(), r.key.get(), key_bytes), 0) << "table " << t;
  }
  // On, through the second note of each instrument (row 16, frame 29392): the same bytes.
  for (int block = 0; block < 12; ++block) {
    render_block(*song_, played.data(), kFrames);
    render_block(*untouched, expected.data(), kFrames);
    ASSERT_EQ(played, expected) << "block " << block;
  }
}

#if defined(__linux__)
TEST_F(SongResidency, TheTouchedPagesAreInMemory) {
  ASSERT_EQ(tables_.size(), 3u);
  constexpr std::uint32_t kLevel = 20000;
  // The small table needs far fewer than 20000 entries and leaves the rest to the other two, so
  // each table is resident at least up to the level checked below.
  make_song_resident(*song_, 3 * kLevel * kNoteFrameDesignBytes);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto resident_pages = [page](const void* data, std::size_t bytes) {
    // mincore wants a page-aligned start, so the range is widened to whole pages. With 4096-byte
    // pages, 100 bytes at 0x1010 become 0x1000 to 0x2000, one page.
    const auto from = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> in_core((to - from) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(from), to - from, in_core.data()), 0);
    std::size_t n = 0;
    // mincore fills one byte for each page, and its lowest bit says whether the page is in memory.
    for (unsigned char c : in_core) n += c & 1u;
    return std::make_pair(n, in_core.size());
  };
  for (const NoteFrameDesigns* r : tables_) {
    const std::uint32_t level = std::min(r->size, kLevel);
    const auto design = resident_pages(r->design.get(), level * sizeof(WideCoefficients));
    const auto key = resident_pages(r->key.get(), level * sizeof(NoteFrameDesigns::Key));
    EXPECT_EQ(design.first, design.second);
    EXPECT_EQ(key.first, key.second);
  }
}
#endif

}  // namespace
}  // namespace pellowin
