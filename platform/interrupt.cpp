#include "platform/interrupt.h"

#include <csignal>

#include "platform/error_report.h"

namespace platform {

namespace {

volatile std::sig_atomic_t break_flag = 0;

extern "C" void note_break(int) { break_flag = 1; }

}  // namespace

void install_break_handler() {
  struct sigaction previous {};
  sigaction(SIGINT, nullptr, &previous);
  // A shell that starts us in the background ignores the key for us; keep it that way.
  if (previous.sa_handler == SIG_IGN) return;

  struct sigaction action {};
  action.sa_handler = note_break;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked key wait must return with EINTR
  sigaction(SIGINT, &action, nullptr);
}

bool break_pressed() { return break_flag != 0; }

void poll_break() {
  if (break_flag != 0) throw RunInterrupted{};
}

}  // namespace platform
