// Where the tool's output goes: terminals (for progress displays) and binary standard streams.
#include "synp/terminal.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace pellowin::synp {

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool terminal_size(std::FILE* stream, int& columns, int& rows) {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) return false;
  // The window's edges are inclusive, hence the + 1: Left 0 and Right 79 make 80 columns. This
  // measures the visible window, not the whole scrollback buffer.
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
#else
  winsize size{};
  // A terminal may answer with a size of zero, which counts as unknown; `columns` and `rows` then
  // keep the caller's values.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
#endif
  return columns > 0 && rows > 0;
}

void set_binary_mode([[maybe_unused]] std::FILE* stream) {
#if defined(_WIN32)
  // In text mode the C runtime would write each 0x0A byte as 0x0D 0x0A, so this must come before
  // the first binary output.
  _setmode(_fileno(stream), _O_BINARY);
#endif
}

}  // namespace pellowin::synp
