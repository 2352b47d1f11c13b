// The break key (Ctrl-C): the handler only notes the key; the runtime's long loops poll it and
// unwind the run with RunInterrupted, so that the tables are closed whole on the way out.
// SIGTERM and SIGHUP stop the run the same way.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <csignal>

namespace platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (without SA_RESTART, so a blocked read
// returns); a signal that is ignored when the program starts stays ignored.
void install_break_handler();

// Whether the break key was pressed (or another stopping signal arrived).
bool break_pressed();

// The first stopping signal that arrived; 0 when none did.
int break_signal();

// Throws RunInterrupted when the break key was pressed.
void poll_break();

// Holds the stopping signals back while it lives, so that they come through only in a wait
// given outside() as its mask (ppoll): a stop that comes between a look at the flag and the
// wait then still ends the wait.
class StoppingSignalsHeld {
 public:
  StoppingSignalsHeld();
  ~StoppingSignalsHeld();
  StoppingSignalsHeld(const StoppingSignalsHeld&) = delete;
  StoppingSignalsHeld& operator=(const StoppingSignalsHeld&) = delete;

  const sigset_t* outside() const { return &outside_; }

  // Runs `call`, a read or write that ppoll said need not wait, with the signals let through,
  // so that it can still be interrupted should it wait after all. errno is the call's.
  template <typename Call>
  auto let_through(Call call) const {
    sigset_t held;
    ::pthread_sigmask(SIG_SETMASK, &outside_, &held);
    const auto result = call();
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    errno = error;
    return result;
  }

 private:
  sigset_t outside_;
};

}  // namespace platform
