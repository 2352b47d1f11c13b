// Raw writes to a file descriptor: every byte, or the system's reason why not.
//
// Every write of the program that does not go through stdio goes through here, the console's
// included, so this sits below the console and the error report.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// What became of a write: every byte of it written, or the system's reason why not.
struct Written {
  size_t bytes = 0;  // how many bytes reached the file
  int error = 0;     // 0 when all did; else the system's reason (errno) for the rest
};

// What a write does when the break key cuts it short: a table file is written to its end, so
// that it stays whole (the key is polled after it); an export ends the run at once.
enum class OnBreak { finish, end_run };

// Writes every byte of `bytes` to `fd`, at `offset` when one is given (pwrite) or else at the
// file position. A write that a signal interrupts or that takes only part goes on with the rest;
// with OnBreak::end_run, a write that the break key cuts short throws RunInterrupted instead.
Written write_all(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt,
                  OnBreak on_break = OnBreak::finish);

// One write(2), or pwrite(2) at `offset`: what the file took of `bytes` in one go. Beside stdio,
// this is the one place where the program calls the system to write; it serves write_all and
// callers that wait between pieces in their own way (the console's streams). A write that takes
// no byte at all fails with EIO, since the system gives no reason then; EINTR means that a
// signal came first.
Written write_once(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt);

}  // namespace platform
