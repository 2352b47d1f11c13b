/*
 * Sends printed text to the console and, while switched on, to an alternate output file. A single
 * Printer, made on first use, holds the open file, the on switch and the textsave depth. qout and
 * qqout always go to the console, and they go to the file only through to_alternate, which decides
 * whether anything is written. set_alternate_file must open a file before set_alternate(true) has
 * any effect on disk.
 */
#include "platform/print.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/error_report.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr size_t kAlternateBufferSize = 1 << 20;

struct Printer {
  int literal_blocks = 0;  // open textsave blocks

  bool alternate_on = false;
  std::FILE* alternate = nullptr;
  std::string alternate_name;
  // After one failed write, one report is made, and nothing more reaches the file until it is
  // closed or replaced.
  bool alternate_failed = false;  // reported once; later lines are dropped
};

Printer& printer() {
  static Printer state;
  return state;
}

void to_alternate(std::string_view text) {
  Printer& state = printer();
  // Nothing is written while switched off, with no file open, or inside any textsave block.
  if (!state.alternate_on || state.alternate == nullptr || state.literal_blocks > 0) return;
  if (state.alternate_failed || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), state.alternate) != text.size()) {
    // errno is saved before the report, which could change it.
    int error = errno;
    state.alternate_failed = true;
    report_system_error(kWriteError, "qout", "writing", state.alternate_name, error,
                        std::source_location::current());
  }
}

void close_alternate(std::source_location where) {
  Printer& state = printer();
  if (state.alternate == nullptr) return;
  // A failure already reported while writing is not reported again when the close fails.
  bool failed_before = state.alternate_failed;
  int result = std::fclose(state.alternate);
  int error = errno;
  state.alternate = nullptr;
  state.alternate_failed = false;
  // The state is cleared before the report, so the Printer never holds a FILE that is already
  // closed.
  std::string name = std::move(state.alternate_name);
  state.alternate_name.clear();
  // The last lines reach the disk here.
  if (result != 0 && !failed_before) {
    report_system_error(kWriteError, "set alternate", "writing", name, error, where);
  }
}

}  // namespace

void qout(std::string_view text) {
  screen_line(text);
  to_alternate("\n");
  to_alternate(text);
}

void qqout(std::string_view text) {
  screen_text(text);
  to_alternate(text);
}

void textsave() { ++printer().literal_blocks; }

void textrest() {
  Printer& state = printer();
  // An extra textrest is ignored, so the depth never drops below zero.
  if (state.literal_blocks > 0) --state.literal_blocks;
}

void set_alternate_file(const std::string& name, std::source_location where) {
  close_alternate(where);
  if (name.empty()) return;
  Printer& state = printer();
  const int fd = open_to_write(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (file == nullptr) {
    int error = errno;
    // When fdopen fails, no FILE owns the descriptor, so it is closed here.
    if (fd >= 0) ::close(fd);
    report_system_error(kCreateError, "set alternate", "creating", name, error, where);
    return;
  }
  // Full buffering of 1 MiB means lines reach the disk in large pieces, and the rest at fclose.
  std::setvbuf(file, nullptr, _IOFBF, kAlternateBufferSize);
  state.alternate = file;
  state.alternate_name = name;
  state.alternate_failed = false;
}

void set_alternate(bool on) { printer().alternate_on = on; }

}  // namespace platform
