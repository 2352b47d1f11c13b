#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace platform {

namespace {

// Puts the terminal into single-key mode without echo and gives it back on every way out.
// ISIG stays on, so Ctrl-C still raises SIGINT while we wait.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(const termios& saved) : saved_(saved) {
    termios single_key = saved;
    single_key.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
  }
  ~SingleKeyMode() { tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

 private:
  termios saved_;
};

}  // namespace

bool keys_from_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_terminal_key() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  SingleKeyMode mode(saved);
  const StoppingSignalsHeld held;
  char bytes[16];
  for (;;) {
    poll_break();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // EINTR: the break key (thrown above) or another signal such as a window resize.
    if (::ppoll(&input, 1, nullptr, held.outside()) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    const ssize_t count = held.let_through([&] { return ::read(STDIN_FILENO, bytes, sizeof bytes); });
    if (count > 0) return std::string(bytes, static_cast<size_t>(count));
    if (count < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

void take_waiting_byte() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return;
  if ((input.revents & (POLLIN | POLLHUP)) == 0) return;
  char byte = 0;
  ssize_t ignored = ::read(STDIN_FILENO, &byte, 1);
  (void)ignored;
}

}  // namespace platform
