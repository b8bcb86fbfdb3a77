// Fuzz target: any song that loads renders to the same bytes with the run engine as with the frame-by-frame reference.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "dsp/noise_table.h"
#include "effects/effect.h"
#include "sequencer/render_cycle.h"
#include "sequencer/song_render.h"
#include "song/song_loader.h"

using namespace pellowin;

namespace {

// A few blocks of odd lengths: enough to cross row starts and runs, short enough to keep
// the fuzzer fast.
constexpr std::int32_t kBlocks[] = {1, 333, 2048, 129};

void append(std::vector<std::uint8_t>& to, const void* data, std::size_t bytes) {
  const std::size_t at = to.size();
  to.resize(at + bytes);
  std::memcpy(to.data() + at, data, bytes);
}

// A bus buffer's frames, each NaN written as the one quiet NaN 0x7fc00000. When both operands
// of an addition or multiplication are NaN, the processor passes on the payload and sign of
// the one the compiler happened to put first, which the source does not fix; such a NaN stays
// a NaN whatever its bits (it reaches the 16-bit output as 0), so only the bits of the other
// floats, and where NaNs stand, must match.
void append_frames(std::vector<std::uint8_t>& to, const StereoFrame* frames, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (float v : {frames[i].left, frames[i].right}) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      if (v != v) bits = 0x7fc00000u;
      append(to, &bits, 4);
    }
  }
}

// The 16-bit output and every bus buffer of each block, or nothing if the song does not load.
std::vector<std::uint8_t> render(std::span<const std::uint8_t> bytes, ChannelEngine engine) {
  std::vector<std::uint8_t> out;
  SongHandle song(load_song(bytes));
  if (!song) return out;
  std::vector<std::int16_t> block(2 * 2048);
  for (const std::int32_t n : kBlocks) {
    render_block(*song, block.data(), n, engine);
    append(out, block.data(), sizeof(std::int16_t) * 2 * static_cast<std::size_t>(n));
    for (const Effect* first : song->buses) {
      if (first != nullptr) append_frames(out, first->input, n);
      for (const Effect* e = first; e != nullptr; e = e->next) {
        append_frames(out, e->output, n);
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool noise_ready = (fill_noise_table(), true);
  (void)noise_ready;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::vector<std::uint8_t> runs = render(bytes, ChannelEngine::Runs);
  if (runs.empty()) return 0;
  const std::vector<std::uint8_t> frames = render(bytes, ChannelEngine::Frames);
  if (runs != frames) {
    std::size_t i = 0;
    while (i < runs.size() && i < frames.size() && runs[i] == frames[i]) ++i;
    std::fprintf(stderr, "the run engine differs from the frame-by-frame reference at byte %zu of %zu\n", i,
                 frames.size());
    std::abort();
  }
  return 0;
}
