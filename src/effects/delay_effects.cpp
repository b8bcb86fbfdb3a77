// Feedback delays on rings in the work buffer: ping-pong, multi-tap, filtered echo and clipped delay.
#include <cmath>

#include "common/numeric.h"
#include "dsp/biquad.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

// Ring length from a param, truncated toward zero.
std::int32_t ring_length(float p) { return static_cast<std::int32_t>(p); }

// Steps a ring index; a length of 0 or 1 keeps it at 0, a one-frame delay.
void advance(std::int32_t& j, std::int32_t n) {
  if (++j >= n) j = 0;
}

// The feedback write shared by the ping-pong and multi-tap delays: the new frame,
// damped and smoothed, is stored with its channels crossed, so an echo returns on
// the other side with its sign inverted. (smooth_left, smooth_right) is the frame
// most recently written, loaded from the slot about to be read at each call's start.
struct CrossOverWrite {
  double feedback;
  double damp;
  double keep;
  float smooth_left;
  float smooth_right;

  CrossOverWrite(float fb, float damping, const StereoFrame& oldest)
      : feedback(fb),
        damp(damping),
        keep(sp(1 - static_cast<double>(damping))),
        smooth_left(oldest.left),
        smooth_right(oldest.right) {}

  void write(StereoFrame& slot, const StereoFrame& x, const StereoFrame& delayed) {
    const float nl = sp(damp * sp(x.left - feedback * delayed.left) + keep * smooth_left);
    const float nr = sp(damp * sp(x.right - feedback * delayed.right) + keep * smooth_right);
    slot = {nr, nl};
    smooth_left = nr;
    smooth_right = nl;
  }
};

}  // namespace

// Ring of p0 frames; the output adds the share p1 of the delayed frame; p2 feedback,
// p3 damping (1 = none). A frame heard on the left comes back on the right after p0
// frames, then on the left after 2 * p0, scaled by -p2 * p3 at each pass.
void process_ping_pong_delay(Effect& e, std::int32_t frames) {
  const std::int32_t n = ring_length(e.params[0]);
  const double wet = e.params[1];
  StereoFrame* ring = e.work;
  std::int32_t j = e.cursor;
  CrossOverWrite loop(e.params[2], e.params[3], ring[j]);
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const StereoFrame d = ring[j];
    e.output[i] = {sp(x.left + wet * d.left), sp(x.right + wet * d.right)};
    loop.write(ring[j], x, d);
    advance(j, n);
  }
  e.cursor = j;
}

// The ping-pong feedback loop (p9 feedback, p10 damping) on a ring of p0 frames, read
// by four taps at positions p1, p3, p5, p7 (fractions of the length) with gains p2, p4,
// p6, p8. Gains summing above 1 are scaled to sum to 1; otherwise each is multiplied by
// their sum. A tap at offset o hears the frame written p0 - o frames before.
void process_multi_tap_delay(Effect& e, std::int32_t frames) {
  const float* p = e.params;
  const std::int32_t n = ring_length(p[0]);
  const double sum = sp(static_cast<double>(sp(static_cast<double>(sp(static_cast<double>(p[4]) + p[2])) + p[6])) + p[8]);
  const double norm = sum > 1 ? sp(1 / sum) : sum;
  const double gains[4] = {sp(norm * p[2]), sp(norm * p[4]), sp(norm * p[6]), sp(norm * p[8])};
  const float positions[4] = {p[1], p[3], p[5], p[7]};
  StereoFrame* ring = e.work;
  std::int32_t j = e.cursor;
  std::int32_t taps[4];
  for (int k = 0; k < 4; ++k) {
    const std::int32_t offset = static_cast<std::int32_t>(static_cast<double>(positions[k]) * p[0]);
    taps[k] = (j + offset) % n;
  }
  CrossOverWrite loop(p[9], p[10], ring[j]);
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    const StereoFrame d = ring[j];
    const StereoFrame& r0 = ring[taps[0]];
    const StereoFrame& r1 = ring[taps[1]];
    const StereoFrame& r2 = ring[taps[2]];
    const StereoFrame& r3 = ring[taps[3]];
    e.output[i] = {sp(x.left + gains[0] * r0.left + gains[1] * r1.left + gains[2] * r2.left + gains[3] * r3.left),
                   sp(x.right + gains[0] * r0.right + gains[1] * r1.right + gains[2] * r2.right +
                      gains[3] * r3.right)};
    loop.write(ring[j], x, d);
    advance(j, n);
    for (std::int32_t& t : taps) advance(t, n);
  }
  e.cursor = j;
}

// Two rings of a = round(p0) frames (at most kEchoMaxLength, one second) in a loop through four low-pass
// sections (4800 Hz, q 0.2) with loop gain p1. Ring A starts at work frame 0 and ring
// B at the middle of the work buffer; p14 and p15 hold their positions, which move by
// 1 - a/4 and 1 + floor(0.65 a) frames per frame, modulo a. `cursor` turns 1 once the
// sections are set up. The output is the next frame's ring A slot, a quarter of its
// ring B slot and twice the input.
void process_filtered_echo(Effect& e, std::int32_t frames) {
  Biquad* filters = e.type_state.biquad;  // LA, RA, LB, RB
  if (e.cursor < 1) {
    filters[0] = Biquad{};
    filters[0].gain = 1.0f;
    design_low_pass(filters[0], 4800.0f, 0.2f);
    filters[1] = filters[2] = filters[3] = filters[0];
    e.cursor = 1;
  }
  const double rounded = std::floor(static_cast<double>(e.params[0]) + 0.5);
  const std::int32_t a = rounded > kEchoMaxLength ? kEchoMaxLength : static_cast<std::int32_t>(rounded);
  const std::int32_t step_a = static_cast<std::int32_t>(std::floor(a * 0.25));
  const std::int32_t step_b = static_cast<std::int32_t>(std::floor(a * static_cast<double>(0.65f)));
  const double fb = e.params[1];
  std::int32_t l = static_cast<std::int32_t>(std::floor(static_cast<double>(e.params[14]) + 0.5));
  std::int32_t m = static_cast<std::int32_t>(std::floor(static_cast<double>(e.params[15]) + 0.5));
  StereoFrame* ring_a = e.work;
  StereoFrame* ring_b = e.work + e.capacity / 2;
  for (std::int32_t i = 0; i < frames; ++i) {
    if (l < 0) l += a;
    const StereoFrame d = ring_a[l];
    const StereoFrame f{biquad_step(filters[0], -d.left), biquad_step(filters[1], -d.right)};
    const StereoFrame q = ring_b[m];
    ring_b[m] = f;
    std::int32_t m1 = m + 1;
    if (m1 >= a) m1 = 0;
    const float gl = biquad_step(filters[2], q.left);
    const float gr = biquad_step(filters[3], q.right);
    const StereoFrame x = e.input[i];
    ring_a[l] = {flush_denormal(sp(x.left + fb * gl)), flush_denormal(sp(x.right + fb * gr))};
    std::int32_t l1 = l + 1;
    if (l1 >= a) l1 = 0;
    l = l1 - step_a;
    if (l < 0) l += a;
    m = m1 + step_b;
    if (m >= a) m -= a;
    e.output[i] = {sp(ring_a[l].left + 0.25 * ring_b[m].left + 2.0 * x.left),
                   sp(ring_a[l].right + 0.25 * ring_b[m].right + 2.0 * x.right)};
  }
  e.params[14] = static_cast<float>(l);
  e.params[15] = static_cast<float>(m);
}

// Ring of p0 frames whose output, input + p1 * delayed clipped to -1 ... 1, is also
// what it writes back, so the loop never exceeds full scale.
void process_clipped_delay(Effect& e, std::int32_t frames) {
  const std::int32_t n = ring_length(e.params[0]);
  const double fb = e.params[1];
  const auto clip = [](float y) { return y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y); };
  StereoFrame* ring = e.work;
  std::int32_t j = e.cursor;
  for (std::int32_t i = 0; i < frames; ++i) {
    const StereoFrame x = e.input[i];
    StereoFrame& slot = ring[j];
    slot = {clip(sp(x.left + fb * slot.left)), clip(sp(x.right + fb * slot.right))};
    e.output[i] = slot;
    advance(j, n);
  }
  e.cursor = j;
}

// The longest ring the filtered echo uses.
extern const std::int32_t kFilteredEchoMaxRing = kEchoMaxLength;

}  // namespace pellowin
