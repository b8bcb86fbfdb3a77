// Every unit type's run kernel against its process function, frame for frame, on ordinary and awkward inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/envelope.h"
#include "dsp/noise_table.h"
#include "unit_rig.h"
#include "units/chain_run.h"
#include "units/unit_graph.h"
#include "units/unit_process.h"

namespace pellowin {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Same bits, or both NaN: which NaN an operation on two NaNs passes on is the compiler's
// choice of operand order, not the source's.
bool same(float x, float y) {
  return test::bits(x) == test::bits(y) || (std::isnan(x) && std::isnan(y));
}

// Inputs of one stretch of frames: a time-like ramp and a slowly moving modulation held
// for a few frames at a time (so that the filters meet both repeated and new modulation
// bits), with awkward values dropped in: NaN, infinities, huge and tiny values, values past
// the fast paths of the exact maths (sines beyond 2^20, exponentials beyond 89 and -104).
struct Inputs {
  std::vector<float> a;
  std::vector<float> b;
};

Inputs make_inputs(bool awkward) {
  Inputs in;
  for (int j = 0; j < 600; ++j) {
    in.a.push_back(static_cast<float>(j) * 37.25f + 0.125f);
    in.b.push_back(static_cast<float>(j / 3) * 0.0137f - 0.4f);
  }
  if (awkward) {
    const float a_odd[] = {kNaN, kInf, -kInf, 1e11f, -3.5f, 0.0f, -0.0f, 5e-30f, 3e6f, -2e7f};
    const float b_odd[] = {kNaN, 95.0f, -300.0f, kInf, -kInf, 0.0f, -0.0f, 1e-40f, 2.0f, 88.9f};
    for (int k = 0; k < 10; ++k) {
      in.a[40 + 51 * k] = a_odd[k];
      in.b[45 + 53 * k] = b_odd[k];
      in.b[46 + 53 * k] = b_odd[k];
    }
  }
  return in;
}

// How a type is set up: oscillator and LFO fields, or processor params (then prepared as
// the loader does).
struct KernelCase {
  const char* name;
  UnitType type;
  std::vector<float> params;  // processors
  float frequency;            // oscillators and LFOs
  float phase;
  std::int32_t unipolar;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

void set_up(test::UnitRig& rig, const KernelCase& c) {
  Unit& u = *rig;
  if (is_oscillator(c.type) || is_lfo(c.type)) {
    u.frequency = c.frequency;
    u.phase = c.phase;
    u.amplitude = 0.75f;
    u.unipolar = c.unipolar;
  } else if (!c.params.empty()) {
    rig.params({c.params[0], c.params[1], c.params[2], c.params[3], c.params[4]});
  }
}

// Slot state as a note on would leave it, where a type starts from more than zeros: the
// envelope in attack with its steps; the sample-and-hold and the ring modulator with
// state carried over from an earlier note.
void start_slot(test::UnitRig& rig, std::int32_t slot) {
  Unit& u = *rig;
  const float* p = u.params;
  if (u.type == UnitType::EnvelopeGain) u.slot_state[slot].envelope = Envelope{0, 0.0f, p[13], p[14], p[15], p[3], p[4]};
  if (u.type == UnitType::SampleHold || u.type == UnitType::RingMod) {
    u.slot_state[slot].word[0] = 0.25f;
    u.slot_state[slot].word[1] = 2.5f;
  }
}

class RunKernel : public ::testing::TestWithParam<KernelCase> {};

// The run lengths follow one another on the same slot, so every kernel must also carry its
// slot's state from one run into the next exactly as frame after frame would.
TEST_P(RunKernel, GivesTheProcessFunctionsOutputsAndState) {
  const KernelCase& c = GetParam();
  fill_noise_table();
  for (bool awkward : {false, true}) {
    SCOPED_TRACE(awkward ? "awkward inputs" : "ordinary inputs");
    const Inputs in = make_inputs(awkward);
    test::UnitRig frames(c.type);
    test::UnitRig runs(c.type);
    set_up(frames, c);
    set_up(runs, c);
    constexpr std::int32_t kSlot = 3;
    start_slot(frames, kSlot);
    start_slot(runs, kSlot);
    std::size_t start = 0;
    for (std::int32_t n : {1, 3, 128, 2, 127, 5, 64, 1, 128, 100, 41}) {
      std::vector<float> out(static_cast<std::size_t>(n));
      runs->slot = kSlot;
      run_kernel(c.type)(*runs, in.a.data() + start, in.b.data() + start, out.data(), n);
      for (std::int32_t j = 0; j < n; ++j) {
        const std::size_t f = start + static_cast<std::size_t>(j);
        const float expected = frames.run(in.a[f], in.b[f], kSlot);
        ASSERT_TRUE(same(out[static_cast<std::size_t>(j)], expected))
            << "frame " << f << ": run " << out[static_cast<std::size_t>(j)] << ", frames " << expected;
      }
      start += static_cast<std::size_t>(n);
    }
    const SlotState& s_runs = runs->slot_state[kSlot];
    const SlotState& s_frames = frames->slot_state[kSlot];
    for (int w = 0; w < 16; ++w) EXPECT_TRUE(same(s_runs.word[w], s_frames.word[w])) << "slot word " << w;
    for (int k = 2 * kSlot; k <= 2 * kSlot + 1; ++k) {
      float r[14];
      float f[14];
      std::memcpy(r, &runs->sections[k], sizeof r);
      std::memcpy(f, &frames->sections[k], sizeof f);
      for (int w = 0; w < 14; ++w) EXPECT_TRUE(same(r[w], f[w])) << "section " << k << " word " << w;
    }
  }
}

const KernelCase kCases[] = {
    {"WhiteNoise", UnitType::Noise, {}, 440, 0.25f, 0},
    {"PinkNoise", UnitType::Noise, {}, 3520, 0.75f, 0},
    {"Saw", UnitType::Saw, {}, 440, 0.5f, 0},
    {"Triangle", UnitType::Triangle, {}, 1760, -0.25f, 0},
    {"Square", UnitType::Square, {}, 880, 0.0f, 0},
    {"Sine", UnitType::Sine, {}, 3520, 0.3f, 0},
    {"RectSine", UnitType::RectSine, {}, 220, 1.0f, 0},
    {"FallingPartials", UnitType::FallingPartials, {}, 440, 0, 0},
    {"SqrtSine", UnitType::SqrtSine, {}, 1, 2.5f, 0},
    {"OctavePartials", UnitType::OctavePartials, {}, 200, 140, 0},
    {"LfoSaw", UnitType::LfoSaw, {}, 10, 0.2f, 1},
    {"LfoTriangle", UnitType::LfoTriangle, {}, 7, 0, 0},
    {"LfoSquare", UnitType::LfoSquare, {}, 30, 0.5f, 1},
    {"LfoSine", UnitType::LfoSine, {}, 12, 0.25f, 0},
    {"LfoSineUnipolar", UnitType::LfoSine, {}, 3, 0, 1},
    {"LfoSinc", UnitType::LfoSinc, {}, 5, 0.1f, 1},
    {"LfoLogSquare", UnitType::LfoLogSquare, {}, 40, 0, 0},
    {"LfoExpSquare", UnitType::LfoExpSquare, {}, 2, 0, 1},
    {"Add", UnitType::Add, {}, 0, 0, 0},
    {"Subtract", UnitType::Subtract, {}, 0, 0, 0},
    {"Multiply", UnitType::Multiply, {}, 0, 0, 0},
    {"Min", UnitType::Min, {}, 0, 0, 0},
    {"Max", UnitType::Max, {}, 0, 0, 0},
    {"Drive", UnitType::Drive, {0.578125f, 0, 0, 0, 0}, 0, 0, 0},
    {"ParabolicShaper", UnitType::ParabolicShaper, {0.3f, 0, 0, 0, 0}, 0, 0, 0},
    {"Quantize", UnitType::Quantize, {4, 0, 0, 0, 0}, 0, 0, 0},
    {"RampGate", UnitType::RampGate, {100, 0.25f, 0.2f, 0.75f, 1}, 0, 0, 0},
    {"LowPass", UnitType::LowPass, {0.3f, 0.2f, 0.8f, 0, 0.9f}, 0, 0, 0},
    {"HighPass", UnitType::HighPass, {0.1f, 0.15f, 1, 0, 1}, 0, 0, 0},
    {"Notch", UnitType::Notch, {0.2f, 0.3f, 0.9f, 0, 0.5f}, 0, 0, 0},
    {"AllPass", UnitType::AllPass, {0.25f, 0.2f, 1, 0, 1}, 0, 0, 0},
    {"BandPass", UnitType::BandPass, {0.4f, 0.1f, 1.2f, 0, 0.7f}, 0, 0, 0},
    {"LowShelf", UnitType::LowShelf, {0.2f, 0.7f, 1.4f, 0.9f, 1}, 0, 0, 0},
    {"HighShelf", UnitType::HighShelf, {0.3f, 0.5f, 0.6f, 1.1f, 0.8f}, 0, 0, 0},
    {"Waveshaper", UnitType::Waveshaper, {3, 0, 0, 0, 0}, 0, 0, 0},
    {"CubicClip", UnitType::CubicClip, {0.5f, 0.1f, 0, 0, 0}, 0, 0, 0},
    {"RingMod", UnitType::RingMod, {1, 20, 0.5f, 0, 0.8f}, 0, 0, 0},
    {"EnvelopeGain", UnitType::EnvelopeGain, {40, 60, 80, 1, 0.5f}, 0, 0, 0},
    {"SampleHold", UnitType::SampleHold, {0.6f, 7, 0, 0, 0}, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(EveryType, RunKernel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

// The filter's denormal flush at its edge. With the design taken from the slot's cache (the
// modulation's bits match) as b0 = 1 - 2^-24 and nothing else, and unit gains, a section's sum
// is b0 * x exactly, so inputs next to 2^-126 put the sum on either side of the smallest
// normal float, and 2^-126 itself puts it exactly halfway below it, where the tie rounds up to
// the normal value and must be kept. Run and frames must agree, and the edge must be where
// the expectations say.
TEST(FilterRunKernel, FlushesDenormalSumsExactlyWhereFrameByFrameDoes) {
  const float smallest_normal = std::numeric_limits<float>::min();  // 2^-126
  const float below = std::nextafter(smallest_normal, 0.0f);
  const float above = std::nextafter(smallest_normal, 1.0f);
  struct Frame {
    float x;
    bool kept;  // the output is not flushed to zero
  };
  const Frame frames_in[] = {{smallest_normal, true}, {below, false}, {above, true}, {-smallest_normal, true},
                             {-below, false},         {0.0f, false},  {2 * smallest_normal, true},
                             {std::ldexp(1.0f, -140), false}};
  constexpr float kModulation = 0.5f;
  constexpr std::int32_t kSlot = 2;
  auto prepare = [&](test::UnitRig& rig) {
    rig.params({0.3f, 0.2f, 1, 0, 1});  // mix 1: the output is the second section's
    Unit& u = *rig;
    u.sections[2 * kSlot].gain = 1.0f;
    u.sections[2 * kSlot + 1].gain = 1.0f;
    u.slot_state[kSlot].filter_design =
        FilterDesignCache{1, test::bits(kModulation), 1.0f - std::ldexp(1.0f, -24), 0, 0, 1, 0, 0};
  };
  test::UnitRig frames(UnitType::LowPass);
  test::UnitRig runs(UnitType::LowPass);
  prepare(frames);
  prepare(runs);
  constexpr std::int32_t n = sizeof frames_in / sizeof frames_in[0];
  float a[n];
  float b[n];
  for (std::int32_t j = 0; j < n; ++j) {
    a[j] = frames_in[j].x;
    b[j] = kModulation;
  }
  float out[n];
  runs->slot = kSlot;
  run_filter(*runs, a, b, out, n);
  for (std::int32_t j = 0; j < n; ++j) {
    const float expected = frames.run(a[j], kModulation, kSlot);
    EXPECT_EQ(test::bits(out[j]), test::bits(expected)) << "frame " << j << ": run " << out[j] << ", frames " << expected;
    EXPECT_EQ(expected != 0.0f, frames_in[j].kept) << "frame " << j << " gave " << expected;
  }
}

// The low-pass filter the design tests play (mixed, with some resonance), once for the run
// kernel and once frame by frame.
struct LowPassRigs {
  test::UnitRig frames{UnitType::LowPass};
  test::UnitRig runs{UnitType::LowPass};
  LowPassRigs() {
    frames.params({0.3f, 0.2f, 0.8f, 0, 0.9f});
    runs.params({0.3f, 0.2f, 0.8f, 0, 0.9f});
  }
};

// A filter's table of recent designs stays in use where modulations come back and is left
// alone where they do not; either way the run gives the frame-by-frame outputs.
TEST(FilterRunKernel, DesignTableStaysWhereModulationsComeBack) {
  struct Case {
    const char* name;
    bool repeating;
  };
  for (const Case& c : {Case{"repeating", true}, Case{"never repeating", false}}) {
    LowPassRigs rigs;
    test::UnitRig& frames = rigs.frames;
    test::UnitRig& runs = rigs.runs;
    ASSERT_NE(runs->designs, nullptr);
    constexpr std::int32_t n = 64;
    float a[n];
    float b[n];
    float out[n];
    for (int run = 0; run < 100; ++run) {
      for (std::int32_t j = 0; j < n; ++j) {
        a[j] = static_cast<float>((run * n + j) % 17) * 0.1f - 0.8f;
        // Repeating: the same 64 values every run, as an envelope replays them note after note.
        b[j] = c.repeating ? static_cast<float>(j) * 0.01f : static_cast<float>(run * n + j) * 1e-4f;
      }
      runs->slot = 1;
      run_filter(*runs, a, b, out, n);
      for (std::int32_t j = 0; j < n; ++j) {
        const float expected = frames.run(a[j], b[j], 1);
        ASSERT_TRUE(same(out[j], expected)) << c.name << " run " << run << " frame " << j;
      }
    }
    const FilterDesignTable& table = *runs->designs;
    if (c.repeating) {
      EXPECT_EQ(table.lookups, 100u * n) << c.name;  // looked up all along
      // Found again nearly every design after the first run (two values may share an entry).
      EXPECT_GE(table.hits * 10, table.lookups * 9) << c.name;
    } else {
      EXPECT_EQ(table.hits, 0u) << c.name;
      EXPECT_LT(table.lookups, 1024u + n) << c.name;  // given up after its trial
    }
  }
}

// Plays `count` frames of a note through a filter's run kernel (`runs`, in runs of the given
// lengths, over and over) and frame by frame (`frames`), requiring the same outputs.
void play_filter_note(test::UnitRig& frames, test::UnitRig& runs, std::int32_t slot, const float* a, const float* b,
                      std::size_t count, std::span<const std::int32_t> lengths) {
  float out[kRunFrames];
  std::size_t at = 0;
  for (std::size_t call = 0; at < count; ++call) {
    const std::int32_t n = std::min<std::int32_t>(lengths[call % lengths.size()], static_cast<std::int32_t>(count - at));
    runs->slot = slot;
    run_filter(*runs, a + at, b + at, out, n);
    for (std::int32_t j = 0; j < n; ++j) {
      const float expected = frames.run(a[at + j], b[at + j], slot);
      ASSERT_TRUE(same(out[j], expected)) << "frame " << at + j;
    }
    at += static_cast<std::size_t>(n);
  }
}

// A filter modulated the way an LFO modulates it, a new value every frame and the same values in
// every note, keeps its designs by the frame of the note: a note that replays an earlier one's
// modulation finds every design (beyond the reach of the table of recent designs, which is exact
// either way), a note whose values differ finds none and takes the entries over, and frames past
// the end go to the table of recent designs. The outputs are always the frame-by-frame ones.
TEST(FilterRunKernel, DesignsByNoteFrameServeNotesThatReplayTheirModulation) {
  struct Note {
    const char* name;
    float offset;         // added to the replayed modulation
    std::uint32_t frames;
    std::uint64_t hits;   // expected designs found
  };
  constexpr std::uint32_t kShort = 700;
  constexpr std::uint32_t kLong = kNoteFrameDesignsMax + 300;
  const Note notes[] = {
      {"first", 0, kShort, 0},
      {"replayed", 0, kShort, kShort},
      {"other values", 0.05f, kShort, 0},
      {"first again, its entries taken by the other", 0, kShort, 0},
      {"replayed again", 0, kShort, kShort},
      {"longer than the table", 0, kLong, kShort},
      {"longer, replayed", 0, kLong, kNoteFrameDesignsMax},
  };
  LowPassRigs rigs;
  test::UnitRig& frames = rigs.frames;
  test::UnitRig& runs = rigs.runs;
  ASSERT_TRUE(attach_note_frame_designs(*runs, kNoteFrameDesignsMax));
  constexpr std::int32_t kSlot = 5;
  const std::int32_t lengths[] = {1, 3, 128, 2, 127, 5, 64, 128, 100, 41};
  std::vector<float> a(kLong), b(kLong);
  for (std::uint32_t k = 0; k < kLong; ++k) a[k] = static_cast<float>(k % 29) * 0.07f - 1.0f;
  for (const Note& note : notes) {
    SCOPED_TRACE(note.name);
    for (std::uint32_t k = 0; k < note.frames; ++k) {
      b[k] = static_cast<float>(0.3 * std::sin(k * 0.01) + 0.25 + note.offset);  // new bits every frame
    }
    unit_note_on(&*frames, kSlot);
    unit_note_on(&*runs, kSlot);
    const std::uint64_t hits_before = runs->replay->hits;
    const std::uint64_t lookups_before = runs->replay->lookups;
    const std::uint64_t table_hits_before = runs->designs->hits;
    const std::uint64_t table_lookups_before = runs->designs->lookups;
    play_filter_note(frames, runs, kSlot, a.data(), b.data(), note.frames, lengths);
    ASSERT_FALSE(HasFatalFailure());
    // One stretch a frame: the frames it holds are looked up by frame, the rest in the table.
    const std::uint32_t held = std::min(note.frames, kNoteFrameDesignsMax);
    EXPECT_EQ(runs->replay->lookups - lookups_before, held);
    EXPECT_EQ(runs->replay->hits - hits_before, note.hits);
    EXPECT_EQ(runs->replay->frames[kSlot], note.frames);
    const std::uint64_t table_lookups = runs->designs->lookups - table_lookups_before;
    const std::uint64_t table_hits = runs->designs->hits - table_hits_before;
    EXPECT_EQ(table_lookups, note.frames - held);
    if (note.frames > held && note.hits == kNoteFrameDesignsMax) {
      // The first long note's values past the end again: found but where two shared an entry.
      EXPECT_GE(table_hits * 4, table_lookups * 3);
    } else {
      EXPECT_EQ(table_hits, 0u);
    }
  }
}

// Designs by frame sized for a filter envelope's climb and fall: those frames are looked up by
// frame, and a release from the sustain (values that come back note after note, but at whatever
// frame the note is let go) goes to the table of recent designs. A note let go before it settles
// releases from elsewhere and takes those frames' entries over; the next note designs them anew.
TEST(FilterRunKernel, DesignsByFrameOfAnEnvelopeAndTheReleaseInTheTable) {
  constexpr std::uint32_t kShaping = 600;  // frames with designs by frame
  constexpr std::uint32_t kRelease = 90;   // frames of the release from the sustain
  struct Note {
    const char* name;
    std::uint32_t held_frames;  // let go after this many frames
    std::uint64_t replay_hits;
    std::uint64_t table_lookups;
    bool release_found;  // the release's designs mostly found in the table
    std::uint32_t settles_at = kShaping - 1;  // the first frame of the sustain
  };
  const Note notes[] = {
      {"first", 1000, 0, kRelease, false},
      {"the same", 1000, kShaping, kRelease, true},
      {"let go later", 1700, kShaping, kRelease, true},
      // Released within the shaping frames, 400 .. 489, whose entries it takes.
      {"let go at frame 400", 400, 400, 0, false},
      {"the same as the first", 1000, kShaping - kRelease, kRelease, true},
      {"again", 1000, kShaping, kRelease, true},
      // Holding from frame 300, within the shaping frames: the runs that begin there go on with
      // the slot's last design.
      {"settling early", 1000, 300, kRelease, true, 300},
  };
  LowPassRigs rigs;
  test::UnitRig& frames = rigs.frames;
  test::UnitRig& runs = rigs.runs;
  ASSERT_TRUE(attach_note_frame_designs(*runs, kShaping));
  constexpr std::int32_t kSlot = 2;
  const std::int32_t lengths[] = {1, 64, 37, 128, 2, 90, 128, 5};
  std::vector<float> a, b;
  for (const Note& note : notes) {
    SCOPED_TRACE(note.name);
    // A new value every frame of the climb and fall, then the sustain, then the release from
    // where the note was let go.
    b.clear();
    float level = 0;
    for (std::uint32_t k = 0; k < note.held_frames; ++k) {
      level = k < note.settles_at ? static_cast<float>(0.8 - 0.001 * k) : 0.2f;
      b.push_back(level);
    }
    for (std::uint32_t k = 1; k <= kRelease; ++k) b.push_back(level * static_cast<float>(1.0 - k / double{kRelease}));
    a.resize(b.size());
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = static_cast<float>(k % 23) * 0.09f - 1.0f;

    unit_note_on(&*frames, kSlot);
    unit_note_on(&*runs, kSlot);
    const std::uint64_t replay_hits_before = runs->replay->hits;
    const std::uint64_t table_hits_before = runs->designs->hits;
    const std::uint64_t table_lookups_before = runs->designs->lookups;
    play_filter_note(frames, runs, kSlot, a.data(), b.data(), b.size(), lengths);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(runs->replay->hits - replay_hits_before, note.replay_hits);
    const std::uint64_t table_lookups = runs->designs->lookups - table_lookups_before;
    const std::uint64_t table_hits = runs->designs->hits - table_hits_before;
    // Past the shaping frames only the release changes the modulation (the sustain's runs
    // begin with the slot's last design), once a frame.
    EXPECT_EQ(table_lookups, note.table_lookups);
    if (note.release_found) {
      EXPECT_GE(table_hits * 10, table_lookups * 8);
    } else {
      EXPECT_LE(table_hits * 10, table_lookups);
    }
  }
}

// Saw, Triangle and the saw, triangle and square LFOs take the remainder of the phase by 2 in
// single precision. With frequency 0 and phase 0 an oscillator's phase of a frame is its
// modulation input itself, and an LFO at rate 44100 takes its clock input to about the same
// phase, so these put chosen phases through them: signed zeros, denormals, odd and even integers
// on both sides of 2^23 and 2^24 (where the halving, the truncation and the doubling stop or
// start being exact), huge values, fractions; a NaN and an infinity send their group of frames
// the frame-by-frame way.
TEST(LinearCycleRunKernels, RemaindersOfAwkwardPhasesEqualFrameByFrame) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float phases[] = {0.0f,        -0.0f,        tiny,         -tiny,        1.99999988f, 2.0f,
                          -2.0f,       3.0f,         -3.0f,        8388607.0f,  8388609.0f,  -8388609.0f,
                          16777215.0f, -16777215.0f, 16777216.0f, -16777216.0f, 16777218.0f, 1e11f,
                          -1e11f,      std::numeric_limits<float>::max(),     -std::numeric_limits<float>::max(),
                          0.5f,        -0.75f,       7.25f,        -7.25f,       kNaN,        1.5f,
                          kInf,        -5.5f,        12345.678f,   -0.125f};
  constexpr std::int32_t n = sizeof phases / sizeof phases[0];
  const std::vector<float> a(n, 0.0f);
  const KernelCase cases[] = {{"Saw", UnitType::Saw, {}, 0.0f, 0.0f, 0},
                              {"Triangle", UnitType::Triangle, {}, 0.0f, 0.0f, 0},
                              {"LfoSaw", UnitType::LfoSaw, {}, 44100.0f, 0.0f, 0},
                              {"LfoTriangle", UnitType::LfoTriangle, {}, 44100.0f, 0.0f, 1},
                              {"LfoSquare", UnitType::LfoSquare, {}, 44100.0f, 0.0f, 0}};
  for (const KernelCase& c : cases) {
    test::UnitRig frames(c.type);
    test::UnitRig runs(c.type);
    set_up(frames, c);
    set_up(runs, c);
    float out[n];
    run_kernel(c.type)(*runs, a.data(), phases, out, n);
    for (std::int32_t j = 0; j < n; ++j) {
      const float expected = frames.run(0.0f, phases[j], 0);
      EXPECT_TRUE(same(out[j], expected)) << c.name << " phase " << phases[j] << ": run " << out[j] << ", frames "
                                          << expected;
    }
  }
}

// Add, Subtract and Multiply run four frames at a time in single precision, where the frame by
// frame units round the double result. The operands below are where a double rounding could show:
// ties at a float's last place, sums of very different magnitudes, results that overflow to
// infinity or land among the denormals (including exactly halfway between two of them), exact
// cancellation and signed zeros. Thirteen frames: three groups of four and one left over.
TEST(ArithmeticRunKernels, SingleResultsEqualTheDoubleResultsRounded) {
  const float max = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();  // 2^-149
  const float ulp_of_one = std::ldexp(1.0f, -23);
  struct Pair {
    float a, b;
  };
  const Pair pairs[] = {
      {1.0f, std::ldexp(1.0f, -24)},                     // a sum halfway: to even, 1
      {1.0f + ulp_of_one, std::ldexp(1.0f, -24)},        // halfway: to even, up
      {16777216.0f, 1.0f},                               // halfway above 2^24
      {1e30f, 1e-30f},                                   // magnitudes 200 binades apart
      {max, max},                                        // overflow
      {max, std::ldexp(1.0f, 103)},                      // a sum halfway to 2^128: infinity
      {std::ldexp(1.0f, -75), std::ldexp(1.0f, -75)},    // a product of 2^-150: halfway to 0
      {std::ldexp(1.5f, -75), std::ldexp(1.0f, -75)},    // a product of 1.5 * 2^-150
      {std::ldexp(1.25f, -74), std::ldexp(1.5f, -75)},   // a product among the denormals
      {std::numeric_limits<float>::min(), -tiny},        // difference and sum across 2^-126
      {1.0f + ulp_of_one, 1.0f - ulp_of_one / 2},        // a product below 1 needing a rounding
      {-0.0f, 0.0f},                                     // signed zeros
      {kInf, -kInf},                                     // NaN from infinities
  };
  constexpr std::int32_t n = sizeof pairs / sizeof pairs[0];
  float a[n];
  float b[n];
  for (std::int32_t j = 0; j < n; ++j) {
    a[j] = pairs[j].a;
    b[j] = pairs[j].b;
  }
  struct Kernel {
    const char* name;
    void (*run)(Unit&, const float*, const float*, float*, std::int32_t);
    double (*exact)(double a, double b);
  };
  const Kernel kernels[] = {
      {"Add", run_add, [](double x, double y) { return y + x; }},
      {"Subtract", run_subtract, [](double x, double y) { return x - y; }},
      {"Multiply", run_multiply, [](double x, double y) { return y * x; }},
  };
  for (const Kernel& k : kernels) {
    for (const bool swapped : {false, true}) {
      test::UnitRig rig(UnitType::Add);
      float out[n];
      k.run(*rig, swapped ? b : a, swapped ? a : b, out, n);
      for (std::int32_t j = 0; j < n; ++j) {
        const double x = swapped ? b[j] : a[j];
        const double y = swapped ? a[j] : b[j];
        const float expected = static_cast<float>(k.exact(x, y));
        EXPECT_TRUE(same(out[j], expected)) << k.name << " frame " << j << ": " << std::hexfloat << out[j]
                                            << " against " << expected;
      }
    }
  }
}

}  // namespace
}  // namespace pellowin
