// An instrument's unit graph: pitch and set-up, evaluation order, chain, note on/off.
#include "common/exact_math.h"
#include "units/unit_graph.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "common/numeric.h"
#include "units/filter_design.h"

namespace pellowin {


bool attach_note_frame_designs(Unit& u, std::uint32_t frames) {
  frames = std::clamp<std::uint32_t>(frames, 1, kNoteFrameDesignsMax);
  u.replay.reset(new (std::nothrow) NoteFrameDesigns);
  if (u.replay == nullptr) return false;
  NoteFrameDesigns& r = *u.replay;
  r.size = frames;
  // Not value-initialised: entries are read only where `filled` says they were written.
  r.design.reset(new (std::nothrow) WideCoefficients[frames]);
  r.key.reset(new (std::nothrow) NoteFrameDesigns::Key[frames]);
  r.filled.reset(new (std::nothrow) std::uint64_t[r.filled_words()]);
  if (r.design == nullptr || r.key == nullptr || r.filled == nullptr) {
    u.replay.reset();
    return false;
  }
  r.clear();
  return true;
}

namespace {

// Writes one byte of every page of bytes [from, to) of `base` back as it is: the page becomes
// resident and writable and keeps what it holds.
void touch_pages(void* base, std::size_t from, std::size_t to) {
  constexpr std::size_t kPage = 4096;  // the smallest page of every target
  auto* bytes = static_cast<volatile unsigned char*>(base);
  for (std::size_t i = from; i < to; i += kPage) bytes[i] = bytes[i];
  if (from < to) bytes[to - 1] = bytes[to - 1];
}

}  // namespace

std::uint32_t make_note_frame_designs_resident(NoteFrameDesigns& r, std::uint32_t frames) {
  frames = std::min(frames, r.size);
  if (frames <= r.resident) return r.resident;
  touch_pages(r.design.get(), r.resident * sizeof(WideCoefficients), frames * sizeof(WideCoefficients));
  touch_pages(r.key.get(), r.resident * sizeof(NoteFrameDesigns::Key), frames * sizeof(NoteFrameDesigns::Key));
  r.resident = frames;
  return frames;
}

void compute_pitch(Unit& u) {
  if (!is_oscillator(u.type) || u.type == UnitType::SqrtSine) return;
  const double n = static_cast<double>(u.octave) * 12 + u.semitone;
  const float f_low = sp(440 * static_cast<double>(pow_to_float(2.0, n / 12)));
  const float f_high = sp(440 * static_cast<double>(pow_to_float(2.0, (n + 1) / 12)));
  u.frequency = sp(f_low + (static_cast<double>(f_high) - f_low) * u.fine / 100);
}

void init_unit(Unit& u) {
  u.template_section = Biquad{};
  float* p = u.params;
  if (is_filter(u.type)) {
    const bool shelf = u.type == UnitType::LowShelf || u.type == UnitType::HighShelf;
    u.template_section.gain = shelf ? p[3] : p[2];
    u.mix = p[4];
    u.base_cutoff = cutoff_map(p[0]);
    const float frequency = sp(static_cast<double>(u.base_cutoff) + 1);
    design_filter_section(u.type, u.template_section, frequency, p[1], p[2]);
    // No slot has designed from these params yet.
    for (SlotState& s : u.slot_state) s.filter_design = FilterDesignCache{};
    if (u.designs == nullptr) u.designs.reset(new (std::nothrow) FilterDesignTable);
    if (u.designs != nullptr) *u.designs = FilterDesignTable{};
    if (u.replay != nullptr) u.replay->clear();
  } else if (u.type == UnitType::Drive) {
    u.drive_curve = sp(static_cast<double>(pow_to_float(static_cast<double>(p[0]), 10.0)) * 100 + 1);
  } else if (u.type == UnitType::RingMod) {
    // Carrier step in radians per sample for (p0 * 160 + p1) * 100 Hz, and the feedback gain.
    p[15] = sp((static_cast<double>(p[0]) * 160 + p[1]) * static_cast<double>(628.31854f) / 44100);
    p[14] = sp(static_cast<double>(p[2]) * static_cast<double>(0.95f));
    p[13] = 0.0f;
    p[12] = 0.0f;
  } else if (u.type == UnitType::EnvelopeGain) {
    p[13] = sp(1.0 / p[0]);
    p[14] = sp(1.0 / p[1]);
    p[15] = sp(1.0 / p[2]);
  }
  for (Biquad& s : u.sections) s = u.template_section;
}

namespace {

void visit(Unit* u, std::vector<Unit*>& list) {
  if (u == nullptr) return;
  // Only the instrument's source units are shared between units; every other
  // unit is the input of exactly one parent, so only they need the search.
  if (u->type == UnitType::Value) {
    for (const Unit* seen : list) {
      if (seen == u) return;
    }
  }
  if (u->input_count >= 1) visit(u->input_a, list);
  if (u->input_count == 2) visit(u->input_b, list);
  list.push_back(u);
}

}  // namespace

std::vector<Unit*> order_units(Unit* root) {
  std::vector<Unit*> list;
  visit(root, list);
  return list;
}

void link_chain(Instrument& instrument) {
  const std::vector<Unit*> list = order_units(instrument.graph);
  if (list.empty()) return;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
  list.back()->next = nullptr;
  instrument.sources[0] = list.front();
}

void unit_note_on(Unit* head, std::int32_t slot) {
  for (Unit* u = head; u != nullptr; u = u->next) {
    if (u->type == UnitType::EnvelopeGain) {
      const float* p = u->params;
      u->slot_state[slot].envelope = Envelope{kEnvelopeAttack, 0.0f, p[13], p[14], p[15], p[3], p[4]};
    } else if (is_processor(u->type)) {
      u->sections[2 * slot] = u->template_section;
      u->sections[2 * slot + 1] = u->template_section;
      if (u->by_note_frame != nullptr) u->by_note_frame->frames[slot] = 0;
      if (u->type == UnitType::SampleHold) u->slot_state[slot].word[0] = 0.0f;  // counter; the held value stays
    }
  }
}

void unit_note_off(Unit* head, std::int32_t slot) {
  for (Unit* u = head; u != nullptr; u = u->next) {
    if (u->type == UnitType::EnvelopeGain) u->slot_state[slot].envelope.state = kEnvelopeRelease;
  }
}

void free_unit_tree(Unit* root) {
  if (root == nullptr || root->type == UnitType::Value) return;
  free_unit_tree(root->input_a);
  free_unit_tree(root->input_b);
  delete root;
}

}  // namespace pellowin
