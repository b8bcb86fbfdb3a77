// An instrument's chain over a run of frames of one voice: unit by unit, each unit's outputs in a small buffer.
#include "units/chain_run.h"

#include "units/unit_graph.h"
#include "units/unit_process.h"

namespace pellowin {

// Run kernels by type. Every type but the value unit has its own; the value unit (never
// evaluated by the run but as the chain head) would run through its process function.
UnitRun run_kernel(UnitType type) {
  switch (type) {
    case UnitType::Noise: return run_noise;
    case UnitType::Saw: return run_saw;
    case UnitType::Triangle: return run_triangle;
    case UnitType::Square: return run_square;
    case UnitType::Sine: return run_sine;
    case UnitType::RectSine: return run_rect_sine;
    case UnitType::FallingPartials: return run_falling_partials;
    case UnitType::SqrtSine: return run_sqrt_sine;
    case UnitType::OctavePartials: return run_octave_partials;
    case UnitType::LfoSaw: return run_lfo_saw;
    case UnitType::LfoTriangle: return run_lfo_triangle;
    case UnitType::LfoSquare: return run_lfo_square;
    case UnitType::LfoSine: return run_lfo_sine;
    case UnitType::LfoSinc: return run_lfo_sinc;
    case UnitType::LfoLogSquare: return run_lfo_log_square;
    case UnitType::LfoExpSquare: return run_lfo_exp_square;
    case UnitType::Add: return run_add;
    case UnitType::Subtract: return run_subtract;
    case UnitType::Multiply: return run_multiply;
    case UnitType::Min: return run_min;
    case UnitType::Max: return run_max;
    case UnitType::Drive: return run_drive;
    case UnitType::ParabolicShaper: return run_parabolic_shaper;
    case UnitType::Quantize: return run_quantize;
    case UnitType::RampGate: return run_ramp_gate;
    case UnitType::LowPass:
    case UnitType::HighPass:
    case UnitType::Notch:
    case UnitType::AllPass:
    case UnitType::BandPass:
    case UnitType::LowShelf:
    case UnitType::HighShelf: return run_filter;
    case UnitType::Waveshaper: return run_waveshaper;
    case UnitType::CubicClip: return run_cubic_clip;
    case UnitType::RingMod: return run_ring_mod;
    case UnitType::EnvelopeGain: return run_envelope_gain;
    case UnitType::SampleHold: return run_sample_hold;
    default: return run_by_frames;
  }
}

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
  if (input == instrument.sources[1]) return sources.samples;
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
  Unit* sample_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  for (std::int32_t j = first; j < first + n; ++j) {
    // The order in which the channel player writes the sources before each evaluation.
    head->value = sources.phase[j];
    sample_source->value = sources.samples[j];
    filter_source->value = sources.filter[j];
    sample_source->slot = sources.slot;
    head->slot = sources.slot;
    out[j] = evaluate_chain(head);
  }
}

void evaluate_chain_run(Instrument& instrument, const ChainRunSources& sources, float* out, std::int32_t n) {
  if (needs_frames(instrument)) {
    evaluate_chain_frames(instrument, sources, out, 0, n);
    return;
  }
  Unit* head = instrument.sources[0];
  Unit* sample_source = instrument.sources[1];
  Unit* filter_source = instrument.sources[2];
  // The sources end as the last frame's evaluation leaves them.
  head->value = sources.phase[n - 1];
  sample_source->value = sources.samples[n - 1];
  filter_source->value = sources.filter[n - 1];
  sample_source->slot = sources.slot;
  head->slot = sources.slot;

  RunBuffers rb;
  rb.depth = 0;
  rb.free_count = kPendingBuffers;
  for (int k = 0; k < kPendingBuffers; ++k) rb.free_list[k] = kPendingBuffers - 1 - k;

  const float* result = sources.phase;  // a chain of the head alone returns the phase
  for (Unit* u = head->next; u != nullptr; u = u->next) {
    int popped_b = -1;
    int popped_a = -1;
    // The second input's output was pushed last.
    const float* b = u->input_b != nullptr
                         ? input_values(instrument, sources, rb, u->input_b, u->input_count == 2, 1, n, &popped_b)
                         : nullptr;
    const float* a = u->input_a != nullptr
                         ? input_values(instrument, sources, rb, u->input_a, u->input_count >= 1, 0, n, &popped_a)
                         : nullptr;
    // The last unit's outputs, which no unit reads, go straight to `out`.
    const bool last = u->next == nullptr;
    const int target = last ? -1 : rb.free_list[--rb.free_count];
    float* o = last ? out : rb.frames[target];
    u->slot = u->input_a->slot;
    run_kernel(u->type)(*u, a, b, o, n);
    u->value = o[n - 1];
    if (popped_a >= 0) rb.free_list[rb.free_count++] = popped_a;
    if (popped_b >= 0) rb.free_list[rb.free_count++] = popped_b;
    if (!last) rb.stack[rb.depth++] = target;
    result = o;
  }
  if (result != out) {
    for (std::int32_t j = 0; j < n; ++j) out[j] = result[j];
  }
}

}  // namespace pellowin
