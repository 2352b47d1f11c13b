// The process around the run: standard streams made safe, the break key, the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "app/directory_hold.h"
#include "pipeline/run.h"
#include "platform/activity.h"
#include "platform/console.h"
#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/print.h"
#include "platform/run_end.h"
#include "platform/runtime.h"

namespace {

constexpr int kExitComplete = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitSignalBase = 128;  // as a shell reports a run ended by a signal: 130 for SIGINT

// A closed standard stream would hand its number to the first file we open, and the console
// would then write into a result file. /dev/null takes the place instead.
void fill_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) ::close(opened);
    }
  }
}

std::string working_directory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? path : ".";
}

// Ending early: whatever is open is closed, so the tables written so far stay valid.
void close_everything() {
  try {
    platform::dbcloseall();
  } catch (...) {
    // A report while closing may end in Abort; the rest still has to be closed.
  }
  try {
    platform::fclose_all();
  } catch (...) {
  }
  try {
    platform::set_alternate_file("");
  } catch (...) {
  }
}

void write_error(std::string_view text) {
  platform::console_flush();
  platform::write_standard_stream(STDERR_FILENO, text);
}

}  // namespace

int main() {
  fill_closed_standard_streams();
  if (!platform::hold_memory_reserve()) {
    write_error("quorbin1: not enough memory to start; try a machine with more memory.\n");
    return kExitIncomplete;
  }
  std::string reason;
  switch (hold_working_directory(reason)) {
    case Hold::held:
      break;
    case Hold::held_elsewhere:
      write_error("quorbin1: another run is working in " + working_directory() +
                  "; this run ends without touching anything there.\n");
      return kExitIncomplete;
    case Hold::impossible:
      write_error("quorbin1: " + working_directory() +
                  " cannot be held against a second run (" + reason +
                  "); this run ends without touching anything there.\n");
      return kExitIncomplete;
  }
  // A console that went away (a closed pipe) must not end the run halfway through a table.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails and is reported, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  platform::install_break_handler();

  int status = kExitComplete;
  try {
    pipeline::RunEnd end = pipeline::main();
    if (end != pipeline::RunEnd::complete || platform::errors_let_pass()) status = kExitIncomplete;
  } catch (const platform::RunInterrupted&) {
    close_everything();
    // The shell's prompt should not start behind our last text.
    if (platform::console_is_terminal()) platform::qqout("\n");
    status = kExitSignalBase + platform::break_signal();
  } catch (const platform::RunAborted&) {
    close_everything();
    status = kExitIncomplete;
  } catch (const std::bad_alloc&) {
    // The message names what ran out, before closing (which writes headers and index files,
    // in the memory the reserve gives back) could record more.
    char message[512];
    platform::out_of_memory_message(message, sizeof message);
    platform::release_memory_reserve();
    close_everything();
    write_error(message);
    status = kExitIncomplete;
  } catch (const std::exception& failure) {
    close_everything();
    write_error("quorbin1: ");
    write_error(failure.what());
    write_error("\n");
    status = kExitIncomplete;
  }
  platform::console_flush();
  // A stop while the last console text was written: the run did its work, but what it showed
  // was cut short, and the caller hears of the signal as after any stop.
  if (status == kExitComplete && platform::break_pressed())
    status = kExitSignalBase + platform::break_signal();
  return status;
}
