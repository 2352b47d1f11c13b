// The break key (Ctrl-C): the handler only notes the key; the runtime's long loops poll it and
// unwind the run with RunInterrupted, so that the tables are closed whole on the way out.
#pragma once

namespace platform {

// Installs the SIGINT handler (without SA_RESTART, so a blocked read returns).
void install_break_handler();

// Whether the break key was pressed.
bool break_pressed();

// Throws RunInterrupted when the break key was pressed.
void poll_break();

}  // namespace platform
