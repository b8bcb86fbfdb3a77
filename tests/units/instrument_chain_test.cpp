// Multi-unit instruments read from song bytes: evaluation order and voice-slot isolation over many samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/numeric.h"
#include "dsp/noise_table.h"
#include "song/song.h"
#include "song/song_reader.h"
#include "song/unit_tree_reader.h"
#include "support/song_bytes.h"
#include "unit_rig.h"
#include "units/chain_run.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

using test::bits;
using test::SongBytes;
using test::UnitRig;

constexpr std::uint8_t kFirst = 1;
constexpr std::uint8_t kSecond = 2;
constexpr std::uint8_t kBoth = 3;

std::uint8_t op(UnitType type) { return static_cast<std::uint8_t>(type); }

// One instrument's graph read from bytes, with its own four source units.
class LoadedInstrument {
 public:
  explicit LoadedInstrument(const SongBytes& tree) {
    for (Unit*& source : inst_.sources) source = create_unit(UnitType::Value);
    SongReader reader(tree.span());
    inst_.graph = read_unit_node(reader, inst_);
    EXPECT_NE(inst_.graph, nullptr) << reader.error();
    link_chain(inst_);
    EXPECT_EQ(inst_.sources[0]->type, UnitType::Value);  // the chain starts at source 0
  }
  ~LoadedInstrument() {
    free_unit_tree(inst_.graph);
    for (Unit* source : inst_.sources) delete source;
  }
  LoadedInstrument(const LoadedInstrument&) = delete;
  LoadedInstrument& operator=(const LoadedInstrument&) = delete;

  Unit* head() { return inst_.sources[0]; }
  Instrument& instrument() { return inst_; }
  Unit* root() { return inst_.graph; }

  // What the channel player writes before evaluating a voice, then one evaluation.
  float evaluate(std::int32_t slot, float hz, std::int32_t count) {
    Unit** s = inst_.sources;
    s[0]->value = sp(hz * (count / 44100.0));
    s[1]->value = static_cast<float>(count);
    s[2]->value = sp(0.05 * std::exp(-count / 3000.0));  // a decaying filter envelope
    for (int i = 0; i < 3; ++i) s[i]->slot = slot;
    return evaluate_chain(head());
  }

 private:
  Instrument inst_{};
};

// Envelope, sample-hold and two filters (one modulated by the filter envelope, one by an LFO)
// over a ring-modulated sum of a phase-modulated saw and pink noise: state in every layer.
SongBytes stateful_tree() {
  SongBytes t;
  t.processor(op(UnitType::EnvelopeGain), kFirst, {64, 128, 256, 1, 0.6f});
  t.processor(op(UnitType::SampleHold), kFirst, {0.3f, 3});
  t.processor(op(UnitType::HighPass), kFirst, {0.02f, 0.15f, 1, 0, 0.7f});
  t.processor(op(UnitType::LowPass), kBoth, {0.3f, 0.15f, 0.9f, 0, 1});
  t.processor(op(UnitType::RingMod), kFirst, {0, 3, 0.4f, 0, 0.5f});
  t.arithmetic(op(UnitType::Add), kBoth);
  t.oscillator(op(UnitType::Saw), kSecond, 0, 0, 0, 0.7f);
  t.oscillator(op(UnitType::Sine), 0, 1, 0, 0, 0.5f);
  t.oscillator(op(UnitType::Noise), 0, 2, 0, 0, 0.3f, 440, 0.75f);
  t.lfo(op(UnitType::LfoSine), 0, 0.5f, 3, 0);
  return t;
}

struct Voice {
  std::int32_t slot;
  float hz;
  std::vector<int> note_ons;  // sample indices at which the voice (re)starts
  int note_off;
  std::int32_t count = 0;
};

// Advances one voice by one sample on `inst`, applying its note on / off first.
float step_voice(LoadedInstrument& inst, Voice& v, int n) {
  for (int start : v.note_ons) {
    if (n == start) {
      unit_note_on(inst.head(), v.slot);
      v.count = 0;
    }
  }
  if (n == v.note_off) unit_note_off(inst.head(), v.slot);
  return inst.evaluate(v.slot, v.hz, v.count++);
}

TEST(InstrumentChain, VoicesOnDifferentSlotsSoundAsTheyDoAlone) {
  fill_noise_table();
  constexpr int kSamples = 6000;
  const Voice a_template{0, 220, {0}, 5000};
  const Voice b_template{3, 330, {0, 1500, 3000}, 4200};

  LoadedInstrument together(stateful_tree());
  Voice a = a_template, b = b_template;
  std::vector<float> a_together, b_together;
  for (int n = 0; n < kSamples; ++n) {
    a_together.push_back(step_voice(together, a, n));
    b_together.push_back(step_voice(together, b, n));
  }

  LoadedInstrument a_only(stateful_tree());
  LoadedInstrument b_only(stateful_tree());
  a = a_template;
  b = b_template;
  double a_peak = 0, b_peak = 0;
  for (int n = 0; n < kSamples; ++n) {
    const float a_alone = step_voice(a_only, a, n);
    const float b_alone = step_voice(b_only, b, n);
    ASSERT_EQ(bits(a_together[n]), bits(a_alone)) << "voice A, sample " << n;
    ASSERT_EQ(bits(b_together[n]), bits(b_alone)) << "voice B, sample " << n;
    a_peak = std::max(a_peak, std::fabs(static_cast<double>(a_alone)));
    b_peak = std::max(b_peak, std::fabs(static_cast<double>(b_alone)));
  }
  // The comparison means something only if both voices make sound.
  EXPECT_GT(a_peak, 0.05);
  EXPECT_GT(b_peak, 0.05);
  EXPECT_NE(a_together, b_together);
}

// Every unit sees its inputs' values of the current sample: the chain's output
// equals the same units evaluated one by one in dependency order.
TEST(InstrumentChain, EachUnitReadsCurrentSampleOfItsInputs) {
  SongBytes tree;
  tree.arithmetic(op(UnitType::Multiply), kBoth);
  tree.oscillator(op(UnitType::Saw), kSecond, 2, 5, 30, 0.8f, 0, 0.1f);
  tree.oscillator(op(UnitType::Sine), 0, 1, 0, 0, 0.6f);
  tree.lfo(op(UnitType::LfoTriangle), 0, 0.9f, 40, 0.3f);
  LoadedInstrument inst(tree);
  const Unit* saw = inst.root()->input_a;
  const Unit* sine = saw->input_b;

  UnitRig sine_rig(UnitType::Sine, false);
  UnitRig saw_rig(UnitType::Saw, true);
  UnitRig lfo_rig(UnitType::LfoTriangle);
  sine_rig->frequency = sine->frequency;
  sine_rig->amplitude = 0.6f;
  saw_rig->frequency = saw->frequency;
  saw_rig->amplitude = 0.8f;
  saw_rig->phase = 0.1f;
  lfo_rig->amplitude = 0.9f;
  lfo_rig->rate = 40;
  lfo_rig->phase = 0.3f;

  bool changed = false;
  float previous = 0;
  for (int n = 0; n < 2000; ++n) {
    const float out = inst.evaluate(1, 261.6f, n);
    const float t = sp(261.6f * (n / 44100.0));
    const float modulation = sine_rig.run(t);
    const float expected = sp(static_cast<double>(lfo_rig.run(0, static_cast<float>(n))) * saw_rig.run(t, modulation));
    ASSERT_EQ(bits(out), bits(expected)) << "sample " << n;
    changed = changed || out != previous;
    previous = out;
  }
  EXPECT_TRUE(changed);
}

// A band-pass over a saw, modulated by an LFO: a chain of another length and filter type.
SongBytes band_pass_tree() {
  SongBytes t;
  t.processor(op(UnitType::BandPass), kBoth, {0.25f, 0.2f, 1.1f, 0, 0.8f});
  t.oscillator(op(UnitType::Saw), 0, 0, 0, 0, 0.9f);
  t.lfo(op(UnitType::LfoTriangle), 0, 0.6f, 9, 0.1f);
  return t;
}

// A voice's sources over one run, as the channel player writes them frame by frame.
struct RunSources {
  std::vector<float> phase, samples, filter;
  RunSources(float hz, std::int32_t first, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int32_t count = first + j;
      phase.push_back(sp(hz * (count / 44100.0)));
      samples.push_back(static_cast<float>(count));
      filter.push_back(sp(0.05 * std::exp(-count / 3000.0)));
    }
  }
  ChainRunSources of(std::int32_t slot) const { return {phase.data(), samples.data(), filter.data(), slot}; }
};

// Each unit's slot and value, the marks an evaluation leaves.
std::vector<std::pair<std::int32_t, std::uint32_t>> marks_of(Instrument& inst) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> marks;
  for (const Unit* source : inst.sources) marks.emplace_back(source->slot, bits(source->value));
  for (const Unit* u = inst.sources[0]->next; u != nullptr; u = u->next) marks.emplace_back(u->slot, bits(u->value));
  return marks;
}

// Two voices evaluated as a pair, their filters side by side, give each voice's outputs and state
// as one after the other would, and leave the units marked as the second voice leaves them: two
// slots of one instrument (whose units they share), two instruments, and runs of different
// lengths (which are not paired but must still come out right).
TEST(InstrumentChain, PairedVoicesGiveWhatOneAfterTheOtherGives) {
  fill_noise_table();
  struct Case {
    const char* name;
    bool one_instrument;
    std::int32_t second_length;  // frames of the second voice's runs, 0: the first's
  };
  const Case cases[] = {{"one instrument, two slots", true, 0},
                        {"two instruments", false, 0},
                        {"one instrument, runs of different lengths", true, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedInstrument paired_a(stateful_tree());
    LoadedInstrument paired_b(c.one_instrument ? stateful_tree() : band_pass_tree());
    LoadedInstrument alone_a(stateful_tree());
    LoadedInstrument alone_b(c.one_instrument ? stateful_tree() : band_pass_tree());
    LoadedInstrument& pa = paired_a;
    LoadedInstrument& pb = c.one_instrument ? paired_a : paired_b;
    LoadedInstrument& sa = alone_a;
    LoadedInstrument& sb = c.one_instrument ? alone_a : alone_b;
    constexpr std::int32_t kSlotA = 1;
    constexpr std::int32_t kSlotB = 6;
    for (LoadedInstrument* inst : {&pa, &sa}) unit_note_on(inst->head(), kSlotA);
    for (LoadedInstrument* inst : {&pb, &sb}) unit_note_on(inst->head(), kSlotB);
    std::int32_t first = 0;
    double peak = 0;
    for (std::int32_t n : {128, 5, 128, 1, 77, 128, 3, 128}) {
      const std::int32_t m = c.second_length > 0 ? std::min(n, c.second_length) : n;
      const RunSources src_a(220, first, n);
      const RunSources src_b(330, first, m);
      std::vector<float> paired_out_a(n), paired_out_b(m), alone_out_a(n), alone_out_b(m);
      evaluate_chain_run_pair(ChainRunJob{&pa.instrument(), src_a.of(kSlotA), paired_out_a.data(), n},
                              ChainRunJob{&pb.instrument(), src_b.of(kSlotB), paired_out_b.data(), m});
      evaluate_chain_run(sa.instrument(), src_a.of(kSlotA), alone_out_a.data(), n);
      evaluate_chain_run(sb.instrument(), src_b.of(kSlotB), alone_out_b.data(), m);
      for (std::int32_t j = 0; j < n; ++j) {
        ASSERT_EQ(bits(paired_out_a[j]), bits(alone_out_a[j])) << "voice A, frame " << first + j;
        peak = std::max(peak, std::fabs(static_cast<double>(alone_out_a[j])));
      }
      for (std::int32_t j = 0; j < m; ++j) {
        ASSERT_EQ(bits(paired_out_b[j]), bits(alone_out_b[j])) << "voice B, frame " << first + j;
        peak = std::max(peak, std::fabs(static_cast<double>(alone_out_b[j])));
      }
      ASSERT_EQ(marks_of(pb.instrument()), marks_of(sb.instrument())) << "after the run at frame " << first;
      if (!c.one_instrument) {
        ASSERT_EQ(marks_of(pa.instrument()), marks_of(sa.instrument())) << "after the run at frame " << first;
      }
      first += n;
    }
    EXPECT_GT(peak, 0.05);  // both chains make sound, so equal outputs mean something
  }
}

}  // namespace
}  // namespace pellowin
