// Reading a key from standard input. Internal to the platform: the key wait and the error
// report use it.
#pragma once

#include <optional>
#include <string>

namespace platform {

// True when standard input is a terminal, so that a key can be waited for.
bool keys_from_terminal();

// Waits for one key press on the terminal without echo and returns its bytes (a function key
// may send several). The terminal is restored before it returns or throws. The break key ends
// the wait with RunInterrupted. Nothing when the terminal gives no more input.
std::optional<std::string> read_terminal_key();

// Without a terminal: takes one byte when one is waiting on standard input, never blocks.
void take_waiting_byte();

}  // namespace platform
