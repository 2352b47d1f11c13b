#include "platform/raw_write.h"

#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace platform {

Written write_once(int fd, std::string_view bytes, std::optional<off_t> offset) {
  if (bytes.empty()) return {};
  const ssize_t taken = offset ? ::pwrite(fd, bytes.data(), bytes.size(), *offset)
                               : ::write(fd, bytes.data(), bytes.size());
  if (taken > 0) return {static_cast<size_t>(taken), 0};
  return {0, taken < 0 ? errno : EIO};
}

Written write_all(int fd, std::string_view bytes, std::optional<off_t> offset, OnBreak on_break) {
  Written all;
  for (bool first = true; all.bytes < bytes.size(); first = false) {
    // A write cut short was most likely cut by a signal; when that was the break key, an
    // export ends here rather than wait on for a reader that may never come.
    if (!first && on_break == OnBreak::end_run) poll_break();
    const std::optional<off_t> at =
        offset ? std::optional<off_t>(*offset + static_cast<off_t>(all.bytes)) : std::nullopt;
    const Written piece = write_once(fd, bytes.substr(all.bytes), at);
    if (piece.error == EINTR) continue;
    if (piece.error != 0) {
      all.error = piece.error;
      break;
    }
    all.bytes += piece.bytes;
  }
  return all;
}

}  // namespace platform
