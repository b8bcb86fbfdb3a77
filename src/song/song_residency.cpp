// Makes the memory a song fills while it plays resident before it plays.
#include "song/song_residency.h"

#include <algorithm>
#include <utility>

#include "units/unit_graph.h"

namespace pellowin {

namespace {

// Calls `f` for every filter table of designs by frame in the song.
template <typename F>
void for_each_note_frame_designs(Song& song, F f) {
  for (std::int32_t i = 0; i < song.instrument_count; ++i) {
    for (Unit* u = song.instruments[i].sources[0]; u != nullptr; u = u->next) {
      if (u->by_note_frame != nullptr) f(*u->by_note_frame);
    }
  }
}

// Bytes of every table's first `level` entries (or all of a shorter one).
std::size_t bytes_at_level(Song& song, std::uint32_t level) {
  std::size_t entries = 0;
  for_each_note_frame_designs(song, [&](const NoteFrameDesigns& r) { entries += std::min(r.size, level); });
  return entries * kNoteFrameDesignBytes;
}

}  // namespace

std::size_t make_song_resident(Song& song, std::size_t budget_bytes) {
  // The highest level within the budget: the bytes grow with the level.
  std::uint32_t low = 0;
  std::uint32_t high = kNoteFrameDesignsMax;
  while (low < high) {
    const std::uint32_t mid = low + (high - low + 1) / 2;
    if (bytes_at_level(song, mid) <= budget_bytes) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::size_t entries = 0;
  for_each_note_frame_designs(song, [&](NoteFrameDesigns& r) { entries += make_note_frame_designs_resident(r, low); });
  return entries * kNoteFrameDesignBytes;
}

void take_resident_tables(Song& to, Song& from) {
  for (std::int32_t i = 0; i < std::min(to.instrument_count, from.instrument_count); ++i) {
    Unit* t = to.instruments[i].sources[0];
    Unit* f = from.instruments[i].sources[0];
    for (; t != nullptr && f != nullptr; t = t->next, f = f->next) {
      if (t->by_note_frame == nullptr || f->by_note_frame == nullptr) continue;
      if (t->by_note_frame->size != f->by_note_frame->size) continue;
      std::swap(t->by_note_frame, f->by_note_frame);
      t->by_note_frame->clear();
    }
  }
}

}  // namespace pellowin
