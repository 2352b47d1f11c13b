#include "platform/interrupt.h"

#include <csignal>

#include "platform/run_end.h"

namespace platform {

namespace {

volatile std::sig_atomic_t break_flag = 0;

extern "C" void note_break(int signal_number) {
  if (break_flag == 0) break_flag = signal_number;
}

// A closed terminal (SIGHUP) and a plain kill (SIGTERM) stop the run like the break key, so
// that they too leave every table whole.
constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void install_break_handler() {
  for (int signal_number : kStoppingSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A shell that starts us in the background (or nohup) ignores it for us; keep it that way.
    if (previous.sa_handler == SIG_IGN) continue;

    struct sigaction action {};
    action.sa_handler = note_break;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked key wait or console write returns with EINTR
    sigaction(signal_number, &action, nullptr);
  }
}

bool break_pressed() { return break_flag != 0; }

int break_signal() { return break_flag; }

void poll_break() {
  if (break_flag != 0) throw RunInterrupted{};
}

StoppingSignalsHeld::StoppingSignalsHeld() {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signal_number : kStoppingSignals) sigaddset(&stopping, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &stopping, &outside_);
}

StoppingSignalsHeld::~StoppingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &outside_, nullptr); }

}  // namespace platform
