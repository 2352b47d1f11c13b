// The break key (Ctrl-C): the handler only notes the key; the runtime's long loops poll it and
// unwind the run with RunInterrupted, so that the tables are closed whole on the way out.
// SIGTERM and SIGHUP stop the run the same way.
#pragma once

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

}  // namespace platform
