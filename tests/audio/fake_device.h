// A stand-in audio device for the player's tests: it plays by copying, and can refuse to open or stop finishing blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellowin::test {

struct FakeDeviceScript {
  bool fail_open = false;
  int finish_limit = -1;   // blocks finished before the device stalls; -1 never stalls
  int play_ms = 0;         // how long each block takes to play
};

// What the device saw. Read it only while no device is open.
struct FakeDeviceLog {
  std::vector<std::uint8_t> played;         // every finished block's bytes, in order
  std::vector<std::uint32_t> block_lengths;  // of every queued block, in order
  int most_queued = 0;                       // the most blocks queued at one time
  int opens = 0;
  int closes = 0;
  int resets = 0;
  int prepared = 0;  // headers prepared and not unprepared
};

// Sets how the next opened device behaves and clears the log.
void script_fake_device(const FakeDeviceScript& script);
const FakeDeviceLog& fake_device_log();

}  // namespace pellowin::test
