// An instrument's chain over a run of frames of one voice: unit by unit, each unit's outputs in a small buffer.
#include "units/chain_run.h"

#include "units/unit_graph.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Buffers for the outputs still waiting for their user. A unit's output is read only by its
// parent, which the post-order puts after the whole subtree of its inputs, so the pending
// outputs form a stack; its depth is the tree's, which for the songs' instruments is a
// handful. A deeper chain is evaluated frame by frame instead.
constexpr int kPendingBuffers = 16;

struct RunBuffers {
  float frames[kPendingBuffers][kRunFrames];
  float constant[2][kRunFrames];
  int free_list[kPendingBuffers];
  int free_count;
  int stack[kPendingBuffers];
  int depth;
};

// Where an input's values for the run stand: a source's buffer, the output of an input that
// the chain evaluates (popped from the stack), or, for an input that the chain does not
// evaluate, its value, which then stays the same for the whole run.
const float* input_values(Instrument& instrument, const ChainRunSources& sources, RunBuffers& rb, Unit* input,
                          bool followed, int which, std::int32_t n, int* popped) {
  if (input == instrument.sources[0]) return sources.phase;
  if (input == instrument.sources[1]) return sources.frame_counts;
  if (input == instrument.sources[2]) return sources.filter;
  if (followed && input->type != UnitType::Value) {
    const int b = rb.stack[--rb.depth];
    *popped = b;
    return rb.frames[b];
  }
  float* c = rb.constant[which];
  for (std::int32_t j = 0; j < n; ++j) c[j] = input->value;
  return c;
}

bool needs_frames(const Instrument& instrument) {
  // The head must be the value unit that carries the phase; pending outputs must fit.
  const Unit* head = instrument.sources[0];
  if (head->type != UnitType::Value) return true;
  int depth = 0;
  for (const Unit* u = head->next; u != nullptr; u = u->next) {
    if (u->type == UnitType::Value) return true;
    if (u->input_count >= 1 && u->input_a != nullptr && u->input_a->type != UnitType::Value) --depth;
    if (u->input_count == 2 && u->input_b != nullptr && u->input_b->type != UnitType::Value) --depth;
    if (++depth > kPendingBuffers - 1) return true;
  }
  return false;
}

}  // namespace

void run_by_frames(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  Unit* ia = u.input_a;
  Unit* ib = u.input_b;
  for (std::int32_t j = 0; j < n; ++j) {
    if (ia != nullptr) ia->value = a[j];
    if (ib != nullptr) ib->value = b[j];
    out[j] = u.process(u);
  }
}

void evaluate_chain_frames(Instrument& instrument, const ChainRunSources& sources, float* out, std::int32_t first,
                           std::int32_t n) {
  Unit* head = instrument.sources[0];
  Unit* frame_count_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  for (std::int32_t j = first; j < first + n; ++j) {
    // The order in which the channel player writes the sources before each evaluation.
    head->value = sources.phase[j];
    frame_count_source->value = sources.frame_counts[j];
    filter_source->value = sources.filter[j];
    frame_count_source->slot = sources.slot;
    head->slot = sources.slot;
    out[j] = evaluate_chain(head);
  }
}

namespace {

// One voice's evaluation of its chain over a run, unit by unit: the unit to run next (null once
// the chain is done), the pending outputs and the outputs of the unit run last.
struct ChainCursor {
  Instrument* instrument;
  ChainRunSources sources;
  float* out;
  std::int32_t n;
  Unit* next;
  const float* result;
  RunBuffers rb;
};

// One unit's call as a cursor makes it: where its inputs' values stand and where its outputs go.
struct UnitCall {
  Unit* unit;
  const float* a;
  const float* b;
  float* out;
  int target;  // the output buffer, -1 for `out` (the last unit's)
  int popped_a;
  int popped_b;
  std::int32_t slot;  // the unit's slot for this call
};

void start_chain(ChainCursor& c, Instrument& instrument, const ChainRunSources& sources, float* out,
                 std::int32_t n) {
  c.instrument = &instrument;
  c.sources = sources;
  c.out = out;
  c.n = n;
  Unit* head = instrument.sources[0];
  Unit* frame_count_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  // The sources end as the last frame's evaluation leaves them.
  head->value = sources.phase[n - 1];
  frame_count_source->value = sources.frame_counts[n - 1];
  filter_source->value = sources.filter[n - 1];
  frame_count_source->slot = sources.slot;
  head->slot = sources.slot;
  c.rb.depth = 0;
  c.rb.free_count = kPendingBuffers;
  for (int k = 0; k < kPendingBuffers; ++k) c.rb.free_list[k] = kPendingBuffers - 1 - k;
  c.next = head->next;
  c.result = sources.phase;  // a chain of the head alone returns the phase
}

// The next unit's inputs and output buffer; its slot from its first input, as its evaluation takes it.
UnitCall begin_unit(ChainCursor& c) {
  Unit* u = c.next;
  UnitCall call{u, nullptr, nullptr, nullptr, -1, -1, -1, 0};
  // The second input's output was pushed last.
  if (u->input_b != nullptr) {
    call.b = input_values(*c.instrument, c.sources, c.rb, u->input_b, u->input_count == 2, 1, c.n, &call.popped_b);
  }
  if (u->input_a != nullptr) {
    call.a = input_values(*c.instrument, c.sources, c.rb, u->input_a, u->input_count >= 1, 0, c.n, &call.popped_a);
  }
  // The last unit's outputs, which no unit reads, go straight to `out`.
  if (u->next != nullptr) call.target = c.rb.free_list[--c.rb.free_count];
  call.out = call.target < 0 ? c.out : c.rb.frames[call.target];
  u->slot = u->input_a->slot;
  call.slot = u->slot;
  return call;
}

void end_unit(ChainCursor& c, const UnitCall& call) {
  call.unit->value = call.out[c.n - 1];
  if (call.popped_a >= 0) c.rb.free_list[c.rb.free_count++] = call.popped_a;
  if (call.popped_b >= 0) c.rb.free_list[c.rb.free_count++] = call.popped_b;
  if (call.target >= 0) c.rb.stack[c.rb.depth++] = call.target;
  c.result = call.out;
  c.next = call.unit->next;
}

void run_unit(ChainCursor& c) {
  const UnitCall call = begin_unit(c);
  run_kernel(call.unit->type)(*call.unit, call.a, call.b, call.out, c.n);
  end_unit(c, call);
}

void finish_chain(ChainCursor& c) {
  if (c.result != c.out) {
    for (std::int32_t j = 0; j < c.n; ++j) c.out[j] = c.result[j];
  }
}

// Runs units until the next is a filter or the chain is done.
void run_to_filter(ChainCursor& c) {
  while (c.next != nullptr && !is_filter(c.next->type)) run_unit(c);
}

// What one voice's evaluation leaves in the units it shares with another voice of the same
// instrument: each unit's slot and value.
constexpr int kMarkedUnits = 64;

struct UnitMarks {
  std::int32_t slot;
  float value;
};

// The units whose marks an evaluation writes: the sources and the chain; -1 if over kMarkedUnits.
int marked_units(const Instrument& instrument, Unit** units) {
  int count = 0;
  for (int k = 0; k < 3; ++k) units[count++] = instrument.sources[k];
  for (Unit* u = instrument.sources[0]->next; u != nullptr; u = u->next) {
    if (count == kMarkedUnits) return -1;
    units[count++] = u;
  }
  return count;
}

void save_marks(Unit* const* units, int count, UnitMarks* marks) {
  for (int k = 0; k < count; ++k) marks[k] = {units[k]->slot, units[k]->value};
}

void load_marks(Unit* const* units, int count, const UnitMarks* marks) {
  for (int k = 0; k < count; ++k) {
    units[k]->slot = marks[k].slot;
    units[k]->value = marks[k].value;
  }
}

}  // namespace

void evaluate_chain_run(Instrument& instrument, const ChainRunSources& sources, float* out, std::int32_t n) {
  if (needs_frames(instrument)) {
    evaluate_chain_frames(instrument, sources, out, 0, n);
    return;
  }
  ChainCursor c;
  start_chain(c, instrument, sources, out, n);
  while (c.next != nullptr) run_unit(c);
  finish_chain(c);
}

void evaluate_chain_run_pair(const ChainRunJob& first, const ChainRunJob& second) {
  Instrument& ia = *first.instrument;
  Instrument& ib = *second.instrument;
  // Two voices of one instrument share its units' slot and value marks, which each evaluation
  // reads back (a unit takes its slot from its first input's): each voice's marks are kept aside
  // while the other runs.
  const bool shared_units = &ia == &ib;
  Unit* units[kMarkedUnits];
  const int marked = shared_units ? marked_units(ia, units) : 0;
  if (first.n != second.n || needs_frames(ia) || needs_frames(ib) || marked < 0) {
    evaluate_chain_run(ia, first.sources, first.out, first.n);
    evaluate_chain_run(ib, second.sources, second.out, second.n);
    return;
  }
  const std::int32_t n = first.n;
  UnitMarks marks_a[kMarkedUnits];
  UnitMarks marks_b[kMarkedUnits];
  ChainCursor a;
  ChainCursor b;
  start_chain(a, ia, first.sources, first.out, n);
  bool b_started = false;
  // The first voice's units up to a filter, the second's up to one, both filters side by side;
  // per unit the first voice's evaluation comes before the second's, as one voice after the
  // other would have them, and the second's marks are left at the end.
  for (;;) {
    run_to_filter(a);
    UnitCall call_a{};
    if (a.next != nullptr) call_a = begin_unit(a);
    if (shared_units) save_marks(units, marked, marks_a);
    if (!b_started) {
      start_chain(b, ib, second.sources, second.out, n);
      b_started = true;
    } else if (shared_units) {
      load_marks(units, marked, marks_b);
    }
    run_to_filter(b);
    UnitCall call_b{};
    if (b.next != nullptr) call_b = begin_unit(b);
    if (a.next != nullptr && b.next != nullptr) {
      run_filter_pair(FilterCall{call_a.unit, call_a.slot, call_a.a, call_a.b, call_a.out},
                      FilterCall{call_b.unit, call_b.slot, call_b.a, call_b.b, call_b.out}, n);
    } else if (a.next != nullptr) {
      run_filter(*call_a.unit, call_a.a, call_a.b, call_a.out, n);
    } else if (b.next != nullptr) {
      run_filter(*call_b.unit, call_b.a, call_b.b, call_b.out, n);
    }
    if (b.next != nullptr) end_unit(b, call_b);
    if (shared_units) {
      save_marks(units, marked, marks_b);
      load_marks(units, marked, marks_a);
    }
    if (a.next != nullptr) end_unit(a, call_a);
    if (a.next == nullptr && b.next == nullptr) break;
  }
  finish_chain(a);
  finish_chain(b);
  if (shared_units) load_marks(units, marked, marks_b);
}

}  // namespace pellowin
