// Single keys from a terminal while playing: raw mode without echo, read without waiting, restored on the way out.
#pragma once

namespace pellowin::synp {

// Keys beyond plain characters.
constexpr int kNoKey = -1;
constexpr int kKeyLeft = -2;
constexpr int kKeyRight = -3;

// Standard input switched to single keys without echo. Ctrl-C still raises SIGINT.
// The terminal's own settings come back with leave_raw_mode or the destructor,
// so every way out of a scope that entered raw mode restores them.
class RawKeys {
 public:
  RawKeys() = default;
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;
  ~RawKeys() { leave(); }

  // False when standard input is no terminal (no keys then).
  bool enter();
  void leave();
  bool active() const { return active_; }

  // The next key typed, or kNoKey when none is waiting.
  int read();

 private:
  bool active_ = false;
  unsigned char pending_[16] = {};
  int pending_count_ = 0;
  alignas(8) unsigned char saved_[128] = {};  // the terminal's settings (struct termios)
};

}  // namespace pellowin::synp
