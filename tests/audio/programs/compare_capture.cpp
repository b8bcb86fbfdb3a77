// Compares a captured 16-bit stream with the offline render it should hold from its first byte on.
// Usage: compare_capture REFERENCE.raw CAPTURE.raw [--skip-silent-frames]
// With --skip-silent-frames, frames that are silent on both channels are left out of both streams
// first: a sound system that runs dry between two blocks fills the gap with silence, and what is
// compared is then that every sounding frame arrived, in order and unchanged.
// Prints name=value pairs: the reference's samples, the captured samples, how many of the
// reference's samples the capture lacks or holds differently, the largest difference, and how
// many captured samples after the reference's end are not silent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool read_samples(const char* path, std::vector<std::int16_t>& samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  samples.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return true;
}

void drop_silent_frames(std::vector<std::int16_t>& samples) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] == 0 && samples[i + 1] == 0) continue;
    samples[kept++] = samples[i];
    samples[kept++] = samples[i + 1];
  }
  samples.resize(kept);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int16_t> reference;
  std::vector<std::int16_t> capture;
  const bool skip_silence = argc == 4 && std::string(argv[3]) == "--skip-silent-frames";
  if ((argc != 3 && !skip_silence) || !read_samples(argv[1], reference) || !read_samples(argv[2], capture)) {
    std::fprintf(stderr, "usage: compare_capture REFERENCE.raw CAPTURE.raw [--skip-silent-frames] (both readable)\n");
    return 2;
  }
  if (skip_silence) {
    drop_silent_frames(reference);
    drop_silent_frames(capture);
  }
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (i >= capture.size()) {
      differing += reference.size() - i;
      break;
    }
    const int d = std::abs(static_cast<int>(capture[i]) - static_cast<int>(reference[i]));
    if (d != 0) {
      ++differing;
      if (d > largest) largest = d;
    }
  }
  std::size_t trailing_sound = 0;
  for (std::size_t i = reference.size(); i < capture.size(); ++i) trailing_sound += capture[i] != 0 ? 1 : 0;
  std::printf("reference_samples=%zu captured_samples=%zu differing_samples=%zu largest_difference=%d "
              "trailing_nonzero_samples=%zu\n",
              reference.size(), capture.size(), differing, largest, trailing_sound);
  return 0;
}
