// Reverberators: the comb-and-all-pass reverb and the compact all-pass diffuser.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "common/vector_lanes.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

// The work buffer seen as an array of 32-bit words (floats and signed indexes).
class WorkWords {
 public:
  explicit WorkWords(StereoFrame* work) : bytes_(reinterpret_cast<unsigned char*>(work)) {}

  float real(std::int32_t word) const {
    float v;
    std::memcpy(&v, bytes_ + 4 * static_cast<std::size_t>(word), 4);
    return v;
  }
  void set_real(std::int32_t word, float v) { std::memcpy(bytes_ + 4 * static_cast<std::size_t>(word), &v, 4); }
  std::int32_t integer(std::int32_t word) const {
    std::int32_t v;
    std::memcpy(&v, bytes_ + 4 * static_cast<std::size_t>(word), 4);
    return v;
  }
  void set_integer(std::int32_t word, std::int32_t v) {
    std::memcpy(bytes_ + 4 * static_cast<std::size_t>(word), &v, 4);
  }

 private:
  unsigned char* bytes_;
};

// Reverb lines: 16 combs (even ones feed the left tank, odd ones the right, each right
// line 23 frames longer), then 8 all-pass stages stored left 1, right 1, left 2, ...
constexpr int kCombs = 16;
constexpr int kAllpasses = 8;
constexpr std::array<std::int32_t, kCombs + kAllpasses> kLineLengths = {
    1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379, 1422, 1445, 1491, 1514,
    1557, 1580, 1617, 1640, 556,  579,  441,  464,  341,  364,  225,  248};

// Word layout: comb filter memories, comb indexes, all-pass indexes (8 used of 16),
// then the lines one after the other.
constexpr std::int32_t kCombMemoryWord = 0;
constexpr std::int32_t kCombIndexWord = 16;
constexpr std::int32_t kAllpassIndexWord = 32;
constexpr std::int32_t kFirstLineWord = 48;

constexpr std::array<std::int32_t, kCombs + kAllpasses> line_starts() {
  std::array<std::int32_t, kCombs + kAllpasses> starts{};
  std::int32_t word = kFirstLineWord;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    starts[k] = word;
    word += kLineLengths[k];
  }
  return starts;
}
constexpr std::array<std::int32_t, kCombs + kAllpasses> kLineStarts = line_starts();

// Where a line stands within a call: its next word and how many frames remain before its index
// wraps to the line's start.
struct LineCursor {
  unsigned char* start;
  unsigned char* at;
  std::int32_t length;
  std::int32_t left;

  float read(std::int32_t j) const {
    float v;
    std::memcpy(&v, at + 4 * static_cast<std::size_t>(j), 4);
    return v;
  }
  void write(std::int32_t j, float v) { std::memcpy(at + 4 * static_cast<std::size_t>(j), &v, 4); }
  // Moves on by n frames, n not beyond `left`.
  void advance(std::int32_t n) {
    at += 4 * static_cast<std::size_t>(n);
    left -= n;
    if (left == 0) {
      at = start;
      left = length;
    }
  }
  std::int32_t index() const { return length - left; }
};

// Frames of one tank, four at a time: floats, and the same widened to double.
using Floats4 = FourLanes::Floats;
using Doubles4 = FourLanes::Doubles;

// A stretch is at most as long as the shortest line, where it wraps.
constexpr std::int32_t kLongestStretch = *std::min_element(kLineLengths.begin(), kLineLengths.end());

// The combs over a stretch of n frames, frame after frame: memory = single(memory * damp +
// o * (1 - damp)), the line = single(in + memory * feedback). `memory` holds the sixteen
// memories. Here combs 2g and 2g + 1 share the two lanes of a vector, each lane doing exactly
// one comb's arithmetic.
void comb_pairs(LineCursor* lines, float* memory, const double* in, std::int32_t n, double damp,
                double feedback) {
  using Doubles = TwoLanes::Doubles;
  Doubles m[kCombs / 2];
  for (int g = 0; g < kCombs / 2; ++g) load_widened(memory + 2 * g, m[g]);
  const Doubles damp2 = Doubles{} + damp;
  const Doubles undamp2 = Doubles{} + (1 - damp);
  const Doubles feedback2 = Doubles{} + feedback;
  for (std::int32_t j = 0; j < n; ++j) {
    const Doubles in2 = Doubles{} + in[j];
#pragma GCC unroll 8
    for (int g = 0; g < kCombs / 2; ++g) {
      LineCursor& left = lines[2 * g];
      LineCursor& right = lines[2 * g + 1];
      to_single_lanes(m[g] * damp2 + Doubles{left.read(j), right.read(j)} * undamp2, m[g]);
      TwoLanes::Floats w;
      to_single_lanes(in2 + m[g] * feedback2, w);
      left.write(j, w[0]);
      right.write(j, w[1]);
    }
  }
  for (int g = 0; g < kCombs / 2; ++g) store_to_single(memory + 2 * g, m[g]);
}

using CombPass = void (*)(LineCursor*, float*, const double*, std::int32_t, double, double);

#ifdef PELLOWIN_WIDE_KERNELS
// The same with combs 4q .. 4q + 3 in the four lanes of an AVX2 vector. Four frames of four
// lines are read as a 4 x 4 block and transposed into four frames of four combs; the values
// written go back the same way. The four groups' recursions step side by side, frame by frame.
PELLOWIN_FOUR_LANE_KERNEL void comb_quads(LineCursor* lines, float* memory, const double* in,
                                                std::int32_t n, double damp, double feedback) {
  constexpr int kGroups = kCombs / 4;
  __m256d m[kGroups];
  for (int q = 0; q < kGroups; ++q) m[q] = _mm256_cvtps_pd(_mm_loadu_ps(memory + 4 * q));
  const __m256d damp4 = _mm256_set1_pd(damp);
  const __m256d undamp4 = _mm256_set1_pd(1 - damp);
  const __m256d feedback4 = _mm256_set1_pd(feedback);
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m128 f[kGroups][4];  // f[q][k]: frame j + k of group q's four combs
#pragma GCC unroll 4
    for (int q = 0; q < kGroups; ++q) {
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) f[q][c] = _mm_loadu_ps(reinterpret_cast<const float*>(lines[4 * q + c].at) + j);
      _MM_TRANSPOSE4_PS(f[q][0], f[q][1], f[q][2], f[q][3]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256d x = _mm256_set1_pd(in[j + k]);
#pragma GCC unroll 4
      for (int q = 0; q < kGroups; ++q) {
        const __m256d kept = _mm256_mul_pd(m[q], damp4);
        const __m256d taken = _mm256_mul_pd(_mm256_cvtps_pd(f[q][k]), undamp4);
        m[q] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(kept, taken)));
        f[q][k] = _mm256_cvtpd_ps(_mm256_add_pd(x, _mm256_mul_pd(m[q], feedback4)));
      }
    }
#pragma GCC unroll 4
    for (int q = 0; q < kGroups; ++q) {
      _MM_TRANSPOSE4_PS(f[q][0], f[q][1], f[q][2], f[q][3]);
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) _mm_storeu_ps(reinterpret_cast<float*>(lines[4 * q + c].at) + j, f[q][c]);
    }
  }
  for (; j < n; ++j) {
    const __m256d x = _mm256_set1_pd(in[j]);
    for (int q = 0; q < kGroups; ++q) {
      LineCursor* const comb = lines + 4 * q;
      const __m128 o = _mm_setr_ps(comb[0].read(j), comb[1].read(j), comb[2].read(j), comb[3].read(j));
      const __m256d kept = _mm256_mul_pd(m[q], damp4);
      const __m256d taken = _mm256_mul_pd(_mm256_cvtps_pd(o), undamp4);
      m[q] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(kept, taken)));
      alignas(16) float w[4];
      _mm_store_ps(w, _mm256_cvtpd_ps(_mm256_add_pd(x, _mm256_mul_pd(m[q], feedback4))));
      for (int c = 0; c < 4; ++c) comb[c].write(j, w[c]);
    }
  }
  for (int q = 0; q < kGroups; ++q) _mm_storeu_ps(memory + 4 * q, _mm256_cvtpd_ps(m[q]));
}
#endif

// The four-lane form where the processor has AVX2, chosen when the program starts.
const CombPass kCombPass = pick_by_isa<CombPass>({.two = comb_pairs, .four = PELLOWIN_WIDE(comb_quads)});

// Eight parallel combs with low-pass filtered feedback and four series all-pass stages
// per channel. p0 room size, p1 damping, p2 wet and p3 dry gain as they stand, p4
// width (1 = left tank only), p5 at 0.5 or above freezes the combs. Both channels get
// the same wet mix. All state lives in the work buffer.
//
// Per frame, comb k: o = its line at its index; memory = single(memory * damp + o * (1 - damp));
// the line there = single(in + memory * feedback); o is added into its tank's sum, left for
// even k, right for odd, rounded to single after each addition. Then each tank runs through
// its four stages: b = the stage's line; the line = single(y + 0.5 * b); y = single(b - y).
//
// The frames run in stretches in which no line wraps, so that every line is a plain array
// there, and no line is read at a place written in the same stretch (a stretch is shorter than
// any line). So the work splits into passes over the stretch, each keeping the order of every
// sum: the tank sums of the combs' outputs, read before the combs write; the combs' memories,
// the one recursion from frame to frame (comb_pairs, comb_quads); the all-pass stages, four frames at a time
// (a stage's frames depend on each other only through lines written a whole line ago); the mix.
// The tank sums and the stage outputs are sums and differences of two floats, which rounded to
// single from double are exactly the single-precision sums and differences: they are taken in
// single precision.
void run_reverb(Effect& e, std::int32_t frames, CombPass combs) {
  const float* p = e.params;
  const double width = p[4];
  const double wet1 = sp(p[2] * (width * 0.5 + 0.5));
  const double wet2 = sp((1 - width) * 0.5 * p[2]);
  const double dry = p[3];
  const bool freeze = p[5] >= 0.5f;  // a NaN does not freeze
  const double feedback = freeze ? 1.0 : sp(static_cast<double>(p[0]) * 0.28f + 0.7f);
  const double damp = freeze ? 0.0 : sp(static_cast<double>(p[1]) * 0.4f);
  const double input_gain = freeze ? 0.0 : static_cast<double>(0.015f);

  WorkWords words(e.work);
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(e.work);
  float memory[kCombs];
  LineCursor lines[kCombs + kAllpasses];
  for (int k = 0; k < kCombs + kAllpasses; ++k) {
    const std::int32_t index =
        words.integer(k < kCombs ? kCombIndexWord + k : kAllpassIndexWord + (k - kCombs));
    unsigned char* start = bytes + 4 * static_cast<std::size_t>(kLineStarts[k]);
    lines[k] = {start, start + 4 * static_cast<std::size_t>(index), kLineLengths[k], kLineLengths[k] - index};
  }
  for (int k = 0; k < kCombs; ++k) memory[k] = words.real(kCombMemoryWord + k);
  LineCursor* const allpass = lines + kCombs;

  double in[kLongestStretch];
  float tank_left[kLongestStretch];
  float tank_right[kLongestStretch];
  for (std::int32_t i = 0; i < frames;) {
    std::int32_t n = frames - i;
    for (const LineCursor& line : lines) n = std::min(n, line.left);
    const StereoFrame* in_frames = e.input + i;
    StereoFrame* out_frames = e.output + i;

    // The tank sums, before the combs write over what they read.
    std::int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
      Floats4 sum_left = {};
      Floats4 sum_right = {};
#pragma GCC unroll 8
      for (int g = 0; g < kCombs / 2; ++g) {
        Floats4 o_left;
        Floats4 o_right;
        load_lanes(lines[2 * g].at + 4 * j, o_left);
        load_lanes(lines[2 * g + 1].at + 4 * j, o_right);
        sum_left = sum_left + o_left;
        sum_right = sum_right + o_right;
      }
      store_lanes(tank_left + j, sum_left);
      store_lanes(tank_right + j, sum_right);
    }
    for (; j < n; ++j) {
      float sum_left = 0.0f;
      float sum_right = 0.0f;
      for (int g = 0; g < kCombs / 2; ++g) {
        sum_left = sum_left + lines[2 * g].read(j);
        sum_right = sum_right + lines[2 * g + 1].read(j);
      }
      tank_left[j] = sum_left;
      tank_right[j] = sum_right;
    }

    // The combs.
    for (j = 0; j < n; ++j) {
      const StereoFrame x = in_frames[j];
      in[j] = sp((static_cast<double>(x.right) + x.left) * input_gain);
    }
    combs(lines, memory, in, n, damp, feedback);

    // The all-pass stages, and the mix.
    for (j = 0; j + 4 <= n; j += 4) {
      Floats4 y_left;
      Floats4 y_right;
      load_lanes(tank_left + j, y_left);
      load_lanes(tank_right + j, y_right);
#pragma GCC unroll 4
      for (int stage = 0; stage < kAllpasses / 2; ++stage) {
        unsigned char* const left = allpass[2 * stage].at + 4 * j;
        unsigned char* const right = allpass[2 * stage + 1].at + 4 * j;
        Floats4 b_left;
        Floats4 b_right;
        load_lanes(left, b_left);
        load_lanes(right, b_right);
        Doubles4 wide_y;
        Doubles4 wide_b;
        to_double_lanes(y_left, wide_y);
        to_double_lanes(b_left, wide_b);
        store_to_single(left, wide_y + 0.5 * wide_b);
        to_double_lanes(y_right, wide_y);
        to_double_lanes(b_right, wide_b);
        store_to_single(right, wide_y + 0.5 * wide_b);
        y_left = b_left - y_left;
        y_right = b_right - y_right;
      }
      store_lanes(tank_left + j, y_left);
      store_lanes(tank_right + j, y_right);
    }
    for (; j < n; ++j) {
      float y_left = tank_left[j];
      float y_right = tank_right[j];
      for (int stage = 0; stage < kAllpasses / 2; ++stage) {
        LineCursor& left = allpass[2 * stage];
        LineCursor& right = allpass[2 * stage + 1];
        const float b_left = left.read(j);
        const float b_right = right.read(j);
        left.write(j, sp(y_left + 0.5 * b_left));
        right.write(j, sp(y_right + 0.5 * b_right));
        y_left = b_left - y_left;
        y_right = b_right - y_right;
      }
      tank_left[j] = y_left;
      tank_right[j] = y_right;
    }
    for (j = 0; j < n; ++j) {
      const StereoFrame x = in_frames[j];
      const double mix = tank_left[j] * wet1 + tank_right[j] * wet2;
      out_frames[j] = {sp(mix + dry * x.left), sp(mix + dry * x.right)};
    }
    for (LineCursor& line : lines) line.advance(n);
    i += n;
  }

  for (int k = 0; k < kCombs; ++k) words.set_real(kCombMemoryWord + k, memory[k]);
  for (int k = 0; k < kCombs; ++k) words.set_integer(kCombIndexWord + k, lines[k].index());
  for (int k = 0; k < kAllpasses; ++k) words.set_integer(kAllpassIndexWord + k, allpass[k].index());
}

}  // namespace

void process_reverb(Effect& e, std::int32_t frames) { run_reverb(e, frames, kCombPass); }

void process_reverb_two_lanes(Effect& e, std::int32_t frames) { run_reverb(e, frames, comb_pairs); }

namespace {

constexpr std::int32_t kDiffuserRing = 1024;
constexpr int kDiffuserStages = 4;
constexpr std::int32_t kDiffuserRingWords[kDiffuserStages] = {0, 2048, 4096, 6144};
constexpr std::int32_t kDiffuserBaseDelays[kDiffuserStages] = {107, 142, 277, 379};

}  // namespace

// A smoothed mono sum of the input through four stages on 1024-frame rings whose
// delays scale with p0; each stage writes s - 0.8 * (what it wrote a delay ago) and
// passes on that value plus what it read. Left is taken after the third stage, right
// after the fourth, each without the smoothed input itself. p1 smoothing, p2 balance
// and level, p15 the smoothing state, `cursor` the rings' read index.
void process_allpass_reverb(Effect& e, std::int32_t frames) {
  float* p = e.params;
  const double balance = p[2];
  const double smoothing = sp(static_cast<double>(p[1]) * 0.9f + 0.05f);
  const double level = pow_to_float(10.0, 2 * balance - 1);
  const double dry = sp(level - level * (balance * balance));
  const double wet = sp(level * balance * 0.8f);
  const double size = sp(static_cast<double>(p[0]) * 2.665f + 0.025f);
  std::int32_t read = e.cursor;
  std::int32_t write[kDiffuserStages];
  for (int k = 0; k < kDiffuserStages; ++k) {
    const std::int32_t delay = static_cast<std::int32_t>(kDiffuserBaseDelays[k] * size);
    write[k] = (read + delay) % kDiffuserRing;
  }
  WorkWords words(e.work);
  float lp = p[15];
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const float v = sp(lp + smoothing * ((static_cast<double>(x.left) + x.right) * wet - lp));
    lp = v;
    float s = v;
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < kDiffuserStages; ++k) {
      const float r = words.real(kDiffuserRingWords[k] + read);
      const float a = sp(s - static_cast<double>(0.8f) * r);
      words.set_real(kDiffuserRingWords[k] + write[k], a);
      s = sp(static_cast<double>(r) + a);
      if (k == 2) left = sp(x.left * dry + s - v);
      if (k == 3) right = sp(x.right * dry + s - v);
    }
    e.output[i] = {left, right};
    read = (read + 1) % kDiffuserRing;
    for (std::int32_t& w : write) w = (w + 1) % kDiffuserRing;
  }
  p[15] = lp;
  e.cursor = read;
}

// The work frames each reverb's words can reach: the comb reverb's last line ends the
// layout; the diffuser's fourth ring is the last one.
extern const std::int32_t kReverbWorkFrames = (kLineStarts.back() + kLineLengths.back() + 1) / 2;
extern const std::int32_t kAllpassReverbWorkFrames =
    (kDiffuserRingWords[kDiffuserStages - 1] + kDiffuserRing + 1) / 2;

}  // namespace pellowin
