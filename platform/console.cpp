#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/interrupt.h"
#include "platform/keyboard.h"
#include "platform/raw_write.h"

namespace platform {

namespace {

// The city lists print millions of lines that also reach the console: hold them back and write
// in large pieces.
constexpr size_t kConsoleBufferSize = 1 << 16;
constexpr int kDefaultColumns = 80;

struct Console {
  bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::string pending;
  // Without a terminal: whether text stands on the current output line, so that a move to
  // another place starts a new line instead of running texts together.
  bool line_open = false;
};

Console& console() {
  static Console state;
  return state;
}

void write_out(std::string_view bytes) { write_standard_stream(STDOUT_FILENO, bytes); }

// After a stop, how long the streams may still take to accept the last text, all together.
constexpr auto kGraceAfterStop = std::chrono::milliseconds(200);

bool never_blocks(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Time left of the grace after a stop, counted from the first write that saw the stop.
timespec grace_left() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point until = Clock::now() + kGraceAfterStop;
  const auto left = std::max(until - Clock::now(), Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
}

void to_console(std::string_view text) {
  Console& state = console();
  state.pending.append(text);
  if (state.pending.size() >= kConsoleBufferSize) console_flush();
}

// On a terminal a change of the screen shows at once, not when the buffer happens to fill.
void show_screen_change() {
  if (console().terminal) console_flush();
}

// Without a terminal there is no cursor to move; a new line keeps the texts apart.
void move_without_terminal() {
  Console& state = console();
  if (state.line_open) {
    to_console("\n");
    state.line_open = false;
  }
}

void note_text(std::string_view text) {
  if (!text.empty()) console().line_open = true;
}

std::string cursor_to(int row, int col) {
  return "\x1b[" + std::to_string(std::max(row, 0) + 1) + ";" + std::to_string(std::max(col, 0) + 1) +
         "H";
}

int screen_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

void scroll() {
  if (console().terminal) {
    to_console("\x1b[2J\x1b[H");
    show_screen_change();
  } else {
    move_without_terminal();
  }
}

void scroll(int top, int left, int bottom, int right) {
  if (!console().terminal) {
    move_without_terminal();
    return;
  }
  int columns = screen_columns();
  left = std::max(left, 0);
  std::string erase = "\x1b" "7";  // keep the cursor where it is
  for (int row = std::max(top, 0); row <= bottom; ++row) {
    erase += cursor_to(row, left);
    if (right >= columns - 1) {
      erase += "\x1b[K";
    } else if (right >= left) {
      erase.append(static_cast<size_t>(right - left + 1), ' ');
    }
  }
  erase += "\x1b" "8";
  to_console(erase);
  show_screen_change();
}

void setpos(int row, int col) {
  if (console().terminal) {
    to_console(cursor_to(row, col));
    show_screen_change();
  } else {
    move_without_terminal();
  }
}

void devpos(int row, int col) { setpos(row, col); }

void devout(std::string_view text) {
  to_console(text);
  note_text(text);
  show_screen_change();
}

void screen_line(std::string_view text) {
  to_console("\n");
  to_console(text);
  console().line_open = !text.empty();
}

void screen_text(std::string_view text) {
  to_console(text);
  note_text(text);
}

void wait() {
  to_console("\nPress any key to continue ... ");
  console().line_open = true;
  console_flush();
  if (keys_from_terminal()) {
    read_terminal_key();
  } else {
    take_waiting_byte();
  }
}

void console_flush() {
  Console& state = console();
  if (state.pending.empty()) return;
  write_out(state.pending);
  state.pending.clear();
}

bool console_is_terminal() { return console().terminal; }

void write_standard_stream(int fd, std::string_view bytes) {
  // A console that is gone (closed pipe) loses its text; the result files do not depend on it.
  if (never_blocks(fd)) {
    write_all(fd, bytes);
    return;
  }
  const StoppingSignalsHeld held;
  while (!bytes.empty()) {
    pollfd stream{fd, POLLOUT, 0};
    timespec left{};
    if (break_pressed()) left = grace_left();
    const int ready = ::ppoll(&stream, 1, break_pressed() ? &left : nullptr, held.outside());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (stream.revents & POLLOUT) == 0) return;  // stopped, or the stream is gone
    // A piece no larger than a pipe takes whole once it has room, so the write does not wait.
    const Written piece = held.let_through(
        [&] { return write_once(fd, bytes.substr(0, PIPE_BUF)); });
    if (piece.error == EINTR) continue;
    if (piece.error != 0) return;
    bytes.remove_prefix(piece.bytes);
  }
}

}  // namespace platform
