// What part of a song to hear: the order positions to start and stop at, and the channels muted or soloed.
#include "synp/play_range.h"

#include <charconv>

namespace pellowin::synp {

namespace {

// Turns the text of channel and order options into masks and positions, and fits them to a song.
// The parsers rest on parse_number, which takes one to nine decimal digits, so the value cannot
// overflow, and leaves its output alone on failure. They know just the fixed limits;
// resolve_section needs a loaded song and applies its length. Positions count from 0, and a
// section includes both its ends.
bool parse_number(std::string_view text, std::int64_t limit, std::int32_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  if (v > limit) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

bool parse_channel_list(const std::string& text, std::uint32_t& mask, std::string& error) {
  mask = 0;
  std::string_view rest = text;
  if (rest.empty()) {
    error = "an empty channel list; name channels 0 to 31, e.g. 0,3-5";
    return false;
  }
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Caught here because an empty rest would end the loop as if the list were complete. A leading
    // or doubled comma gives an empty item instead, which parse_number refuses.
    if (comma != std::string_view::npos && rest.empty()) {
      error = "the channel list \"" + text + "\" ends with a comma";
      return false;
    }
    const std::size_t dash = item.find('-');
    std::int32_t low = 0;
    std::int32_t high = 0;
    const bool ok = dash == std::string_view::npos
                        ? parse_number(item, kChannelCount - 1, low) && (high = low, true)
                        : parse_number(item.substr(0, dash), kChannelCount - 1, low) &&
                              parse_number(item.substr(dash + 1), kChannelCount - 1, high) && low <= high;
    if (!ok) {
      error = "\"" + std::string(item) + "\" in \"" + text +
              "\" is not a channel (0 to 31) or a range of channels (e.g. 3-5)";
      return false;
    }
    // A single channel is a range with equal ends. "0,3-5" sets bits 0, 3, 4 and 5, which makes
    // the mask 57; overlapping items set the same bit again.
    for (std::int32_t c = low; c <= high; ++c) mask |= 1u << c;
  }
  return true;
}

bool parse_order_position(const std::string& text, std::int32_t& position, std::string& error) {
  if (parse_number(text, kMaxOrderLength - 1, position)) return true;
  error = "\"" + text + "\" is not an order position (0 to " + std::to_string(kMaxOrderLength - 1) + ")";
  return false;
}

bool parse_order_range(const std::string& text, Section& range, std::string& error) {
  const std::size_t dash = text.find('-');
  const bool ok = dash != std::string::npos &&
                  parse_number(std::string_view(text).substr(0, dash), kMaxOrderLength - 1, range.first) &&
                  parse_number(std::string_view(text).substr(dash + 1), kMaxOrderLength - 1, range.last) &&
                  range.first <= range.last;
  if (!ok) error = "\"" + text + "\" is not a range of order positions A-B with A not after B";
  return ok;
}

// A solo silences the channels outside it, and mute still wins inside it: mute 2 (channel 1) with
// solo 6 (channels 1 and 2) leaves channel 2 heard.
std::uint32_t muted_channels(std::uint32_t mute, std::uint32_t solo) { return solo != 0 ? mute | ~solo : mute; }

bool resolve_section(const Song& song, const PlayRange& range, Section& section, std::string& error) {
  const std::int32_t last = song.order_length - 1;
  section.first = range.from.value_or(0);
  section.last = range.to.value_or(last);
  // Checked before the order of the ends: in a song of 8 positions, --from 9 alone would otherwise
  // be said to come after a --to 7 that was not given.
  for (const auto& [name, value] : {std::pair{"--from", range.from}, std::pair{"--to", range.to}}) {
    if (value && *value > last) {
      error = std::string(name) + " " + std::to_string(*value) + " lies beyond the song's last order position, " +
              std::to_string(last);
      return false;
    }
  }
  if (section.first > section.last) {
    error = "--from " + std::to_string(section.first) + " comes after --to " + std::to_string(section.last);
    return false;
  }
  return true;
}

std::uint64_t position_frames(const Song& song) {
  // Widened before multiplying, so the product is formed in 64 bits.
  return static_cast<std::uint64_t>(song.frames_per_row) * kRowsPerPattern;
}

std::uint64_t section_frames(const Song& song, const Section& section) {
  // Both ends count: positions 5 to 7 are three.
  return position_frames(song) * static_cast<std::uint64_t>(section.last - section.first + 1);
}

}  // namespace pellowin::synp
