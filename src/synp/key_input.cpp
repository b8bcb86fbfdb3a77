// Single keys from a terminal while playing: raw mode without echo, read without waiting, restored on the way out.
#include "synp/key_input.h"

#include <cstring>

#if !defined(_WIN32)
#include <termios.h>
#include <unistd.h>
#endif

namespace pellowin::synp {

#if defined(_WIN32)

bool RawKeys::enter() { return false; }
void RawKeys::leave() {}
int RawKeys::read() { return kNoKey; }

#else

static_assert(sizeof(termios) <= 128, "the saved settings do not fit");

bool RawKeys::enter() {
  if (active_ || isatty(STDIN_FILENO) == 0) return active_;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  std::memcpy(saved_, &saved, sizeof saved);
  termios raw = saved;
  // Keys arrive one at a time, unechoed, and a read returns at once; signals stay on.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  active_ = true;
  return true;
}

void RawKeys::leave() {
  if (!active_) return;
  termios saved{};
  std::memcpy(&saved, saved_, sizeof saved);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  active_ = false;
}

int RawKeys::read() {
  if (!active_) return kNoKey;
  if (pending_count_ < static_cast<int>(sizeof pending_)) {
    const ssize_t got = ::read(STDIN_FILENO, pending_ + pending_count_, sizeof pending_ - pending_count_);
    if (got > 0) pending_count_ += static_cast<int>(got);
  }
  if (pending_count_ == 0) return kNoKey;
  int key = pending_[0];
  int used = 1;
  // The arrow keys: ESC [ C / ESC [ D, or ESC O C / ESC O D.
  if (key == 0x1b && pending_count_ >= 3 && (pending_[1] == '[' || pending_[1] == 'O')) {
    used = 3;
    key = pending_[2] == 'C' ? kKeyRight : pending_[2] == 'D' ? kKeyLeft : kNoKey;
  }
  std::memmove(pending_, pending_ + used, static_cast<std::size_t>(pending_count_ - used));
  pending_count_ -= used;
  return key;
}

#endif

}  // namespace pellowin::synp
